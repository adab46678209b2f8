// MIDI controllers through the helper parameters, MIDI learn and the named configurations.

#include "tests/wrapperlib/VST3/Controller/ControllerTestSupport.h"

#include <functional>

#include "wrapperlib/src/Params/InternalParam.h"

using namespace ControllerTest;
using Velmaro::WrapperLib::MidiAssignmentConfig;

namespace
{
// Exercises how the controller handles MIDI controllers. Each channel and controller number has a
// helper parameter, and a helper's value is routed to the parameter assigned in the current named
// configuration, subject to ranges, relative mode, the MIDI channel filter and bank select. MIDI
// learn is covered too: selecting a parameter and then moving a controller creates the assignment.
// So is the store of named configurations, which outlives terminate and is read back by the next
// started controller. UseConfig replaces the current configuration, SetInternal writes an internal
// value as kEditor, and Internal reads one back as a float.
constexpr int32_t kEditor = 6;

uint32_t Helper(int channel, int controller)
{
    // Helpers are laid out by channel, 128 per channel: Helper(2, 1) is kFirstHelper + 257, and
    // Helper(15, 127) is kFirstHelper + 2047, the last of 2048.
    return kFirstHelper + static_cast<uint32_t>(channel * 128 + controller);
}

class ControllerMidiTest : public ControllerFixture
{
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        mController = Started();
    }

    // Replaces the current configuration by one holding the given entries.
    void UseConfig(const std::function<void(MidiAssignmentConfig&)>& fill)
    {
        // Starts empty, so while it is current only what fill assigns is mapped.
        MidiAssignmentConfig config("Test");
        fill(config);
        ASSERT_TRUE(mController->SetMidiConfig("Test", config));
        mController->SetCurrentMidiConfig("Test");
    }

    void SetInternal(uint32_t id, float value) { ASSERT_TRUE(mController->SetInternalValue(id, 4, &value, kEditor)); }

    float Internal(uint32_t id) { return FloatOf(mController->GetParamInterface(id).GetValue()); }

    BaseController* mController = nullptr;
};

TEST_F(ControllerMidiTest, TheHostIsToldWhichParameterEachControllerDrives)
{
    struct Case
    {
        int32 bus;
        int16 channel;
        int16 controller;
        tresult result;
        uint32_t id;
    };
    // On bus 0, pitch bend and sustain map to their own parameters on any channel, so sustain on
    // channel 5 gives kSustain. On bus 1, sustain falls back to Helper(0, 64) and pitch bend is
    // refused. Controllers above 127 and channels outside 0 to 15 are refused.
    const Case cases[] = {
        {0, 2, 1, kResultOk, Helper(2, 1)}, // no parameter stands for the modulation wheel
        {0, 0, Vst::kPitchBend, kResultOk, kPitchBend},
        {0, 5, Vst::kCtrlSustainOnOff, kResultOk, kSustain},
        {1, 0, Vst::kCtrlSustainOnOff, kResultOk, Helper(0, 64)},
        {0, 15, 127, kResultOk, Helper(15, 127)},
        {0, 0, 130, kResultFalse, 0},
        {1, 0, Vst::kPitchBend, kResultFalse, 0},
        {0, 16, 5, kResultFalse, 0},
        {0, -1, 5, kResultFalse, 0},
    };
    for (const Case& c : cases)
    {
        Vst::ParamID id = 0;
        EXPECT_EQ(mController->getMidiControllerAssignment(c.bus, c.channel, c.controller, id), c.result)
            << c.bus << "/" << c.channel << "/" << c.controller;
        // The id is compared only when the call succeeded.
        if (c.result == kResultOk)
        {
            EXPECT_EQ(id, c.id) << c.bus << "/" << c.channel << "/" << c.controller;
        }
    }
}

