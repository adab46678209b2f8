// Both builds of the AAX module over the product's own plug-in, through the AAX test host: a phrase played with
// the transport running is heard and stays finite; a parameter changed through the host survives the 'Lumb'
// chunk into a new instance.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/Tessel/aax/host/AaxHost.h"
#include "tests/Tessel/aax/real/RealPlace.h"

using namespace AaxTest;
using Velmaro::Aax::kSuccess;

namespace
{
// The quietest main-output level a played phrase may have.
constexpr double kAudibleRms = 1.0e-3;

class RealPlay : public testing::TestWithParam<ModuleKind>
{
protected:
    void SetUp() override
    {
        mModule = LoadModule(GetParam());
        ASSERT_NE(mModule, nullptr);
        ASSERT_EQ(mModule->GetDescription().result, kSuccess) << mModule->GetDescription().Text();
    }
    void TearDown() override { mModule.reset(); }

    // A new instance, ready to render; null (with a failure added) when it is not.
    std::unique_ptr<AaxInstance> NewInstance()
    {
        auto instance = std::make_unique<AaxInstance>(*mModule);
        if (!instance->IsValid())
        {
            ADD_FAILURE() << instance->Error();
            return nullptr;
        }
        // Only the master bypass means the plug-in was not found or refused.
        if (instance->ParameterIDs().size() < 2)
        {
            ADD_FAILURE() << "no hosted plug-in: " << instance->ParameterIDs().size() << " parameter";
            return nullptr;
        }
        return instance;
    }

    // The default phrase rendered on the instance from where it stands.
    static Recording Phrase(AaxInstance& instance)
    {
        Recording recording;
        EXPECT_TRUE(instance.Render(PhraseBlocks(), DefaultPhrase(instance.Settings().sampleRate), recording))
            << instance.Error();
        return recording;
    }

    std::unique_ptr<AaxModule> mModule;
};
} // namespace

INSTANTIATE_TEST_SUITE_P(Kinds, RealPlay, testing::ValuesIn(ModuleKinds()), KindName);

TEST_P(RealPlay, APhraseWithTheTransportPlayingIsHeardAndFinite)
{
    std::unique_ptr<AaxInstance> instance = NewInstance();
    ASSERT_NE(instance, nullptr);
    const Recording recording = Phrase(*instance);
    ASSERT_EQ(recording.channels.size(), static_cast<size_t>(Velmaro::Aax::kOutputChannels));
    EXPECT_TRUE(recording.AllFinite());
    for (size_t channel : {0u, 1u})
    {
        EXPECT_GT(recording.Rms(channel), kAudibleRms) << "output " << channel;
        EXPECT_LT(recording.Peak(channel), 4.0) << "output " << channel;
    }
    // The plug-in has no outputs for the auxiliary stems: they are written silent.
    for (size_t channel = 2; channel < recording.channels.size(); ++channel)
        EXPECT_EQ(recording.Peak(channel), 0.0) << "output " << channel;
}

// The volume turned down through the host and saved in the chunk: a new instance given the chunk plays the phrase
// as quietly as an instance turned down itself, where a fresh one plays it louder, and gives the same chunk back.
TEST_P(RealPlay, AChangedParameterSurvivesTheChunkIntoANewInstance)
{
    constexpr double kLow = 0.2;
    std::unique_ptr<AaxInstance> source = NewInstance();
    ASSERT_NE(source, nullptr);
    const std::string volume = ParameterNamed(*source, "Volume");
    ASSERT_FALSE(volume.empty());
    ASSERT_GT(source->GetParameter(volume), kLow + 0.1) << "the default must differ from the value set";
    ASSERT_EQ(source->SetParameter(volume, kLow), kSuccess);
    // The change reaches the processor with the next block.
    ASSERT_TRUE(source->RenderBlock()) << source->Error();
    std::vector<uint8_t> chunk;
    ASSERT_EQ(source->GetChunk(LumbChunkID(), chunk), kSuccess);
    ASSERT_GT(AaxInstance::ChunkSize(chunk), 60);

    std::unique_ptr<AaxInstance> restored = NewInstance();
    ASSERT_NE(restored, nullptr);
    ASSERT_EQ(restored->SetChunk(LumbChunkID(), chunk), kSuccess);
    std::unique_ptr<AaxInstance> turnedDown = NewInstance();
    ASSERT_NE(turnedDown, nullptr);
    ASSERT_EQ(turnedDown->SetParameter(volume, kLow), kSuccess);
    std::unique_ptr<AaxInstance> fresh = NewInstance();
    ASSERT_NE(fresh, nullptr);

    const double restoredRms = Phrase(*restored).Rms(0);
    const double turnedDownRms = Phrase(*turnedDown).Rms(0);
    const double freshRms = Phrase(*fresh).Rms(0);
    EXPECT_GT(restoredRms, kAudibleRms);
    EXPECT_NEAR(restoredRms, turnedDownRms, turnedDownRms * 0.05);
    EXPECT_LT(restoredRms, freshRms * 0.7) << "fresh " << freshRms;

    std::vector<uint8_t> again;
    ASSERT_EQ(restored->GetChunk(LumbChunkID(), again), kSuccess);
    EXPECT_EQ(AaxInstance::ChunkBytes(again), AaxInstance::ChunkBytes(chunk));
}
