// The edit controller's life: initialize with the demo contents, terminate, messages and the editor view.

#include "tests/wrapperlib/VST3/Controller/ControllerTestSupport.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/source/fstring.h"
#include "log/Resources.h"
#include "pluginterfaces/base/ustring.h"
#include "wrapperlib/src/Params/InternalParam.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"
#include "wrapperlib/src/VST3/Controller/ControllerGui.h"

using namespace ControllerTest;
using Velmaro::WrapperLib::ParameterDescriptors;

namespace
{
// Fixture for the controller's life cycle; Started() gives an initialised controller with the
// recording handler, and SetUp clears the working folder, the user presets and the user MIDI file
// before each test.
class ControllerLifeTest : public ControllerFixture
{
};

// Converts a UTF-16 SDK string to UTF-8 through String::text8, so unit names and parameter titles
// can be compared with std::string values.
std::string Utf8(const Vst::TChar* text)
{
    return std::string(String(text).text8());
}

TEST_F(ControllerLifeTest, InitializeBuildsEverythingInOrder)
{
    ConfigureLog({{"description", "notice"}});
    BaseController* controller = Started();

    // The root unit.
    ASSERT_EQ(controller->getUnitCount(), 1);
    // Value-initialised so the fields the controller does not write stay zero instead of holding
    // garbage.
    Vst::UnitInfo unit{};
    ASSERT_EQ(controller->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.id, Vst::kRootUnitId);
    EXPECT_EQ(unit.parentUnitId, Vst::kNoParentUnitId);
    EXPECT_EQ(unit.programListId, Vst::kNoProgramListId);
    EXPECT_EQ(Utf8(unit.name), "Root");

    // Host-visible parameters: the contents file's 22, then the 2048 MIDI CC helpers.
    ASSERT_EQ(controller->getParameterCount(), 22 + 2048);
    // One row per checked parameter; steps and defaultValue are compared directly, while titles,
    // units and flags are checked against the descriptor table.
    struct Expected
    {
        uint32_t id;
        const char* title;
        const char* units;
        int32 steps;
        double defaultValue;
    };
    // With 3 steps a parameter has the normalised values 0, 1/3, 2/3 and 1, so a default of 1/3 is
    // the second choice. Polyphony's 15 steps with default 1.0 is its last choice.
    const Expected expected[] = {
        {0, "Osc1_Wave", "", 3, 1.0 / 3.0}, {1, "Osc1_Coarse", "semitones", 0, 0.5}, {14, "Volume", "%", 0, 0.7},
        {17, "Polyphony", "", 15, 1.0},     {19, "VST3_PitchBend", "", 0, 0.5},
    };
    // The process-wide descriptor table built from the contents file; the names, units and flags
    // the host sees must match it entry for entry.
    const auto& descriptors = ParameterDescriptors::GetInstance()->mVstParamDescriptors;
    for (const Expected& e : expected)
    {
        Vst::ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(static_cast<int32>(e.id), info), kResultOk);
        EXPECT_EQ(info.id, e.id);
        // e.title is only a label for the failure message; the expected text comes from the
        // descriptor at the same id.
        EXPECT_EQ(Utf8(info.title), descriptors[e.id].mName) << e.title;
        EXPECT_EQ(Utf8(info.units), descriptors[e.id].mUnitName) << e.title;
        EXPECT_EQ(info.stepCount, e.steps) << e.title;
        EXPECT_NEAR(info.defaultNormalizedValue, e.defaultValue, 1e-6) << e.title;
        EXPECT_EQ(info.flags, descriptors[e.id].mVstFlags) << e.title;
    }
    Vst::ParameterInfo helper{};
    // kFirstHelper is 22, the first id after the contents file's parameters, so this is the first
    // MIDI CC helper.
    ASSERT_EQ(controller->getParameterInfo(static_cast<int32>(kFirstHelper), helper), kResultOk);
    // The helpers are host-visible but must not be automatable.
    EXPECT_EQ(helper.flags & Vst::ParameterInfo::kCanAutomate, 0);

