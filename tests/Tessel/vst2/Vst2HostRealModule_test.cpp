// The VST2 host on the product's own module, through its VST2 entry, on a private copy of the built bundle.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Tessel/src/vst2/CFakeHostVST2.h"
#include "platform/FourCharCode.h"
#include "platform/vst3/ModuleLoader.h"
#include "tests/Tessel/support/AaxTestHost.h"
#include "tests/Tessel/support/RealModuleCopy.h"

using namespace AaxTest;

namespace
{
// The module file of the bundle copy, empty when there is none.
const std::string& ModuleFile()
{
    // Built once on the first call and then kept for the rest of the process. The path joins the
    // bundle copy's Contents folder, the architecture folder and the module file. When
    // RealBundleCopy() is empty, the result is an empty string, so no relative path is ever
    // formed.
    static const std::string file = RealBundleCopy().empty()
                                        ? std::string()
                                        : (std::filesystem::path(RealBundleCopy()) / "Contents" /
                                           Velmaro::Platform::Vst3ArchitectureFolder() / "lumbra_vst3.so")
                                              .string();
    return file;
}

// Gives the shared real-module fixture two things: the module path, and its check for an open
// module, which is that the host holds an effect.
class RealModule : public RealModuleTest<CFakeHostVST2>
{
protected:
    const std::string& ModulePath() const override { return ModuleFile(); }
    bool Opened() const override { return host->GetEffect() != nullptr; }
    float Value(int32_t index)
    {
        std::string name;
        // Starts at -1, so a call that writes no value shows as -1. The returned flag and the name
        // are not used.
        float value = -1;
        host->GetParameterInfo(index, name, value);
        return value;
    }
};
}

TEST_F(RealModule, IdentityAndParameterNames)
{
    EXPECT_EQ(host->GetVendorString(), "Velmaro");
    // The expected unique ID is the four-character code of "Lumb", read as a signed 32-bit number.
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
    EXPECT_EQ(MainPeak(block), 0.f);
    // Sends a note on, channel 1 (0x90), key 60, velocity 100, at offset 0. The packets are
    // cleared after the first block, so the note is sent only once. The peak is taken over four
    // blocks of 512 frames.
    block.midiIn.packets = {Packet(0, {0x90, 60, 100, 0})};
    float peak = 0;
    for (int b = 0; b < 4; ++b)
    {
        host->Process(&block.context);
        block.midiIn.packets.clear();
        peak = std::max(peak, MainPeak(block));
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

    std::vector<char> state;
    ASSERT_NO_FATAL_FAILURE(ReadState(state));
    ASSERT_GT(state.size(), 60u);

    // Read back without a Process call, so it is the restore below that brings 0.3 back.
    host->AddInputChangeForProcessing(volume, 0.9);
    EXPECT_NEAR(Value(volume), 0.9f, 1.0e-6f);
    host->SetState(static_cast<uint32_t>(state.size()), state.data());
    EXPECT_NEAR(Value(volume), 0.3f, 1.0e-6f);
}
