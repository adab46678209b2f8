#pragma once
// The product's own module for the plug-in hosts' tests: a private copy of the built bundle, and the probes the
// tests make on a host over it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/Tessel/support/AaxTestHost.h"
#include "tests/support/BundleCopy.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"

namespace AaxTest
{
// The copied bundle folder, empty when it could not be copied. One copy per program: the module may stay loaded
// after its host lets it go, with the bundle path it found first.
inline const std::string& RealBundleCopy()
{
    static lumbra_test::TempFolder folder{lumbra_test::EnvPath("LUMBRA_BINARY_DIR")};
    static const std::string bundle = [] {
        const std::filesystem::path source = lumbra_test::EnvPath("LUMBRA_VST3_BUNDLE");
        const std::filesystem::path target = std::filesystem::path(folder.Path()) / source.filename();
        return lumbra_test::CopyBundleTree(source, target) ? target.string() : std::string();
    }();
    return bundle;
}

// A host on the module file, made and started before each test, quit and released after it.
template <typename Host>
class RealModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string& module = ModulePath();
        ASSERT_FALSE(module.empty());
        host = std::make_unique<Host>(&owner, module);
        ASSERT_TRUE(Opened());
        host->Init();
    }
    void TearDown() override
    {
        if (host)
            host->Quit();
        host.reset();
    }

    // The index of the parameter of that name, -1 when there is none.
    int32_t FindParameter(const std::string& wanted)
    {
        for (int32_t i = 0; i < host->GetParameterCount(); ++i)
        {
            std::string name;
            float value = 0;
            if (host->GetParameterInfo(i, name, value) && name == wanted)
                return i;
        }
        return -1;
    }

    // The host's state record as the AAX side reads it: the size asked first, then the bytes, as many as told.
    void ReadState(std::vector<char>& bytes)
    {
        uint32_t size = 0;
        host->GetState(size, nullptr);
        bytes.assign(size, 0);
        host->GetState(size, bytes.data());
        ASSERT_EQ(size, bytes.size());
    }

    // The module the host is made on, empty when there is none.
    virtual const std::string& ModulePath() const = 0;
    // Whether the host found the plug-in in the module.
    virtual bool Opened() const = 0;

    FakeOwner owner;
    std::unique_ptr<Host> host;
};

// The loudest sample of the main outputs.
inline float MainPeak(const Block& block)
{
    float peak = 0;
    for (size_t c = 0; c < 2; ++c)
        for (float sample : block.outputs[c])
            peak = std::max(peak, std::fabs(sample));
    return peak;
}
} // namespace AaxTest