    // Internal parameters, with the MIDI assignment marker reset.
    EXPECT_EQ(controller->GetInternalParameter(Ids::kParamIdMidiChannel)->GetItems().size(), 17u);
    // FloatOf returns -100 for a non-float value, so -1.0 proves the marker holds a float reset to
    // -1.
    EXPECT_EQ(FloatOf(controller->GetParamInterface(Ids::kParamIdMidiAssignmentChanged).GetValue()), -1.0f);
    EXPECT_EQ(controller->GetInternalParameter(kNoteTuning)->GetValue().GetDataSize(), 512u);

    // Resources, working folder, preset store, MIDI configurations, default preset.
    EXPECT_EQ(Velmaro::Resources::GetInstance()->GetResourcesFolder(), L().mResources);
    EXPECT_TRUE(WasLogged("Set Resources Folder to : " + L().mResources));
    EXPECT_TRUE(std::filesystem::is_directory(L().mTmp));
    EXPECT_FALSE(std::filesystem::exists(L().mFormerTmp));
    ASSERT_NE(controller->GetPresetManager(), nullptr);
    EXPECT_EQ(controller->GetPresetManager()->mPresetFolder, L().mPresets);
    EXPECT_EQ(controller->GetMidiConfigNames(), std::vector<std::string>{"Default"});
    EXPECT_EQ(controller->GetCurrentMidiConfigName(), "Default");
    EXPECT_EQ(controller->GetPresetManager()->mCurrentPreset.mId.mPresetName, "Init");
    // The contents file gives Volume a default of 0.7, but the Init preset written by MakeLayout
    // stores 0.25, so this value shows the default preset was applied at initialize.
    EXPECT_FLOAT_EQ(static_cast<float>(controller->getParamNormalized(kVolume)), 0.25f);
    EXPECT_FLOAT_EQ(static_cast<float>(controller->getParamNormalized(kAmpSustain)), 0.5f);
    // Loading the default preset must not leave the preset marked as modified.
    EXPECT_FALSE(controller->GetPresetManager()->IsModified());

    // Nothing reached the host while the values were being set up.
    EXPECT_TRUE(mHandler->Edits().empty());
    EXPECT_TRUE(controller->IsInitialized());

    Vst::IMidiMapping* mapping = nullptr;
    // queryInterface adds a reference on success, so the pointer is released straight after the
    // check.
    ASSERT_EQ(controller->queryInterface(Vst::IMidiMapping::iid, reinterpret_cast<void**>(&mapping)), kResultOk);
    mapping->release();
}

TEST_F(ControllerLifeTest, UserMidiConfigurationsAreLoadedAfterTheFactoryOnesAndSavedAtTerminate)
{
    // A user file that names a "Default" with no assignments, plus a "Mine" mapping controller 1
    // on channel 2 to parameter 3, and makes "Mine" current.
    MidiTest::WriteFile(L().mUserMidi, "<rootnode><defaultmidiconfig name=\"Mine\"/>"
                                       "<midiconfig name=\"Default\"/>"
                                       "<midiconfig name=\"Mine\"><assignment controller=\"1\" channel=\"2\" "
                                       "paramid=\"3\"/></midiconfig></rootnode>");
    BaseController* controller = Started();
    EXPECT_EQ(controller->GetMidiConfigNames(), (std::vector<std::string>{"Default", "Mine"}));
    EXPECT_EQ(controller->GetCurrentMidiConfigName(), "Mine");
    // The user's "Default" replaced the factory one.
    EXPECT_FALSE(controller->GetMidiConfig("Default").IsAssigned(74, 0));

    // A change made before terminate must reach the saved file, which afterwards holds only
    // "Mine".
    controller->DeleteMidiConfig("Default");
    ASSERT_EQ(controller->terminate(), kResultOk);
    // A fresh manager reads back what terminate wrote, independent of any controller state.
    Velmaro::WrapperLib::MidiConfigManager saved;
    ASSERT_TRUE(saved.LoadMIDIConfigs(L().mUserMidi));
    EXPECT_EQ(saved.GetMidiConfigNames(), std::vector<std::string>{"Mine"});
    EXPECT_EQ(saved.GetCurrentMidiConfig().GetParamId(1, 2), 3);
}

