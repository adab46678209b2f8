#pragma once

// Paths into the source and build trees, handed to each test in its environment by ctest (see
// lumbra_test_env in cmake/Lumbra.cmake) rather than compiled in, so the compiler cache serves every clone.

#include <cstdio>
#include <cstdlib>
#include <optional>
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

// An environment variable set for a scope, its former value (or its absence) back after.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::string& value) : mName(name)
    {
        if (const char* old = std::getenv(name))
            mOld = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (mOld)
            ::setenv(mName.c_str(), mOld->c_str(), 1);
        else
            ::unsetenv(mName.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string mName;
    std::optional<std::string> mOld;
};
} // namespace lumbra_test
