#include "updatemanager/src/UpdateManagerLog.h"

namespace Velmaro::UpdateManager
{
} // namespace Velmaro::UpdateManager