TEST_F(ControllerLifeTest, WithoutUserCopyOnlyFactoryConfigurationsAndTerminateWritesTheCopy)
{
    BaseController* controller = Started();
    // With no user copy the factory "Default" is in force: controller 74 on channel 0 drives
    // parameter 8.
    EXPECT_EQ(controller->GetMidiConfig("Default").GetParamId(74, 0), static_cast<int32_t>(kFilterCutoff));
    EXPECT_FALSE(std::filesystem::exists(L().mUserMidi));
    ASSERT_EQ(controller->terminate(), kResultOk);
    EXPECT_TRUE(std::filesystem::exists(L().mUserMidi));
    // Terminate undoes initialize: the controller reports itself uninitialised and drops its
    // preset manager.
    EXPECT_FALSE(controller->IsInitialized());
    EXPECT_EQ(controller->GetPresetManager(), nullptr);
}

// Identifies the file now at the path: a replaced file gets a new inode.
ino_t FileId(const std::string& inPath)
{
    // stat fills info only on success; on failure FileId returns 0, which callers treat as no
    // file.
    struct stat info;
    return ::stat(inPath.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Uses the file's inode to tell whether terminate replaced the file or left it alone.
TEST_F(ControllerLifeTest, TheUserCopyIsWrittenOnlyWhenItsContentChanged)
{
    // No user copy exists yet, so this terminate writes the first one.
    ASSERT_EQ(Started()->terminate(), kResultOk);
    const ino_t first = FileId(L().mUserMidi);
    ASSERT_NE(first, 0u);
    const std::string written = MidiTest::ReadFile(L().mUserMidi);

    // Opened and closed again, or changed back to what it was: the file is left alone.
    ASSERT_EQ(Started()->terminate(), kResultOk);
    BaseController* same = Started();
    // Storing a configuration equal to the one held counts as no change, so the following
    // terminate must not rewrite the file.
    ASSERT_TRUE(same->SetMidiConfig("Default", same->GetMidiConfig("Default")));
    ASSERT_EQ(same->terminate(), kResultOk);
    EXPECT_EQ(FileId(L().mUserMidi), first);

    // Two instances: the one that changed something is kept, the untouched one writes nothing over it.
    BaseController* changing = Started();
    BaseController* untouched = Started();
    Velmaro::WrapperLib::MidiAssignmentConfig mine("Mine");
    ASSERT_TRUE(changing->SetMidiConfig("Mine", mine));
    ASSERT_EQ(changing->terminate(), kResultOk);
    const ino_t changed = FileId(L().mUserMidi);
    EXPECT_NE(changed, first);
    ASSERT_EQ(untouched->terminate(), kResultOk);
    EXPECT_EQ(FileId(L().mUserMidi), changed);
    Velmaro::WrapperLib::MidiConfigManager saved;
    ASSERT_TRUE(saved.LoadMIDIConfigs(L().mUserMidi));
    EXPECT_EQ(saved.GetMidiConfigNames(), (std::vector<std::string>{"Default", "Mine"}));
    // The written content differs from the first copy, because "Mine" was added.
    EXPECT_NE(MidiTest::ReadFile(L().mUserMidi), written);
}

TEST_F(ControllerLifeTest, WithoutAUserDataFolderTheControllerWorksAndKeepsNothing)
{
    // Error-level logging for this category lets WasLogged see the "no user data folder" message.
    ConfigureLog({{"description", "error"}});
    // A file where the working folder should be: the folder cannot be made.
    MidiTest::WriteFile(L().mTmp, "in the way");
    BaseController* controller = Started();
    EXPECT_TRUE(controller->IsInitialized());
    EXPECT_TRUE(WasLogged("no user data folder")) << Logged();
    EXPECT_EQ(controller->GetMidiConfigNames(), std::vector<std::string>{"Default"});
    controller->DeleteMidiConfig("Default");
    EXPECT_EQ(controller->terminate(), kResultOk);
    // Without a working folder terminate writes nothing, so the blocking file keeps its text even
    // though a configuration was deleted.
    EXPECT_EQ(MidiTest::ReadFile(L().mTmp), "in the way");
    EXPECT_FALSE(std::filesystem::exists(L().mFormerTmp));
    std::filesystem::remove(L().mTmp);
}

TEST_F(ControllerLifeTest, AUserCopyLeftInsideTheProductIsReadOnceAndThenKeptInTheUserDataFolder)
{
    // The working folder older versions kept inside the product root; a MIDI file left there is
    // migrated.
    const std::string former = L().mFormerTmp + "/plugin.prefmidi.xml";
    const std::string text = "<rootnode><defaultmidiconfig name=\"Mine\"/><midiconfig name=\"Mine\">"
                             "<assignment controller=\"1\" channel=\"2\" paramid=\"3\"/></midiconfig></rootnode>";
    MidiTest::WriteFile(former, text);
    BaseController* controller = Started();
    EXPECT_EQ(controller->GetCurrentMidiConfigName(), "Mine");
    ASSERT_EQ(controller->terminate(), kResultOk);

    Velmaro::WrapperLib::MidiConfigManager saved;
    ASSERT_TRUE(saved.LoadMIDIConfigs(L().mUserMidi));
    EXPECT_EQ(saved.GetCurrentMidiConfig().GetParamId(1, 2), 3);
    // The copy in the product folder is read but never rewritten; the saved result goes to the
    // user data folder.
    EXPECT_EQ(MidiTest::ReadFile(former), text); // the product's folder is never written

    // From now on the user data folder's copy is the one read.
    MidiTest::WriteFile(former, "<rootnode><defaultmidiconfig name=\"Default\"/></rootnode>");
    BaseController* again = Started();
    // "Mine" still being current proves the user data folder's copy is read and the old copy is
    // ignored.
    EXPECT_EQ(again->GetCurrentMidiConfigName(), "Mine");
}

TEST_F(ControllerLifeTest, ADamagedUserCopyIsKeptUntilTheUserChangesSomething)
{
    // Warning-level logging for "midi" captures the "could not be read" message.
    ConfigureLog({{"midi", "warning"}});
    // Cut off before the closing tags, so the XML cannot be parsed as a whole.
    const std::string damaged = "<rootnode><defaultmidiconfig name=\"Mine\"/><midiconfig name=\"Mine\">";
    MidiTest::WriteFile(L().mUserMidi, damaged);

    BaseController* first = Started();
    // A file that cannot be read at all contributes nothing: only the factory set is in force.
    EXPECT_EQ(first->GetMidiConfigNames(), std::vector<std::string>{"Default"});
    EXPECT_EQ(first->GetCurrentMidiConfigName(), "Default");
    EXPECT_TRUE(WasLogged("user midi configurations could not be read, factory set kept"));
    ASSERT_EQ(first->terminate(), kResultOk);
    // Without a change by the user, terminate leaves the damaged file byte for byte as it was.
    EXPECT_EQ(MidiTest::ReadFile(L().mUserMidi), damaged);

    BaseController* second = Started();
    // Choosing a configuration counts as a change here, so the following terminate replaces the
    // damaged file with one that loads.
    second->SetCurrentMidiConfig("Default");
    ASSERT_EQ(second->terminate(), kResultOk);
    Velmaro::WrapperLib::MidiConfigManager saved;
    EXPECT_TRUE(saved.LoadMIDIConfigs(L().mUserMidi));
}

TEST_F(ControllerLifeTest, BadEntriesOfTheUserCopyAreSkippedAloneAndTheFileIsLeftAsItIs)
{
    // Error-level logging for "midi" lets each skipped assignment be matched to its log line.
    ConfigureLog({{"midi", "error"}});
    // Ids the instrument has not: none at all, an internal parameter, the first MIDI CC helper.
    const struct
    {
        std::string attributes;
        const char* reason;
    } bad[] = {
        {R"(controller="abc" channel="0" paramid="4")", "controller is not an integer"},
        {R"(controller="5" channel="0" paramid="9999")", "no such parameter"},
        {R"(controller="6" channel="0" paramid=")" + std::to_string(static_cast<int32_t>(Ids::kParamIdMidiChannel)) +
             "\"",
         "no such parameter"},
        {R"(controller="8" channel="0" paramid=")" + std::to_string(kFirstHelper) + "\"", "no such parameter"},
    };
    // One valid assignment before the bad ones and one after, so the test proves skipping an entry
    // neither stops parsing nor drops its neighbours.
    std::string text = "<rootnode><defaultmidiconfig name=\"Mine\"/><midiconfig name=\"Mine\">"
                       "<assignment controller=\"1\" channel=\"2\" paramid=\"3\"/>";
    for (const auto& b : bad)
        text += "<assignment " + b.attributes + "/>";
    // Controller 9 on channel 1 maps to parameter 14, the Volume id of the contents file.
    text += "<assignment controller=\"9\" channel=\"1\" paramid=\"14\"/></midiconfig></rootnode>";
    MidiTest::WriteFile(L().mUserMidi, text);

    BaseController* controller = Started();
    EXPECT_EQ(controller->GetMidiConfigNames(), (std::vector<std::string>{"Default", "Mine"}));
    EXPECT_EQ(controller->GetCurrentMidiConfigName(), "Mine");
    const auto mine = controller->GetMidiConfig("Mine");
    EXPECT_EQ(mine.GetParamId(1, 2), 3);
    EXPECT_EQ(mine.GetParamId(9, 1), 14);
    // Controllers 5, 6 and 8 are the bad entries that carry a readable controller number; the
    // entry with controller "abc" has no number to look up.
    for (const int32_t skipped : {5, 6, 8})
        EXPECT_FALSE(mine.IsAssigned(skipped, 0)) << skipped;
    for (const auto& b : bad)
        EXPECT_TRUE(WasLogged(std::string("assignment skipped, ") + b.reason + " : <assignment " + b.attributes + "/>"))
            << b.attributes << "\n"
            << Logged();
    // Bad entries are skipped one by one; the file as a whole must not be reported as unreadable.
    EXPECT_FALSE(WasLogged("could not be read")) << Logged();

    ASSERT_EQ(controller->terminate(), kResultOk);
    // Skipped entries are no change by the user, so terminate leaves the file with the bad entries
    // still in it.
    EXPECT_EQ(MidiTest::ReadFile(L().mUserMidi), text);
}

