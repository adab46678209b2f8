#include "tests/updatemanager/support/UpdaterLogSession.h"

namespace lumbra_test::updater
{
} // namespace lumbra_test::updater
