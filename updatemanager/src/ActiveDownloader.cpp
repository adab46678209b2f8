#include "updatemanager/src/ActiveDownloader.h"

namespace Velmaro::UpdateManager
{
} // namespace Velmaro::UpdateManager