TEST_F(ControllerLifeTest, TheGuiLayerStartsWithTheFirstViewAndStopsWithTheLastController)
{
    using Velmaro::WrapperLib::ControllerGui::GetGuiOwnerCount;
    using Velmaro::WrapperLib::ControllerGui::IsGuiLayerRunning;
    ConfigureLog({{"gui", "error"}});
    // Each view is a FakeView over the asking controller, so no real editor is needed.
    BaseController::SetViewFactory(
        [](BaseController& c, const ViewRect&, const std::string&) -> Velmaro::WrapperLib::IControllerView* {
            return new FakeView(&c);
        });
    // Controllers as a host scan uses them, then as one with an editor, in turn. The layer starts only
    // for a view and stops with the last controller, whichever one asked for it.
    enum Step
    {
        kStartFirst,
        kStartSecond,
        kViewOfFirst,
        kViewOfSecond,
        kTerminateFirst,
        kTerminateSecond
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<bool> runningAfter;
    };
    // runningAfter holds the expected layer state after each step. In the third case the layer
    // starts with the second controller's view, survives the second's terminate because the first
    // still owns it, and stops only when the first terminates.
    const Case cases[] = {
        {"scan of two", {kStartFirst, kStartSecond, kTerminateFirst, kTerminateSecond}, {false, false, false, false}},
        {"view, then its controller goes first",
         {kStartFirst, kStartSecond, kViewOfFirst, kTerminateFirst, kTerminateSecond},
         {false, false, true, true, false}},
        {"view of the second, second goes first",
         {kStartFirst, kStartSecond, kViewOfSecond, kViewOfFirst, kTerminateSecond, kTerminateFirst},
         {false, false, true, true, true, false}},
        {"a new controller after the layer stopped",
         {kStartFirst, kViewOfFirst, kTerminateFirst, kStartSecond, kTerminateSecond},
         {false, true, false, false, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty log so the start and stop messages are checked per case.
        ClearLog();
        BaseController* first = nullptr;
        BaseController* second = nullptr;
        // The views are held here like a host would; they are released when the vector leaves
        // scope at the end of each case.
        std::vector<IPtr<IPlugView>> views;
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            switch (c.steps[i])
            {
            case kStartFirst:
                first = Started();
                break;
            case kStartSecond:
                second = Started();
                break;
            case kViewOfFirst:
                views.push_back(owned(first->createView(Vst::ViewType::kEditor)));
                break;
            case kViewOfSecond:
                views.push_back(owned(second->createView(Vst::ViewType::kEditor)));
                break;
            case kTerminateFirst:
                EXPECT_EQ(first->terminate(), kResultOk);
                break;
            case kTerminateSecond:
                EXPECT_EQ(second->terminate(), kResultOk);
                break;
            }
            // Once a view was asked for, the last one must have been built.
            if (!views.empty())
            {
                EXPECT_NE(views.back(), nullptr);
            }
            EXPECT_EQ(IsGuiLayerRunning(), c.runningAfter[i]) << "after step " << i;
        }
        // Every case terminates all its controllers, so no owner of the layer may remain.
        EXPECT_EQ(GetGuiOwnerCount(), 0);
        const bool started = std::find(c.runningAfter.begin(), c.runningAfter.end(), true) != c.runningAfter.end();
        // Both log lines must appear exactly when the layer ran at some step, and never in a pure
        // scan.
        EXPECT_EQ(WasLogged("JUCE INITIALIZE GUI"), started);
        EXPECT_EQ(WasLogged("JUCE SHUTDOWN GUI 0 instance"), started);
    }
}

TEST_F(ControllerLifeTest, AViewIsRefusedToAControllerThatOwnsNoGuiLayer)
{
    ConfigureLog({{"gui", "error"}});
    // Static so the lambda can reach it without a capture; it counts how often the factory is
    // called.
    static int built = 0;
    BaseController::SetViewFactory(
        [](BaseController& c, const ViewRect&, const std::string&) -> Velmaro::WrapperLib::IControllerView* {
            ++built;
            return new FakeView(&c);
        });
    BaseController* controller = Started();
    ASSERT_EQ(controller->terminate(), kResultOk);
    // A view after terminate would start a layer nobody stops again.
    EXPECT_EQ(controller->createView(Vst::ViewType::kEditor), nullptr);
    // The controller refuses before calling the factory at all.
    EXPECT_EQ(built, 0);
    EXPECT_FALSE(Velmaro::WrapperLib::ControllerGui::IsGuiLayerRunning());
    EXPECT_TRUE(WasLogged("gui not loaded"));
}

TEST_F(ControllerLifeTest, AControllerDestroyedWithoutTerminateLetsTheGuiLayerGo)
{
    {
        // Built directly instead of through NewController, so the fixture's TearDown never
        // terminates it.
        IPtr<BaseController> controller = owned(new BaseController(L().mContents, L().mSkin));
        EXPECT_EQ(controller->initialize(mHostApp.get()), kResultOk);
        // The SDK base refuses a second initialize, after the GUI layer was taken a second time.
        EXPECT_EQ(controller->initialize(mHostApp.get()), kResultFalse);
        // Each initialize takes the GUI layer once, the refused one included, so two owners are
        // counted.
        EXPECT_EQ(Velmaro::WrapperLib::ControllerGui::GetGuiOwnerCount(), 2);
    }
    // Leaving the scope releases the last reference; destroying the controller must give back both
    // holds on the layer.
    EXPECT_EQ(Velmaro::WrapperLib::ControllerGui::GetGuiOwnerCount(), 0);
}

TEST_F(ControllerLifeTest, ASecondInitializeAfterTerminateBuildsAgain)
{
    BaseController* controller = Started();
    ASSERT_EQ(controller->terminate(), kResultOk);
    ASSERT_EQ(controller->initialize(mHostApp.get()), kResultOk);
    EXPECT_NE(controller->GetPresetManager(), nullptr);
    // Internal parameters are built again after terminate dropped them.
    EXPECT_NE(controller->GetInternalParameter(Ids::kParamIdMidiAssign), nullptr);
    EXPECT_EQ(controller->getUnitCount(), 1);
}

TEST_F(ControllerLifeTest, NotifyAppliesProcessorValuesAndRefusesWhatItCannotRead)
{
    // Error-level logging for "message" captures both refusal messages.
    ConfigureLog({{"message", "error"}});
    BaseController* controller = Started();
    IPtr<RecordingPeer> peer = owned(new RecordingPeer());
    ASSERT_EQ(controller->connect(peer), kResultOk);
    RecordingListener listener;
    // The listener must hear values that arrive from the processor through notify.
    controller->RegisterListener(kActiveVoices, &listener);

    // A null message is refused with an error log instead of being read.
    EXPECT_EQ(controller->notify(nullptr), kResultFalse);
    EXPECT_TRUE(WasLogged("input message ptr is null"));

    IPtr<Vst::IMessage> message = owned(new Vst::HostMessage());
    IPtr<Vst::IAttributeList> staging = owned(new Vst::HostAttributeList());
    const float voices = 3.0f;
    // Builds the message exactly as the processor does: the parameter id plus the 4 bytes of a
    // float.
    ASSERT_TRUE(Velmaro::WrapperLib::WriteVst3Message(kActiveVoices, &voices, 4, message, staging));
    // addRef returns the new count, so subtracting one gives the count before the call; the
    // release restores it.
    const uint32 refsBefore = message->addRef() - 1;
    message->release();
    EXPECT_EQ(controller->notify(message), kResultOk);
    // The receiver never releases the sender's reference.
    EXPECT_EQ(message->addRef() - 1, refsBefore);
    message->release();

    ASSERT_EQ(listener.HeardList().size(), 1u);
    EXPECT_EQ(FloatOf(listener.HeardList()[0].value), 3.0f);
    // The listener gets the value with token 2.
    EXPECT_EQ(listener.HeardList()[0].token, 2);
    // A value that came from the processor is neither sent back to the peer nor reported to the
    // host as an edit.
    EXPECT_TRUE(peer->Messages().empty());
    EXPECT_TRUE(mHandler->Edits().empty());

    IPtr<Vst::IMessage> foreign = owned(new Vst::HostMessage());
    // A message id the controller does not know is refused and logged.
    foreign->setMessageID("SomethingElse");
    ClearLog();
    EXPECT_EQ(controller->notify(foreign), kResultFalse);
    EXPECT_TRUE(WasLogged("could not convert message"));

    // Unregistered before the listener goes out of scope, so the controller keeps no pointer to
    // it.
    controller->UnregisterListener(kActiveVoices, &listener);
    controller->disconnect(peer);
}

TEST_F(ControllerLifeTest, CreateViewWithoutAViewAnswersNullAndTriesAgainNextTime)
{
    ConfigureLog({{"gui", "error"}, {"internal", "error"}});
    BaseController* controller = Started();
    // With no factory set (TearDown resets it to null), createView answers null and logs.
    EXPECT_EQ(controller->createView(Vst::ViewType::kEditor), nullptr);
    EXPECT_TRUE(WasLogged("gui not loaded"));

    BaseController::SetViewFactory(
        [](BaseController&, const ViewRect&, const std::string&) -> Velmaro::WrapperLib::IControllerView* {
            // An exception from the factory is caught and logged, and createView answers null as
            // if no view were built.
            throw std::runtime_error("skin broken");
        });
    ClearLog();
    EXPECT_EQ(controller->createView(Vst::ViewType::kEditor), nullptr);
    EXPECT_TRUE(WasLogged("exception catched when creating view :skin broken"));
    EXPECT_TRUE(WasLogged("gui not loaded"));

    // Statics let the captureless factory report the rectangle and skin path it was given.
    static ViewRect seen;
    static std::string seenSkin;
    BaseController::SetViewFactory(
        [](BaseController& c, const ViewRect& rect, const std::string& skin) -> Velmaro::WrapperLib::IControllerView* {
            seen = rect;
            seenSkin = skin;
            return new FakeView(&c);
        });
    IPtr<IPlugView> view = owned(controller->createView(Vst::ViewType::kEditor));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(seen.right, 600);
    EXPECT_EQ(seen.bottom, 300);
    // The factory gets the skin path the controller was constructed with.
    EXPECT_EQ(seenSkin, L().mSkin);
    view = nullptr; // the host lets go: the view tells the controller
    EXPECT_EQ(controller->terminate(), kResultOk);
}

TEST_F(ControllerLifeTest, EveryViewStillOpenIsDetachedAtTerminate)
{
    // Static so the factory can store every view it builds; cleared first because statics outlive
    // the test.
    static std::vector<FakeView*> made;
    made.clear();
    BaseController::SetViewFactory(
        [](BaseController& c, const ViewRect&, const std::string&) -> Velmaro::WrapperLib::IControllerView* {
            made.push_back(new FakeView(&c));
            return made.back();
        });
    BaseController* controller = Started();
    IPtr<IPlugView> first = owned(controller->createView(Vst::ViewType::kEditor));
    IPtr<IPlugView> second = owned(controller->createView(Vst::ViewType::kEditor));
    IPtr<IPlugView> third = owned(controller->createView(Vst::ViewType::kEditor));
    ASSERT_EQ(made.size(), 3u);
    // Releasing the host's reference unregisters the view, so terminate must not detach it.
    second = nullptr; // closed before terminate: nothing left to detach

    ASSERT_EQ(controller->terminate(), kResultOk);
    // The views still open are each detached exactly once at terminate.
    EXPECT_EQ(made[0]->mDetached, 1);
    EXPECT_EQ(made[2]->mDetached, 1);
    // The host's references are released only after terminate, as a host holding open views would.
    first = nullptr;
    third = nullptr;
}

TEST_F(ControllerLifeTest, TheViewIsForgottenOnlyForItselfAndDetachedAtTerminate)
{
    ConfigureLog({{"gui", "warning"}});
    // Always points to the last view the factory built.
    static FakeView* made = nullptr;
    BaseController::SetViewFactory(
        [](BaseController& c, const ViewRect&, const std::string&) -> Velmaro::WrapperLib::IControllerView* {
            return made = new FakeView(&c);
        });
    BaseController* controller = Started();

    IPtr<IPlugView> first = owned(controller->createView(Vst::ViewType::kEditor));
    FakeView* firstView = made;
    IPtr<IPlugView> second = owned(controller->createView(Vst::ViewType::kEditor));
    FakeView* secondView = made;

    // The older view goes away: the current one stays registered.
    first = nullptr;
    // The older view is unregistered alone; the controller logs that it is not the current one and
    // keeps the newer view.
    EXPECT_TRUE(WasLogged("destroyed view is not the current one"));
    controller->openAboutBox(false);
    controller->openAboutBox(true);
    // The two calls together reach the current view exactly once.
    EXPECT_EQ(secondView->mAbout, 1);
    controller->ShowMidiAssignDialog(5, nullptr);
    controller->HideMidiAssignDialog();
    controller->ViewNotification2(7, nullptr);
    EXPECT_EQ(secondView->mDialogShown, std::vector<uint32_t>{5});
    EXPECT_EQ(secondView->mDialogHidden, 1);
    // ViewNotification2 is forwarded as-is, and FakeView adds 1000 to the id: 7 becomes 1007.
    EXPECT_EQ(secondView->mNotified, std::vector<uint32_t>{1007});
    (void)firstView;

    // The host still holds the view at terminate: it is detached, never released by the controller.
    ASSERT_EQ(controller->terminate(), kResultOk);
    // The controller detaches the view it still holds instead of releasing it; the host's
    // reference stays valid.
    EXPECT_EQ(secondView->mDetached, 1);
    controller->openAboutBox(false);
    // After terminate no view is registered, so the call reaches none and the count stays at 1.
    EXPECT_EQ(secondView->mAbout, 1);
    second = nullptr;

    // A null view while one is registered clears it with a warning.
    ASSERT_EQ(controller->initialize(mHostApp.get()), kResultOk);
    IPtr<IPlugView> third = owned(controller->createView(Vst::ViewType::kEditor));
    ClearLog();
    controller->editorDestroyed(nullptr);
    // The controller clears its registered view even though the pointer passed in is null.
    EXPECT_TRUE(WasLogged("mPlugView != null but inView == null -> we delete mPlugView anyway"));
    controller->openAboutBox(false);
    // No view is registered any more, so the newest view's count stays at 0.
    EXPECT_EQ(made->mAbout, 0);
    // The controller no longer holds this view and will not detach it, so the test makes the view
    // drop its controller reference itself.
    made->DetachController();
    third = nullptr;
}
}
