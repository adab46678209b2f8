// The VST3 host on the product's own module, on a private copy of the built bundle: the parameters of its
// contents file, a note, a parameter change reaching the engine and the state record.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Tessel/src/vst3/CFakeHostVST3.h"
#include "Tessel/src/vst3/CVST3Loader.h"
#include "tests/Tessel/support/AaxTestHost.h"
#include "tests/Tessel/support/RealModuleCopy.h"

using namespace AaxTest;

namespace
{
// Fixture for the VST3 host on the real module. The base fixture uses ModulePath and Opened to
// load the bundle and check it, and SetUp then starts processing before any test body runs.
class RealModule3 : public RealModuleTest<CFakeHostVST3>
{
protected:
    // The bundle comes from RealBundleCopy, so the tests load a private copy rather than the built
    // bundle in place.
    const std::string& ModulePath() const override { return RealBundleCopy(); }
    // A module counts as opened only when the host ended up with a plug-in factory.
    bool Opened() const override { return host->GetFactory() != nullptr; }
    void SetUp() override
    {
        // When the base setup has already failed fatally, the return below stops before
        // SetupProcessing is called on a host that was never opened.
        RealModuleTest::SetUp();
        if (HasFatalFailure())
            return;
        host->SetupProcessing();
        // Both checks run after SetupProcessing, so each test starts with a loader that
        // initialised and has processing set up.
        ASSERT_NE(host->GetLoader(), nullptr);
        ASSERT_TRUE(host->GetLoader()->IsInitOk());
    }
    // The loudest sample over some blocks, a note started in the first.
    float PlayNote(int blocks)
    {
        // 512 frames at 44100 Hz is about 11.6 ms, so PlayNote(8) covers 4096 frames, roughly 93
        // ms of sound.
        Block block(512, 44100.f);
        // MIDI note-on (status 0x90, first channel) for key 60 at velocity 100, at offset 0 of the
        // first block only.
        block.midiIn.packets = {Packet(0, {0x90, 60, 100, 0})};
        float peak = 0;
        for (int b = 0; b < blocks; ++b)
        {
            host->Process(&block.context);
            // Clearing the packets after the first Process keeps later blocks from starting the
            // note again.
            block.midiIn.packets.clear();
            peak = std::max(peak, MainPeak(block));
        }
        // A matching note-off (0x80, key 60) goes out in one extra block, so the voice is released
        // before the caller goes on; that block's output is not part of the peak.
        block.midiIn.packets = {Packet(0, {0x80, 60, 0, 0})};
        host->Process(&block.context);
        return peak;
    }
};
}

TEST_F(RealModule3, ParametersOfTheContentsFile)
{
    // The vendor must match exactly, while the vendor version only has to be non-empty.
    EXPECT_EQ(host->GetVendorString(), "Velmaro");
    EXPECT_FALSE(host->GetVendorVersion().empty());
    struct Case
    {
        const char* name;
        float value;
    };
    // Titles and normalized defaults as the contents file gives them.
    const Case cases[] = {{"Osc1_Coarse", 0.5f}, {"Osc1_Fine", 0.5f}, {"Osc1_Level", 0.8f},
                          {"AmpSustain", 0.7f},  {"Volume", 0.7f},    {"Pan", 0.5f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // FindParameter gives a negative index for a title it does not find; a failing ASSERT ends
        // the whole test, so later cases are not checked.
        const int32_t index = FindParameter(c.name);
        ASSERT_GE(index, 0);
        std::string name;
        // -1 lies outside the normalized range 0..1, so a value that was never written cannot pass
        // the comparison.
        float value = -1;
        EXPECT_TRUE(host->GetParameterInfo(index, name, value));
        EXPECT_NEAR(value, c.value, 1.0e-6f);
    }
}

TEST_F(RealModule3, ANoteIsAudibleAndVolumeReachesTheEngine)
{
    // A block with no MIDI must be exactly silent, so any peak measured later comes from the note
    // alone.
    Block quiet(512, 44100.f);
    host->Process(&quiet.context);
    EXPECT_EQ(MainPeak(quiet), 0.f);
    const float loud = PlayNote(8);
    EXPECT_GT(loud, 1.0e-3f);
    EXPECT_LT(loud, 4.0f);

    const int32_t volume = FindParameter("Volume");
    ASSERT_GE(volume, 0);
    // Sets Volume to normalized 0.0. The change is only queued and reaches the engine on a later
    // Process.
    host->AddInputChangeForProcessing(volume, 0.0);
    // Let the note die and the engine take the change.
    for (int b = 0; b < 40; ++b)
        host->Process(&quiet.context);
    // A factor of 1e-3 is 60 dB, so the second note must be at least 60 dB below the first.
    EXPECT_LT(PlayNote(8), loud * 1.0e-3f);
}

TEST_F(RealModule3, StateRoundTrip)
{
    const int32_t volume = FindParameter("Volume");
    ASSERT_GE(volume, 0);
    host->AddInputChangeForProcessing(volume, 0.3);
    Block block(64, 44100.f);
    // Process hands the queued change to the processor, and TickTimer passes it on to the
    // controller, so both parts of the state carry 0.3.
    host->Process(&block.context);
    host->GetLoader()->TickTimer();

    std::vector<char> saved;
    ASSERT_NO_FATAL_FAILURE(ReadState(saved));
    // Two empty parts already give a 60-byte record, so more than 60 bytes means at least one part
    // wrote state.
    ASSERT_GT(saved.size(), 60u);

    host->AddInputChangeForProcessing(volume, 0.9);
    host->Process(&block.context);
    host->GetLoader()->TickTimer();
    std::vector<char> changed;
    ASSERT_NO_FATAL_FAILURE(ReadState(changed));
    // The record must differ after Volume moved to 0.9, otherwise the restore check below would
    // prove nothing.
    EXPECT_NE(changed, saved);

    host->SetState(static_cast<uint32_t>(saved.size()), saved.data());
    host->Process(&block.context);
    std::vector<char> restored;
    ASSERT_NO_FATAL_FAILURE(ReadState(restored));
    // The sizes must be equal so that cutting 60 bytes off the end lands at the same place in both
    // records.
    ASSERT_EQ(restored.size(), saved.size());
    EXPECT_EQ(std::vector<char>(restored.begin(), restored.end() - 60),
              std::vector<char>(saved.begin(), saved.end() - 60));
    // The index returned by FindParameter is used here as the controller's ParamID, and the
    // controller must report the restored 0.3.
    EXPECT_NEAR(host->GetLoader()->GetController()->getParamNormalized(static_cast<Steinberg::Vst::ParamID>(volume)),
                0.3, 1.0e-6);
}
