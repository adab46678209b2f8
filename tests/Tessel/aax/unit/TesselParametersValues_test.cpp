// Parameters: the master bypass and one parameter per hosted one, the bypass packet, and which updates reach the
// hosted plug-in (compared with what it has now, identifiers read strictly).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/Tessel/aax/unit/TesselFakes.h"

namespace TesselTest
{
namespace
{
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Records the packets the effect posts.
class PacketController : public IController
{
public:
    Result GetSampleRate(float* rate) const override
    {
        *rate = 48000.f;
        return kSuccess;
    }
    // Keeps the field and, for a four-byte payload, its int32 value; any other payload is stored
    // as -1.
    Result PostPacket(FieldIndex field, const void* payload, uint32_t size) override
    {
        int32_t value = -1;
        if (size == sizeof value)
            std::memcpy(&value, payload, sizeof value);
        packets.emplace_back(field, value);
        return kSuccess;
    }
    std::vector<std::pair<FieldIndex, int32_t>> packets;
};

class TesselValuesTest : public TesselFixture
{
protected:
    void SetUp() override
    {
        TesselFixture::SetUp();
        parameters = MakeInitialised();
        // Cleared after setup, so entries written while initialising do not count in any test.
        ClearJournal();
    }
    void TearDown() override
    {
        parameters.reset();
        TesselFixture::TearDown();
    }
    void ClearJournal()
    {
        std::lock_guard<std::mutex> lock(world.mutex);
        world.journal.clear();
    }
    // Built with std::to_string, so values appear with six decimals, such as 0.7 becoming
    // "0.700000", and must match what the fake writes.
    static std::string Forwarded(int index, double value)
    {
        return "SetControllerParameter " + std::to_string(index) + " " + std::to_string(value);
    }
    static std::string Processed(int index, double value)
    {
        return "AddInputChangeForProcessing " + std::to_string(index) + " " + std::to_string(value);
    }
    // Returns -1 when the lookup fails, besides flagging the failure.
    double Value(const char* id) const
    {
        double value = -1;
        EXPECT_EQ(parameters->GetParameterNormalizedValue(id, &value), kSuccess) << id;
        return value;
    }

