#pragma once

// A scripted engine for the window's flow: statuses and progress set by the test, every call journalled,
// product-changed listeners called synchronously from UpdateStates and ProcessCompletedInstallers when the
// test asks for it.

#include "updater/src/UpdateDriver.h"

namespace lumbra_test::updater
{
// Filled in with the flow's tests.
} // namespace lumbra_test::updater
