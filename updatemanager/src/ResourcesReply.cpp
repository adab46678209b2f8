#include "updatemanager/src/ResourcesReply.h"

namespace Velmaro::UpdateManager
{
} // namespace Velmaro::UpdateManager