TEST_F(ControllerMidiTest, HelperValuesDriveTheAssignedParameterWithinItsRange)
{
    UseConfig([](MidiAssignmentConfig& config) {
        config.Assign(1, 0, static_cast<int32_t>(kVolume));
        config.Assign(2, 0, static_cast<int32_t>(kFilterCutoff));
        // Controller 2 spans 64/127 to 1: a helper value of 0 gives 64/127 ≈ 0.5039370, and a
        // value of 1 gives 1.
        config.SetRange(2, 0, 64.0f / 127.0f, 1.0f);
        config.Assign(3, 0, static_cast<int32_t>(kAmpSustain));
        config.SetRelative(3, 0, true);
        config.Assign(4, 0, 9999); // no such parameter
    });
    struct Case
    {
        uint32_t helper;
        uint32_t target;
        float before;
        double value;
        float expected;
    };
    const Case cases[] = {
        {Helper(0, 1), kVolume, 0.0f, 0.3, 0.3f},       {Helper(0, 2), kFilterCutoff, 0.0f, 0.0, 0.5039370f},
        {Helper(0, 2), kFilterCutoff, 0.0f, 1.0, 1.0f}, {Helper(0, 3), kAmpSustain, 0.5f, 0.6, 0.6f},
        {Helper(0, 3), kAmpSustain, 0.2f, 0.0, 0.0f},   {Helper(0, 3), kAmpSustain, 0.9f, 1.0, 1.0f},
    };
    for (const Case& c : cases)
    {
        // Each case starts from its own target value and an empty edit list, so exactly one edit,
        // for the target rather than the helper, must reach the host.
        mController->SetVstValue(c.target, c.before, 2);
        mHandler->Clear();
        ASSERT_EQ(mController->setParamNormalized(c.helper, c.value), kResultOk);
        EXPECT_NEAR(mController->getParamNormalized(c.target), c.expected, 1e-5) << c.helper << " " << c.value;
        ASSERT_EQ(mHandler->Edits().size(), 1u);
        EXPECT_EQ(mHandler->Edits()[0].id, c.target);
    }
    mHandler->Clear();
    // An assignment to an unknown id makes the helper change fail without any edit.
    EXPECT_EQ(mController->setParamNormalized(Helper(0, 4), 0.5), kResultFalse);
    EXPECT_TRUE(mHandler->Edits().empty());

    // Nothing assigned to the controller: nothing changes.
    ConfigureLog({{"midi", "info"}});
    mHandler->Clear();
    // A controller with no assignment still answers kResultOk and only logs.
    EXPECT_EQ(mController->setParamNormalized(Helper(4, 9), 0.5), kResultOk);
    EXPECT_TRUE(WasLogged(" Param midi " + std::to_string(Helper(4, 9)) + " not assigned"));
    EXPECT_TRUE(mHandler->Edits().empty());
}

TEST_F(ControllerMidiTest, ChannelFilterAndBankSelectStopAHelperChange)
{
    ConfigureLog({{"midi", "notice"}});
    UseConfig([](MidiAssignmentConfig& config) {
        config.Assign(7, 3, static_cast<int32_t>(kVolume));
        config.Assign(32, 0, static_cast<int32_t>(kFilterCutoff));
    });
    const double volume = mController->getParamNormalized(kVolume);

    // Item 1 of 17 lets only channel 0 through.
    SetInternal(Ids::kParamIdMidiChannel, 1.5f / 17.0f);
    // Channel 3 is outside the filter, so the change is logged and the volume keeps its value.
    EXPECT_EQ(mController->setParamNormalized(Helper(3, 7), 0.9), kResultOk);
    EXPECT_TRUE(WasLogged("] MidiChannel not enabled : received = 3 midichannel activated : 1"));
    EXPECT_EQ(mController->getParamNormalized(kVolume), volume);

    // Item 4 lets channel 3 through.
    SetInternal(Ids::kParamIdMidiChannel, 4.5f / 17.0f);
    EXPECT_EQ(mController->setParamNormalized(Helper(3, 7), 0.9), kResultOk);
    EXPECT_NEAR(mController->getParamNormalized(kVolume), 0.9, 1e-6);

    // Item 0 is set first; controller 32 on channel 0 is then taken as bank select, and the cutoff
    // assigned to it does not move.
    SetInternal(Ids::kParamIdMidiChannel, 0.0f);
    const double cutoff = mController->getParamNormalized(kFilterCutoff);
    EXPECT_EQ(mController->setParamNormalized(Helper(0, 32), 0.9), kResultOk);
    EXPECT_TRUE(WasLogged(" Midi message catch to select a bank 32 chan 0 val 0.9"));
    EXPECT_EQ(mController->getParamNormalized(kFilterCutoff), cutoff);
}

