#include "updatemanager/src/DownloaderBackgrounder.h"

namespace Velmaro::UpdateManager
{
} // namespace Velmaro::UpdateManager
