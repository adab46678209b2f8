// The VST3 host on the fake_vst3 test module: the class and factory answers, parameters, MIDI and changes
// reaching processor and controller, the state record through a plug-in, and the editor with its frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Tessel/src/vst3/CFakeHostVST3.h"
#include "Tessel/src/vst3/CPlugFrame.h"
#include "Tessel/src/vst3/CVST3Loader.h"
#include "tests/Tessel/fake_vst3/FakeVst3Journal.h"
#include "tests/Tessel/support/AaxTestHost.h"
#include "tests/Tessel/support/FakeModuleHostTest.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WaitUntil.h"

using namespace AaxTest;

namespace
{
// Reads the bundle path from the named environment variable.
std::string Bundle(const char* variable)
{
    return lumbra_test::EnvPath(variable);
}

class VST3Host : public FakeModuleHostTest<CFakeHostVST3, FakeVst3::FakeVst3Module>
{
protected:
    // Hands the base fixture the module file of the main fake bundle. Other bundles are loaded
    // through MakeHost or a local probe.
    VST3Host() : FakeModuleHostTest(FakeVst3::ModuleFile(Bundle("LUMBRA_FAKE_VST3_BUNDLE"))) {}

    void SetUp() override
    {
        FakeModuleHostTest::SetUp();
        // Enables the fakehost, process, gui and midi log categories at debug level and bundle at
        // info level, so that WasLogged can see their lines.
        ConfigureLogText("fakehost debug\nbundle info\nprocess debug\ngui debug\nmidi debug\n");
    }

    // Replaces any host already made. With start false the host is only constructed; otherwise
    // Init runs, then SetupProcessing.
    CFakeHostVST3& MakeHost(const std::string& bundle, bool start = true)
    {
        host = std::make_unique<CFakeHostVST3>(&owner, bundle);
        if (start)
        {
            host->Init();
            host->SetupProcessing();
        }
        return *host;
    }