TEST_F(ControllerMidiTest, LearnAssignsTheNextMovedControllerToTheSelectedParameter)
{
    UseConfig([](MidiAssignmentConfig& config) {
        config.Assign(20, 1, 12); // parameter 12's former controller
        config.Assign(7, 0, 3);   // controller 7's former parameter
    });
    RecordingListener changed;
    mController->RegisterListener(Ids::kParamIdMidiAssignmentChanged, &changed);

    // Learn mode is switched on and parameter 12 selected, and the selection reads back as 12.
    SetInternal(Ids::kParamIdMidiAssign, 1.0f);
    mController->SetLastSelectedParameterId(12, false, nullptr);
    EXPECT_EQ(Internal(Ids::kParamIdCurrentParamIdSelectedForMidiCCAssignment), 12.0f);
    mHandler->Clear();
    const double before = mController->getParamNormalized(12);

    // Moving controller 7 on channel 0 completes the learn: 7/0 now drives 12, the old 20/1 entry
    // for 12 is dropped, and parameter 3 loses controller 7, so FindAssignment answers -1 and sets
    // both out-parameters to -1.
    ASSERT_EQ(mController->setParamNormalized(Helper(0, 7), 0.8), kResultOk);
    const MidiAssignmentConfig config = mController->GetCurrentMidiConfig();
    EXPECT_EQ(config.GetParamId(7, 0), 12);
    EXPECT_FALSE(config.IsAssigned(20, 1));
    int32 controller = 0;
    int32 channel = 0;
    EXPECT_EQ(mController->FindAssignment(3, controller, channel), -1);
    EXPECT_EQ(controller, -1);
    EXPECT_EQ(channel, -1);
    // The change is announced three ways: the changed-assignment value holds 12, its listener
    // hears it, and the host receives a kMidiCCAssignmentChanged restart.
    EXPECT_EQ(Internal(Ids::kParamIdMidiAssignmentChanged), 12.0f);
    EXPECT_FALSE(changed.HeardList().empty());
    const std::vector<int32> restarts = mHandler->Restarts();
    ASSERT_FALSE(restarts.empty());
    EXPECT_EQ(restarts.back(), Vst::kMidiCCAssignmentChanged);
    // The message that completes the learn does not move the parameter yet; the next one does.
    EXPECT_EQ(mController->getParamNormalized(12), before);
    ASSERT_EQ(mController->setParamNormalized(Helper(0, 7), 0.8), kResultOk);
    EXPECT_NEAR(mController->getParamNormalized(12), 0.8, 1e-6);

    // Unassigning through a widget.
    mController->SetLastSelectedParameterId(12, true, nullptr);
    // The entry keeps parameter 12 but no longer counts as assigned.
    EXPECT_FALSE(mController->GetCurrentMidiConfig().IsAssigned(7, 0));
    EXPECT_EQ(mController->GetCurrentMidiConfig().GetEntry(7, 0)->mParamId, 12);

    // Mode off: moving a controller learns nothing.
    SetInternal(Ids::kParamIdMidiAssign, 0.0f);
    mController->setParamNormalized(Helper(0, 9), 0.5);
    // -1 means controller 9 on channel 0 drives nothing.
    EXPECT_EQ(mController->GetParamIdAssignedTo(9, 0), -1);
    mController->UnregisterListener(Ids::kParamIdMidiAssignmentChanged, &changed);
}

TEST_F(ControllerMidiTest, LearnRefusesInternalAndUnassignableParameters)
{
    ConfigureLog({{"midi", "error"}});
    SetInternal(Ids::kParamIdMidiAssign, 1.0f);
    // The current selection is kept so that refused selections can be seen to leave it unchanged.
    const float selection = Internal(Ids::kParamIdCurrentParamIdSelectedForMidiCCAssignment);
    mController->SetLastSelectedParameterId(kActiveVoices, false, nullptr);
    EXPECT_TRUE(WasLogged("SetLastSelectedParameterId::Framework does not allow to perform MIDI assignement on a "
                          "internal parameter ActiveVoices"));
    mController->SetLastSelectedParameterId(kPitchBend, false, nullptr); // midiassignable="0"
    EXPECT_EQ(Internal(Ids::kParamIdCurrentParamIdSelectedForMidiCCAssignment), selection);

    // Refused for an internal parameter, and for the volume with controllers outside 0 to 127 or
    // channels outside 0 to 15.
    EXPECT_FALSE(mController->SetMIDICCAssigned(static_cast<int32_t>(kActiveVoices), 1, 0));
    for (const auto& [controller, channel] : std::vector<std::pair<int32, int32>>{{130, 0}, {5, 16}, {5, -1}, {-2, 0}})
        EXPECT_FALSE(mController->SetMIDICCAssigned(static_cast<int32_t>(kVolume), controller, channel))
            << controller << "," << channel;
    int32 controller = 0;
    int32 channel = 0;
    // The factory assignment of the volume (controller 7, channel 0) is untouched.
    EXPECT_EQ(mController->FindAssignment(static_cast<int32_t>(kVolume), controller, channel), 14);
    EXPECT_EQ(controller, 7);
    EXPECT_EQ(channel, 0);
}