    std::unique_ptr<Tessel_Parameters> parameters;
};

TEST_F(TesselValuesTest, MasterBypassThenOneParameterPerHostedOne)
{
    const ParameterManager& manager = parameters->Parameters();
    // 5 is the master bypass plus one parameter for each of the four hosted ones, with identifiers
    // "0" to "3".
    ASSERT_EQ(manager.NumParameters(), 5);
    std::vector<std::string> ids;
    ids.reserve(static_cast<size_t>(manager.NumParameters()));
    for (int32_t i = 0; i < manager.NumParameters(); ++i)
        ids.emplace_back(manager.GetParameter(i)->Identifier());
    EXPECT_THAT(ids, ElementsAre("MasterBypassID", "0", "1", "2", "3"));

    const IParameter* bypass = manager.GetParameter(0);
    EXPECT_EQ(bypass->Name(), "Master Bypass");
    EXPECT_EQ(bypass->GetNormalizedDefaultValue(), 0.0);
    EXPECT_EQ(bypass->GetNumberOfSteps(), 2u);
    EXPECT_EQ(bypass->GetType(), ParameterType::kDiscrete);
    EXPECT_TRUE(bypass->Automatable());
    EXPECT_EQ(bypass->GetValueString(), "bypass");

    for (int32_t i = 0; i < 4; ++i)
    {
        const IParameter* parameter = manager.GetParameter(i + 1);
        EXPECT_EQ(parameter->Name(), world.knobs.parameters[static_cast<size_t>(i)].first);
        EXPECT_FLOAT_EQ(static_cast<float>(parameter->GetNormalizedDefaultValue()),
                        world.knobs.parameters[static_cast<size_t>(i)].second);
        // Hosted parameters are continuous with 50 steps and take their defaults from the
        // plug-in's declared values.
        EXPECT_EQ(parameter->GetNumberOfSteps(), 50u);
        EXPECT_EQ(parameter->GetType(), ParameterType::kContinuous);
        EXPECT_TRUE(parameter->Automatable());
    }
    EXPECT_EQ(manager.GetParameter(1)->GetValueString(), "0.25");
    const std::vector<std::string> debug = Messages("parameters", "debug");
    EXPECT_EQ(std::count(debug.begin(), debug.end(),
                         "Tessel_Parameters::EffectInit Add Parameter id:1 name:Pan value:0.5 uid=1"),
              1);
}

TEST_F(TesselValuesTest, SetupFollowsTheParametersAndAWrongVendorLeavesTheBypassAlone)
{
    world.knobs.vendor = "Somebody";
    // A refused vendor leaves only the master bypass parameter.
    auto refused = MakeInitialised();
    EXPECT_EQ(refused->Parameters().NumParameters(), 1);

    world.knobs.vendor = "Velmaro";
    ClearJournal();
    auto accepted = MakeInitialised();
    // With the vendor accepted, processing is set up right after Init.
    EXPECT_THAT(world.Journal(), ElementsAre("FakeHost", "Init", "SetupProcessing"));
}

TEST_F(TesselValuesTest, BypassReachesTheRenderFieldAsAPacket)
{
    PacketController controller;
    auto effect = std::make_unique<KindParameters>("vst3");
    ASSERT_EQ(effect->Initialize(&controller), kSuccess);
    ASSERT_EQ(effect->GenerateCoefficients(), kSuccess);
    // Packets accumulate: the first GenerateCoefficients posts bypass 0, and after bypass moves to
    // 1 the next call posts 1.
    EXPECT_THAT(controller.packets, ElementsAre(std::make_pair(kFieldBypass, 0)));
    ASSERT_EQ(effect->UpdateParameterNormalizedValue("MasterBypassID", 1.0, UpdateSource::kHost), kSuccess);
    ASSERT_EQ(effect->GenerateCoefficients(), kSuccess);
    EXPECT_THAT(controller.packets, ElementsAre(std::make_pair(kFieldBypass, 0), std::make_pair(kFieldBypass, 1)));
}

TEST_F(TesselValuesTest, UpdatesReachThePlugInOnlyWhenTheyChangeWhatItHas)
{
    struct Step
    {
        const char* id;
        double value;
        std::vector<std::string> forwarded;
    };
    // Each step compares with the value the plug-in has now, not the last update; a forwarded
    // change adds two journal entries, one to the controller and one for processing.
    const std::vector<Step> steps = {
        {"MasterBypassID", 1.0, {}},
        // What the plug-in reported at the start (its declared default for a VST3 plug-in).
        {"0", 0.25, {}},
        {"0", 0.7, {Forwarded(0, 0.7), Processed(0, 0.7)}},
        {"0", 0.7, {}},
        // Back to the default: the plug-in has 0.7 now.
        {"0", 0.25, {Forwarded(0, 0.25), Processed(0, 0.25)}},
        {"3", 1.0, {Forwarded(3, 1.0), Processed(3, 1.0)}},
        {"3", 0.0, {Forwarded(3, 0.0), Processed(3, 0.0)}},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(std::string(step.id) + " " + std::to_string(step.value));
        ClearJournal();
        EXPECT_EQ(parameters->UpdateParameterNormalizedValue(step.id, step.value, UpdateSource::kHost), kSuccess);
        EXPECT_THAT(world.Journal(), ElementsAreArray(step.forwarded));
        EXPECT_DOUBLE_EQ(Value(step.id), step.value);
    }
    // The log shows the update from the plug-in's value (0.7) to the new one (0.25).
    EXPECT_EQ(CountLogged("parameters",
                          "Tessel_Parameters::UpdateParameterNormalizedValue Update parameter Gain from 0.7 to 0.25"),
              1u);
}

TEST_F(TesselValuesTest, IdentifiersAreReadStrictly)
{
    // Only plain decimal indexes 0 to 3 are accepted: leading zeros, signs, spaces, the empty
    // string, out-of-range indexes and numbers that overflow are unknown.
    for (const char* id : {"abc", "1x", "-1", "99", "4", "01", " 1", "+1", "", "99999999999999999999"})
    {
        SCOPED_TRACE(id);
        ClearJournal();
        EXPECT_EQ(parameters->UpdateParameterNormalizedValue(id, 0.9, UpdateSource::kHost), kErrorUnknownParameter);
        EXPECT_TRUE(world.Journal().empty());
    }
    ClearJournal();
    // A null identifier and a NaN value are refused too, forward nothing, and leave parameter 1 at
    // 0.5.
    EXPECT_NE(parameters->UpdateParameterNormalizedValue(nullptr, 0.9, UpdateSource::kHost), kSuccess);
    EXPECT_NE(parameters->UpdateParameterNormalizedValue("1", std::nan(""), UpdateSource::kHost), kSuccess);
    EXPECT_TRUE(world.Journal().empty());
    EXPECT_DOUBLE_EQ(Value("1"), 0.5);
}

TEST_F(TesselValuesTest, ThePlugInsOwnMovesAreNotSentBackToIt)
{
    // Without a controller the move is applied at once, through the update path.
    EXPECT_EQ(parameters->SetParameterNormalizedValue("2", 0.125), kSuccess);
    EXPECT_DOUBLE_EQ(Value("2"), 0.125);
    // The host's echo of it.
    EXPECT_EQ(parameters->UpdateParameterNormalizedValue("2", 0.125, UpdateSource::kHost), kSuccess);
    EXPECT_TRUE(world.Journal().empty());
    // A move back to where the plug-in was before reaches it.
    EXPECT_EQ(parameters->UpdateParameterNormalizedValue("2", 1.0, UpdateSource::kHost), kSuccess);
    EXPECT_THAT(world.Journal(), ElementsAre(Forwarded(2, 1.0), Processed(2, 1.0)));

    // With a controller the move goes to the host as a request; the host's answer is an echo.
    PacketController controller;
    auto effect = std::make_unique<KindParameters>("vst3");
    ASSERT_EQ(effect->Initialize(&controller), kSuccess);
    ClearJournal();
    // With a controller, the plug-in's move is posted to the host as a request; the host's answer
    // matches what the plug-in has and is not forwarded.
    EXPECT_EQ(effect->SetParameterNormalizedValue("1", 0.75), kSuccess);
    EXPECT_EQ(effect->UpdateParameterNormalizedValue("1", 0.75, UpdateSource::kHost), kSuccess);
    EXPECT_TRUE(world.Journal().empty());
    // Unknown identifiers change nothing.
    EXPECT_EQ(effect->SetParameterNormalizedValue("9", 0.75), kErrorUnknownParameter);
}

TEST_F(TesselValuesTest, APlugInThatAnswersNothingOrThrowsForwardsNothingAndTheValueStillMoves)
{
    // The plug-in reports no parameters, so nothing is forwarded, but the wrapper's value still
    // moves to 0.9.
    world.knobs.parametersGone = true;
    EXPECT_EQ(parameters->UpdateParameterNormalizedValue("1", 0.9, UpdateSource::kHost), kSuccess);
    EXPECT_TRUE(world.Journal().empty());
    EXPECT_DOUBLE_EQ(Value("1"), 0.9);

    world.knobs.parametersGone = false;
    // The controller throws; the update still succeeds, the value moves, and exactly one error is
    // logged.
    world.knobs.controllerThrows = true;
    EXPECT_EQ(parameters->UpdateParameterNormalizedValue("1", 0.3, UpdateSource::kHost), kSuccess);
    EXPECT_DOUBLE_EQ(Value("1"), 0.3);
    EXPECT_EQ(Messages("parameters", "error").size(), 1u);
}
} // namespace
} // namespace TesselTest