    // The points the processor received in its process calls, as "<id>:<offset>:<value>".
    std::vector<std::string> ProcessedPoints() const
    {
        std::vector<std::string> points;
        for (const auto& line : knobs.Calls("Processor::process"))
        {
            // Scans each process line for every "pc=" and takes the text up to the next space or
            // the end of the line. For example, "pc=2:10:1 pc=5:20:0.5" gives "2:10:1" and
            // "5:20:0.5". Stepping past the three characters keeps the scan from finding the same
            // match again.
            size_t at = 0;
            while ((at = line.details.find("pc=", at)) != std::string::npos)
            {
                const size_t end = line.details.find(' ', at);
                points.push_back(line.details.substr(at + 3, end == std::string::npos ? end : end - at - 3));
                at += 3;
            }
        }
        return points;
    }
};

TEST_F(VST3Host, FactoryAnswersPerModule)
{
    struct Case
    {
        const char* variable;
        std::string vendor;
        std::string version;
        bool factory2;
    };
    // Each variable names a fake module with a different factory. One is full. One lacks
    // IPluginFactory2, so its version reads empty. One has a vendor that fills its whole field.
    const Case cases[] = {
        {"LUMBRA_FAKE_VST3_BUNDLE", FakeVst3::kVendor, FakeVst3::kClassVersion, true},
        {"LUMBRA_FAKE_VST3_NOFACTORY2_BUNDLE", FakeVst3::kVendor, "", false},
        // All 64 bytes of the field, with no terminating zero in it.
        {"LUMBRA_FAKE_VST3_VENDOR_BUNDLE", FakeVst3::kLongVendor, FakeVst3::kClassVersion, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.variable);
        ClearLog();
        // The probe is constructed without Init, which is enough for the factory, class and vendor
        // answers.
        CFakeHostVST3 probe(&owner, Bundle(c.variable));
        ASSERT_NE(probe.GetFactory(), nullptr);
        // The audio module class comes second in the factory.
        EXPECT_STREQ(probe.GetClassInfo().category, "Audio Module Class");
        EXPECT_STREQ(probe.GetClassInfo().name, FakeVst3::kProcessorName);
        EXPECT_EQ(probe.GetVendorString(), c.vendor);
        EXPECT_EQ(probe.GetVendorString().size(), c.vendor.size());
        EXPECT_EQ(probe.GetVendorVersion(), c.version);
        // The unique ID reads 0 for each of these modules.
        EXPECT_EQ(probe.GetUniqueID(), 0);
        EXPECT_EQ(WasLogged("VST3 cast to IPluginFactory2 failed..."), !c.factory2);
        EXPECT_TRUE(WasLogged("Loaded."));
        // Nothing started before Init.
        EXPECT_EQ(probe.GetParameterCount(), -1);
    }
}

TEST_F(VST3Host, WithoutModuleAnswersNothing)
{
    // Init and SetupProcessing still run on a path that does not exist. The calls below only show
    // that each one returns without a module.
    CFakeHostVST3& noModule = MakeHost("/nonexistent/missing.vst3");
    EXPECT_EQ(noModule.GetFactory(), nullptr);
    EXPECT_TRUE(WasLogged("Library not found - Path = /nonexistent/missing.vst3"));
    EXPECT_TRUE(WasLogged("Invalid Module /nonexistent/missing.vst3"));
    EXPECT_EQ(noModule.GetVendorString(), "");
    EXPECT_EQ(noModule.GetVendorVersion(), "");
    EXPECT_EQ(noModule.GetParameterCount(), -1);
    uint32_t size = 0;
    noModule.GetState(size, nullptr);
    // A size query with a null buffer reports 60 bytes even with no module loaded.
    EXPECT_EQ(size, 60u);
    Block block(64);
    block.FillOutputs(0.5f);
    noModule.Process(&block.context);
    noModule.OpenEditor(nullptr);
}

TEST_F(VST3Host, ParametersTellDefaultsAndVisibility)
{
    MakeHost(Bundle("LUMBRA_FAKE_VST3_BUNDLE"));
    ASSERT_EQ(host->GetParameterCount(), FakeVst3::kParameterCount);
    struct Case
    {
        int32_t index;
        bool visible;
    };
    const Case cases[] = {{FakeVst3::kGain, true},
                          {FakeVst3::kVolume, true},
                          {FakeVst3::kProgram, true},
                          {FakeVst3::kReadOnly, false},
                          {FakeVst3::kHidden, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        std::string name;
        float value = -2.f;
        EXPECT_EQ(host->GetParameterInfo(c.index, name, value), c.visible);
        // The value equals the default even for parameters reported as not visible.
        EXPECT_FLOAT_EQ(value, static_cast<float>(FakeVst3::kParameterDefaults[c.index]));
        EXPECT_FALSE(name.empty());
    }
    std::string name = "x";
    float value = 0.f;
    // An index one past the end fails, and it resets the name to empty and the value to -1.
    EXPECT_FALSE(host->GetParameterInfo(FakeVst3::kParameterCount, name, value));
    EXPECT_EQ(name, "");
    EXPECT_EQ(value, -1.f);
}

// MIDI changes reach the processor in the block at the packet's offset and the controller only at the next
// timer tick; notes arrive as events; the AAX side's changes take the same ways.
TEST_F(VST3Host, MidiAndChangesReachProcessorThenController)
{
    MakeHost(Bundle("LUMBRA_FAKE_VST3_BUNDLE"));
    Block block(256);
    // The block holds four packets: a note on at offset 3 marked immediate, controller 7 at full
    // value at 10, program change 5 at 20, and controller 1 at 30. Controller 1 has no mapping,
    // which is why "Param not define" is logged.
    block.midiIn.packets = {Packet(3, {0x90, 60, 127, 0}, true), Packet(10, {0xB0, 7, 127, 0}),
                            Packet(20, {0xC0, 5, 0, 0}), Packet(30, {0xB0, 1, 64, 0})};
    host->AddInputChangeForProcessing(FakeVst3::kGain, 0.25);
    knobs.Clear();
    host->Process(&block.context);

    const auto process = knobs.Calls("Processor::process");
    ASSERT_EQ(process.size(), 1u);
    EXPECT_NE(process[0].details.find("ev=noteOn:0:60:1:3:1:-1"), std::string::npos) << process[0].details;
    std::vector<std::string> points = ProcessedPoints();
    // Sorted so the check does not depend on the order the queues are read in. The gain change
    // queued from the AAX side lands at offset 0.
    std::sort(points.begin(), points.end());
    const std::vector<std::string> expected = {"0:0:0.25", "2:10:1", "5:20:0.5"};
    EXPECT_EQ(points, expected);
    EXPECT_TRUE(WasLogged("CHandleMidi::PushInputMidiEvents Param not define"));
    // Nothing reached the controller from the audio thread.
    EXPECT_TRUE(knobs.Calls("Controller::setParamNormalized").empty());
    EXPECT_DOUBLE_EQ(knobs.ParameterValue(FakeVst3::kVolume), FakeVst3::kParameterDefaults[FakeVst3::kVolume]);

    // Controller values change only on the timer tick. Volume takes controller 7's 1.0, program
    // takes 0.5 and gain takes 0.25.
    host->GetLoader()->TickTimer();
    EXPECT_DOUBLE_EQ(knobs.ParameterValue(FakeVst3::kVolume), 1.0);
    EXPECT_DOUBLE_EQ(knobs.ParameterValue(FakeVst3::kProgram), 0.5);
    EXPECT_DOUBLE_EQ(knobs.ParameterValue(FakeVst3::kGain), 0.25);

    // The process context carries the transport.
    block.midiIn.packets.clear();
    block.transport.tempo = 90.0;
    block.transport.meter = {3, 8};
    // Two times 960000 ticks is reported below as a musical position of 2.
    block.transport.ticks = 2 * 960000;
    block.transport.sample = 4800;
    block.transport.playing = true;
    // A new rate reaches the plug-in only through the process context, and says so.
    block.rate = 44100.f;
    knobs.Clear();
    host->Process(&block.context);
    const auto next = knobs.Calls("Processor::process");
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].Value("ctx"), std::to_string(0x2602));
    EXPECT_EQ(next[0].Value("tempo"), "90");
    EXPECT_EQ(next[0].Value("sig"), "3/8");
    EXPECT_EQ(next[0].Value("music"), "2");
    EXPECT_EQ(next[0].Value("time"), "4800");
    EXPECT_EQ(next[0].Value("rate"), "44100");
    EXPECT_TRUE(WasLogged("Sample rate changed from 48000 to 44100"));
}

