#include "updatemanager/src/SystemVersion.h"

namespace Velmaro::UpdateManager
{
} // namespace Velmaro::UpdateManager
