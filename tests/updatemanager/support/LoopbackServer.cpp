#include "tests/updatemanager/support/LoopbackServer.h"

namespace lumbra_test::updater
{
} // namespace lumbra_test::updater
