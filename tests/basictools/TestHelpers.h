#pragma once

// Small fixtures shared by the file-handling tests: a temporary folder and a log capture.

#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