TEST_F(VST3Host, NotesDroppedWithoutEventInput)
{
    // Opens a second handle on the same module to read its journal. Reset clears what came before,
    // and then the host loads the module.
    FakeVst3::FakeVst3Module noEvents(FakeVst3::ModuleFile(Bundle("LUMBRA_FAKE_VST3_NOEVENTS_BUNDLE")));
    ASSERT_TRUE(noEvents.IsOpen());
    noEvents.Reset();
    MakeHost(Bundle("LUMBRA_FAKE_VST3_NOEVENTS_BUNDLE"));
    Block block(256);
    block.midiIn.packets = {Packet(0, {0x90, 60, 100, 0}), Packet(5, {0xB0, 7, 0, 0})};
    host->Process(&block.context);
    const auto process = noEvents.Calls("Processor::process");
    ASSERT_EQ(process.size(), 1u);
    // The note is dropped, but controller 7 with value 0 still reaches the processor at offset 5.
    EXPECT_EQ(process[0].Value("events"), "0");
    EXPECT_NE(process[0].details.find("pc=2:5:0"), std::string::npos) << process[0].details;
}

TEST_F(VST3Host, StateRecordThroughThePlugin)
{
    MakeHost(Bundle("LUMBRA_FAKE_VST3_BUNDLE"));
    uint32_t size = 0;
    host->GetState(size, nullptr);
    ASSERT_EQ(size, 180u);
    // Filled with 0x55 so untouched bytes stand out. Only the first 128 bytes of the record are
    // written; the last 52 keep the fill.
    std::vector<char> record(size, '\x55');
    host->GetState(size, record.data());
    EXPECT_EQ(size, 180u);
    EXPECT_EQ(std::vector<char>(record.begin() + 128, record.end()), std::vector<char>(52, '\x55'));

    knobs.Clear();
    host->SetState(size, record.data());
    const auto component = knobs.Calls("Processor::setState");
    const auto toController = knobs.Calls("Controller::setComponentState");
    const auto controller = knobs.Calls("Controller::setState");
    ASSERT_EQ(component.size(), 1u);
    ASSERT_EQ(toController.size(), 1u);
    ASSERT_EQ(controller.size(), 1u);
    // The 100 component bytes go to both the processor and the controller, as the matching hash
    // shows. The controller's own state is 20 bytes.
    EXPECT_EQ(component[0].Value("bytes"), "100");
    EXPECT_EQ(toController[0].Value("hash"), component[0].Value("hash"));
    EXPECT_EQ(controller[0].Value("bytes"), "20");

    // A record claiming more than its size restores nothing at all.
    record[0] = static_cast<char>(0xF0);
    record[3] = static_cast<char>(0xFF);
    knobs.Clear();
    host->SetState(size, record.data());
    // The size check happens before any part is restored, so none of the three calls is made.
    EXPECT_TRUE(knobs.Calls("Processor::setState").empty());
    EXPECT_TRUE(knobs.Calls("Controller::setComponentState").empty());
    EXPECT_TRUE(knobs.Calls("Controller::setState").empty());
}

