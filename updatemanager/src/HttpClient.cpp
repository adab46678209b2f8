#include "updatemanager/src/HttpClient.h"

namespace Velmaro::UpdateManager
{
} // namespace Velmaro::UpdateManager
