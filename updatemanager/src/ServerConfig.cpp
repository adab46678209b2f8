#include "updatemanager/src/ServerConfig.h"

namespace Velmaro::UpdateManager
{
} // namespace Velmaro::UpdateManager