TEST_F(VST3Host, EditorOpensInX11WithRunLoopAndClosesInOrder)
{
    MakeHost(Bundle("LUMBRA_FAKE_VST3_BUNDLE"));
    // Any nonzero value serves as the native window here; a container made with 0 has none.
    FakeViewContainer container(0x5a17);
    knobs.Clear();
    host->OpenEditor(&container);
    ASSERT_NE(host->GetView(), nullptr);
    ASSERT_NE(host->GetFrame(), nullptr);
    const auto attached = knobs.Calls("View::attached");
    ASSERT_EQ(attached.size(), 1u);
    EXPECT_EQ(attached[0].Value("type"), "X11EmbedWindowID");
    EXPECT_EQ(knobs.Calls("View::runLoop").at(0).Value("found"), "1");
    // Opening the editor registers exactly one run-loop timer, and closing removes it.
    EXPECT_EQ(host->GetRunLoop()->TimerCount(), 1u);

    float width = 0;
    float height = 0;
    host->GetViewSize(width, height);
    EXPECT_EQ(width, static_cast<float>(FakeVst3::kDefaultViewWidth));
    EXPECT_EQ(height, static_cast<float>(FakeVst3::kDefaultViewHeight));

    // The plug-in's resize request passes through the frame to the container, which sees it once,
    // at 800 by 600.
    EXPECT_EQ(knobs.RequestViewResize(800, 600), 0);
    ASSERT_EQ(container.sizes.size(), 1u);
    EXPECT_EQ(container.sizes[0].horizontal, 800.f);
    EXPECT_EQ(container.sizes[0].vertical, 600.f);

    // The plug-in's editor timer runs from the GUI timer's idle calls, without waiting there.
    EXPECT_TRUE(lumbra_test::WaitUntil([&] {
        host->OnIdle();
        return knobs.ViewTimerTicks() >= 1;
    }));

    // Counted before closing, because the close frees one object, the view.
    const int live = knobs.LiveObjects();
    knobs.Clear();
    host->CloseEditor();
    EXPECT_EQ(host->GetView(), nullptr);
    EXPECT_EQ(host->GetFrame(), nullptr);
    std::vector<std::string> closing;
    // Keeps the View:: calls in the order they were made. rfind at position 0 works as a prefix
    // test.
    for (const auto& name : knobs.CallNames())
        if (name.rfind("View::", 0) == 0)
            closing.push_back(name);
    const std::vector<std::string> order = {"View::setFrame", "View::unregisterTimer", "View::removed",
                                            "View::destroyed"};
    EXPECT_EQ(closing, order);
    EXPECT_EQ(knobs.LiveObjects(), live - 1);
    EXPECT_EQ(host->GetRunLoop()->TimerCount(), 0u);

    // Reopened: a new view and a new frame; opened twice without a close, the view leaves its first frame.
    host->OpenEditor(&container);
    host->OpenEditor(&container);
    EXPECT_EQ(knobs.Calls("Controller::createView").size(), 1u);
    EXPECT_EQ(knobs.Calls("View::attached").size(), 2u);
    EXPECT_EQ(knobs.Calls("View::removed").size(), 2u);
    host->CloseEditor();
    EXPECT_EQ(knobs.LiveObjects(), live - 1);
    // Closing again with nothing open is allowed.
    host->CloseEditor();
}

TEST_F(VST3Host, EditorWithoutViewLogsAndStaysEmpty)
{
    MakeHost(Bundle("LUMBRA_FAKE_VST3_BUNDLE"));
    // Makes the controller's createView fail until SetFail(0) clears it.
    knobs.SetFail(FakeVst3::kFailCreateView);
    FakeViewContainer container(0x5a17);
    host->OpenEditor(&container);
    EXPECT_EQ(host->GetView(), nullptr);
    EXPECT_TRUE(WasLogged("Standard View not created by Controller"));
    knobs.SetFail(0);

    // A container without a native window attaches nothing.
    FakeViewContainer noWindow(0);
    host->OpenEditor(&noWindow);
    EXPECT_TRUE(knobs.Calls("View::attached").empty());
    EXPECT_EQ(host->GetFrame(), nullptr);
}
} // namespace
