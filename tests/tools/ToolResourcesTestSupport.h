#pragma once

// The skin tools run as programs on a copy of a resources folder, with a log.conf that shows what the test reads.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"

namespace lumbra_test
{
class ToolResourcesTest : public ::testing::Test
{
protected:
    // inFolderVariable: the environment variable that names the folder to copy.
    ToolResourcesTest(const char* inFolderVariable, std::string inLogConf)
        : mFolderVariable(inFolderVariable), mLogConf(std::move(inLogConf))
    {
    }

    void SetUp() override
    {
        std::filesystem::copy(EnvPath(mFolderVariable), mResources.Path(), std::filesystem::copy_options::recursive);
        WriteFile(mResources / "log.conf", mLogConf);
    }

    TempFolder mResources;

private:
    const char* mFolderVariable;
    std::string mLogConf;
};
} // namespace lumbra_test