TEST_F(ControllerMidiTest, AHostChangeOfAnAssignedParameterResetsItsHelper)
{
    ConfigureLog({{"midi", "info"}});
    UseConfig([](MidiAssignmentConfig& config) { config.Assign(5, 2, static_cast<int32_t>(kVolume)); });
    RecordingListener helper;
    mController->RegisterListener(Helper(2, 5), &helper);
    // A host change of the volume resets the helper of controller 5 on channel 2, whose listener
    // hears it once with token 2.
    ASSERT_EQ(mController->setParamNormalized(kVolume, 0.4), kResultOk);
    EXPECT_TRUE(WasLogged("] Unassigned param id 14 cc 5 chan 2"));
    ASSERT_EQ(helper.HeardList().size(), 1u);
    EXPECT_EQ(helper.HeardList()[0].token, 2);
    // The assignment stays.
    EXPECT_EQ(mController->GetParamIdAssignedTo(5, 2), static_cast<int32_t>(kVolume));
    mController->UnregisterListener(Helper(2, 5), &helper);
}

TEST_F(ControllerMidiTest, EnableAssignmentSwitchesOneEntryOfTheCurrentConfiguration)
{
    UseConfig([](MidiAssignmentConfig& config) { config.Assign(11, 4, static_cast<int32_t>(kVolume)); });
    // Disabling hides the assignment, so GetParamIdAssignedTo answers -1; enabling brings it back
    // unchanged, and controller 130 is out of range and refused.
    EXPECT_TRUE(mController->EnableAssignment(false, 11, 4));
    EXPECT_EQ(mController->GetParamIdAssignedTo(11, 4), -1);
    EXPECT_TRUE(mController->EnableAssignment(true, 11, 4));
    EXPECT_EQ(mController->GetParamIdAssignedTo(11, 4), static_cast<int32_t>(kVolume));
    EXPECT_FALSE(mController->EnableAssignment(true, 130, 4));
    // Controller 0 counts as bank select and controller 1 does not.
    EXPECT_TRUE(mController->IsBankSelectController(0));
    EXPECT_FALSE(mController->IsBankSelectController(1));
}

TEST_F(ControllerMidiTest, NamedConfigurationsAreSwitchedCopiedDeletedAndStored)
{
    Velmaro::WrapperLib::IMidiAssignmentManager* store = mController->GetMidiAssignmentManager();
    // A copy of Default with controller 74 on channel 0 moved to the volume, stored under a second
    // name; the names keep the order in which they were added.
    MidiAssignmentConfig copy = store->GetMidiConfig("Default");
    copy.SetName("Copy");
    copy.Assign(74, 0, static_cast<int32_t>(kVolume));
    ASSERT_TRUE(store->SetMidiConfig("Copy", copy));
    EXPECT_EQ(store->GetMidiConfigNames(), (std::vector<std::string>{"Default", "Copy"}));

    // Switching changes what a controller drives.
    store->SetCurrentMidiConfig("Copy");
    mController->setParamNormalized(Helper(0, 74), 0.33);
    EXPECT_NEAR(mController->getParamNormalized(kVolume), 0.33, 1e-6);
    // Back on Default, controller 74 drives the cutoff, and the volume set through Copy keeps
    // 0.33.
    store->SetCurrentMidiConfig("Default");
    mController->setParamNormalized(Helper(0, 74), 0.66);
    EXPECT_NEAR(mController->getParamNormalized(kFilterCutoff), 0.66, 1e-6);
    EXPECT_NEAR(mController->getParamNormalized(kVolume), 0.33, 1e-6);

    MidiAssignmentConfig scratch("Scratch");
    store->SetMidiConfig("Scratch", scratch);
    // Scratch is added and then deleted, which leaves the names as they were.
    store->DeleteMidiConfig("Scratch");
    store->SetCurrentMidiConfig("Copy");
    // After terminate, the next started controller reads back both names, Copy as the current one,
    // and Copy's assignment.
    ASSERT_EQ(mController->terminate(), kResultOk);

    BaseController* next = Started();
    EXPECT_EQ(next->GetMidiConfigNames(), (std::vector<std::string>{"Default", "Copy"}));
    EXPECT_EQ(next->GetCurrentMidiConfigName(), "Copy");
    EXPECT_EQ(next->GetParamIdAssignedTo(74, 0), static_cast<int32_t>(kVolume));
}
}
