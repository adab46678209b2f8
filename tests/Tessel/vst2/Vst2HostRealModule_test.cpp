// The VST2 host on the product's own module, through its VST2 entry, on a private copy of the built bundle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Tessel/src/vst2/CFakeHostVST2.h"
#include "platform/FourCharCode.h"
#include "platform/vst3/ModuleLoader.h"
#include "tests/Tessel/vst2/AaxTestHost.h"
#include "tests/support/BundleCopy.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"

using namespace AaxTest;

namespace
{
// One copy per program: the module may stay loaded after its host closes it, with the bundle path it found first.
const std::string& ModuleFile()
{
    static lumbra_test::TempFolder folder{lumbra_test::EnvPath("LUMBRA_BINARY_DIR")};
    static const std::string file = [] {
        const std::filesystem::path source = lumbra_test::EnvPath("LUMBRA_VST3_BUNDLE");
        const std::filesystem::path bundle = std::filesystem::path(folder.Path()) / source.filename();
        if (!lumbra_test::CopyBundleTree(source, bundle))
            return std::string();
        return (bundle / "Contents" / Velmaro::Platform::Vst3ArchitectureFolder() / "lumbra_vst3.so").string();
    }();
    return file;
}

class RealModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(ModuleFile().empty());
        host = std::make_unique<CFakeHostVST2>(&owner, ModuleFile());
        ASSERT_NE(host->GetEffect(), nullptr);
        host->Init();
    }
    void TearDown() override
    {
        if (host)
            host->Quit();
        host.reset();
    }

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
    float Value(int32_t index)
    {
        std::string name;
        float value = -1;
        host->GetParameterInfo(index, name, value);
        return value;
    }
    // The loudest sample of the main outputs.
    static float Peak(const Block& block)
    {
        float peak = 0;
        for (size_t c = 0; c < 2; ++c)
            for (float sample : block.outputs[c])
                peak = std::max(peak, std::fabs(sample));
        return peak;
    }

    FakeOwner owner;
    std::unique_ptr<CFakeHostVST2> host;
};
}

TEST_F(RealModule, IdentityAndParameterNames)
{
    EXPECT_EQ(host->GetVendorString(), "Velmaro");
    EXPECT_EQ(host->GetUniqueID(), static_cast<int32_t>(Velmaro::Platform::FourCharCode("Lumb")));
    ASSERT_GE(host->GetParameterCount(), 19);
    const char* names[] = {"Osc1_Wave", "Osc1_Coarse", "Osc1_Fine", "Osc1_Level", "Osc2_Wave"};
    for (int32_t i = 0; i < 5; ++i)
    {
        std::string name;
        float value = -1;
        EXPECT_TRUE(host->GetParameterInfo(i, name, value));
        EXPECT_EQ(name, names[i]) << i;
        EXPECT_GE(value, 0.f);
        EXPECT_LE(value, 1.f);
    }
    EXPECT_GE(FindParameter("Volume"), 0);
}

TEST_F(RealModule, ANoteIsAudible)
{
    Block block(512, 48000.f);
    host->Process(&block.context);
    EXPECT_EQ(Peak(block), 0.f);
    block.midiIn.packets = {Packet(0, {0x90, 60, 100, 0})};
    float peak = 0;
    for (int b = 0; b < 4; ++b)
    {
        host->Process(&block.context);
        block.midiIn.packets.clear();
        peak = std::max(peak, Peak(block));
    }
    EXPECT_GT(peak, 1.0e-3f);
    EXPECT_LT(peak, 4.0f);
    // The auxiliary stems the module has no outputs for stay silent.
    for (size_t c = 2; c < block.outputs.size(); ++c)
        EXPECT_EQ(*std::max_element(block.outputs[c].begin(), block.outputs[c].end()), 0.f) << c;
}

TEST_F(RealModule, StateRestoresAChangedParameter)
{
    const int32_t volume = FindParameter("Volume");
    ASSERT_GE(volume, 0);
    host->AddInputChangeForProcessing(volume, 0.3);
    Block block(64, 48000.f);
    host->Process(&block.context);
    EXPECT_NEAR(Value(volume), 0.3f, 1.0e-6f);

    uint32_t size = 0;
    host->GetState(size, nullptr);
    ASSERT_GT(size, 60u);
    std::vector<char> state(size);
    host->GetState(size, state.data());
    ASSERT_EQ(size, state.size());

    host->AddInputChangeForProcessing(volume, 0.9);
    EXPECT_NEAR(Value(volume), 0.9f, 1.0e-6f);
    host->SetState(size, state.data());
    EXPECT_NEAR(Value(volume), 0.3f, 1.0e-6f);
}
