#pragma once

// Paths into the source and build trees, handed to each test in its environment by ctest (see
// lumbra_test_env in cmake/Lumbra.cmake) rather than compiled in, so the compiler cache serves every clone.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace lumbra_test
{
// The value of the environment variable inName. A program started without it stops at once with a message
// that names it, instead of failing further on. Never call it during static initialisation: ctest lists a
// program's tests without the environment.
inline const char* EnvPath(const char* inName)
{
    const char* value = std::getenv(inName);
    if (value == nullptr || *value == '\0')
    {
        std::fprintf(stderr, "%s is not set: run this program through ctest, or set it to the path it names\n", inName);
        std::_Exit(EXIT_FAILURE);
    }
    return value;
}

// A file of the demo product's resources folder in the source tree.
inline std::string DemoResource(const char* inName)
{
    return std::string(EnvPath("LUMBRA_TEST_DATA_DIR")) + "/../demo/resources/" + inName;
}
} // namespace lumbra_test
