#include "updatemanager/src/ProductDescription.h"

namespace Velmaro::UpdateManager
{
} // namespace Velmaro::UpdateManager
