#include "updatemanager/src/FileDigest.h"

namespace Velmaro::UpdateManager
{
} // namespace Velmaro::UpdateManager
