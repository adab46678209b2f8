// The plug-in's editor in a Linux host: vst3_editor_host's host code opens it in a real X window (each test
// runs in a virtual X server of its own) on a private copy of the built bundle, and sees it only as a host
// does: through the VST3 calls, the run loop's descriptors, XTEST input and pixels read from the screen.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "platform/vst2/Vst2Types.h"
#include "tests/platform/vst3/editor_host/ControllerState.h"
#include "tests/platform/vst3/editor_host/EditorHost.h"
#include "tests/platform/vst3/editor_host/EditorHostFixture.h"
#include "tests/platform/vst3/editor_host/ScreenRobot.h"
#include "tests/support/ScreenShot.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WaitUntil.h"
#include "wrapperlib/src/VST3/Presets/PresetData.h"

// Xlib's switch that makes every display opened from then on synchronous.
extern "C" int _Xdebug; // NOLINT(bugprone-reserved-identifier,readability-identifier-naming)

using namespace lumbra_editor_host;
using Steinberg::Vst::kNoParamId;
using Steinberg::Vst::ParamID;

namespace
{
// Places in the demo skin (editor coordinates): the cutoff knob and its parameter, the volume knob, a point
// of the header picture.
constexpr int kCutoffX = 290;
constexpr int kCutoffY = 168;
constexpr int kKnobSize = 48;
constexpr int kCutoffCentreX = kCutoffX + kKnobSize / 2;
constexpr int kCutoffCentreY = kCutoffY + kKnobSize / 2;
// How long a test waits for something the editor must do on its next turns: only a hang reaches it, and a failing
// wait still reports within the 120 s each of these tests may take.
constexpr int kPatienceMs = 20000;
// How long a picture may keep moving before it is taken as it is.
constexpr int kSettleMs = 5000;

class EditorHostTest : public EditorHostFixture
{
protected:
    // Pumps until the pixels of the rectangle stop changing over a few turns.
    std::uint64_t Settled(EditorInstance& inEditor, int inX, int inY, int inWidth, int inHeight)
    {
        return mHost.SettledRegion(inEditor, inX, inY, inWidth, inHeight, kSettleMs);
    }

    std::uint64_t SettledKnob(EditorInstance& inEditor)
    {
        return Settled(inEditor, kCutoffX, kCutoffY, kKnobSize, kKnobSize);
    }

    // Pumps until the rectangle's pixels differ from `inBefore`; false when they never do.
    bool Changes(EditorInstance& inEditor, int inX, int inY, int inWidth, int inHeight, std::uint64_t inBefore,
                 int* outTurns = nullptr)
    {
        return mHost.RegionChanges(inEditor, inX, inY, inWidth, inHeight, inBefore, kPatienceMs, outTurns);
    }
};

// Editor pixels on a grid: how many differ from the parent window's colour, and how many colours they have.
struct GridLook
{
    int unpainted = 0;
    int colours = 0;
};

GridLook LookAt(const lumbra_test::ScreenShot& inShot, const EditorInstance& inEditor)
{
    GridLook look;
    std::vector<int> seen;
    for (int y = 4; y < inEditor.Height(); y += 16)
        for (int x = 4; x < inEditor.Width(); x += 16)
        {
            const lumbra_test::Rgb rgb = inShot.At(inEditor.ScreenX() + x, inEditor.ScreenY() + y);
            if (rgb.mRed == kParentColour.red && rgb.mGreen == kParentColour.green && rgb.mBlue == kParentColour.blue)
                ++look.unpainted;
            seen.push_back((rgb.mRed << 16) | (rgb.mGreen << 8) | rgb.mBlue);
        }
    std::sort(seen.begin(), seen.end());
    look.colours = static_cast<int>(std::unique(seen.begin(), seen.end()) - seen.begin());
    return look;
}

// One pixel of a picture file, read with ImageMagick; black when it cannot be read.
lumbra_test::Rgb PicturePixel(const std::string& inPath, int inX, int inY)
{
    const std::string command =
        "convert '" + inPath + "' -crop 1x1+" + std::to_string(inX) + "+" + std::to_string(inY) + " -depth 8 rgb:-";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    unsigned char bytes[3] = {0, 0, 0};
    const size_t read = std::fread(bytes, 1, 3, pipe);
    ::pclose(pipe);
    return read == 3 ? lumbra_test::Rgb{bytes[0], bytes[1], bytes[2]} : lumbra_test::Rgb{};
}

bool Near(const lumbra_test::Rgb& inSeen, const lumbra_test::Rgb& inExpected)
{
    return std::abs(inSeen.mRed - inExpected.mRed) <= 2 && std::abs(inSeen.mGreen - inExpected.mGreen) <= 2 &&
           std::abs(inSeen.mBlue - inExpected.mBlue) <= 2;
}
} // namespace

TEST_F(EditorHostTest, OpensTheDemoSkinInARealWindowAndLeavesNoDescriptorBehind)
{
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Width(), 960);
    EXPECT_EQ(editor->Height(), 640);
    // JUCE's descriptors (its X connection and its message queue at least) are watched by the host.
    EXPECT_GE(mHost.Loop().HandlerCount(), 2u);
    Settled(*editor, 0, 0, editor->Width(), editor->Height());

    // An independent picture of the screen: the skin covers the whole window, in many colours.
    lumbra_test::ScreenShot shot;
    ASSERT_TRUE(shot.Take()) << shot.Error();
    const GridLook look = LookAt(shot, *editor);
    EXPECT_EQ(look.unpainted, 0);
    EXPECT_GT(look.colours, 40);
    // Where the demo skin shows only its pictures: the header, the filter panel under its knobs and the
    // frame between the panels and the band.
    struct Spot
    {
        const char* picture;
        int pictureX;
        int pictureY;
        int editorX;
        int editorY;
    };
    const std::string bitmaps = mCopy->Path() + "/Contents/resources/bitmap/frame/";
    for (const Spot& spot : {Spot{"header.png", 500, 6, 500, 6}, Spot{"panel.png", 100, 224, 354, 300},
                             Spot{"background.png", 10, 460, 10, 460}})
    {
        const lumbra_test::Rgb expected = PicturePixel(bitmaps + spot.picture, spot.pictureX, spot.pictureY);
        const lumbra_test::Rgb seen = shot.At(editor->ScreenX() + spot.editorX, editor->ScreenY() + spot.editorY);
        EXPECT_TRUE(Near(seen, expected))
            << spot.picture << ": " << seen << " on the screen, " << expected << " in the picture";
    }

    editor->Close();
    EXPECT_EQ(mHost.Loop().HandlerCount(), 0u);
}

// Logging turned on changes nothing a user meets. With a log.conf in each folder where the logger reads one
// (its own folder, the user data folder, the bundle's folders), at every level of the categories the editor's
// build reports in, the editor builds, paints, takes a drag, and leaves its state dump in the user data folder
// only (the bundle is read-only data). One process per case: each starts a fresh module, whose logger reads its
// configuration as it starts.
struct LogConfCase
{
    const char* mFolder; // "data:" (under XDG_DATA_HOME) or "bundle:" (in the bundle) and the folder
    const char* mLevel;
};

void PrintTo(const LogConfCase& inCase, std::ostream* outStream)
{
    *outStream << inCase.mFolder << " " << inCase.mLevel;
}

class EditorHostLogConfTest : public EditorHostTest, public testing::WithParamInterface<LogConfCase>
{
};

TEST_P(EditorHostLogConfTest, TheEditorBuildsPaintsAndTakesADrag)
{
    const std::string where = GetParam().mFolder;
    const std::string root = where.rfind("data:", 0) == 0 ? mCopy->UserDataPath() : mCopy->Path();
    const std::string folder = root + "/" + where.substr(where.find(':') + 1);
    std::filesystem::create_directories(folder);
    std::string conf = "OutputFile " + mCopy->UserDataPath() + "/log.txt\n";
    for (const char* category : {"init", "gui", "internal", "description", "midi", "parameters", "preset"})
        conf += std::string(category) + " " + GetParam().mLevel + "\n";
    lumbra_test::WriteFile(folder + "/log.conf", conf);

    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    Settled(*editor, 0, 0, editor->Width(), editor->Height());
    lumbra_test::ScreenShot shot;
    ASSERT_TRUE(shot.Take()) << shot.Error();
    const GridLook look = LookAt(shot, *editor);
    EXPECT_EQ(look.unpainted, 0);
    EXPECT_GT(look.colours, 40);

    const ParamID cutoff = editor->FindParam("FilterCutoff");
    ASSERT_TRUE(editor->SetParam(cutoff, 0.3));
    SettledKnob(*editor);
    editor->Handler().Clear();
    ASSERT_TRUE(mHost.Drag(*editor, kCutoffCentreX, kCutoffCentreY, 0, -48, 6));
    mHost.ParkPointer();
    ASSERT_TRUE(GestureEnded(*editor));
    const std::vector<Gesture> gestures = editor->Handler().Gestures();
    ASSERT_GE(gestures.size(), 3u);
    EXPECT_EQ(gestures.front().kind, Gesture::Kind::Begin);
    EXPECT_EQ(gestures.back().kind, Gesture::Kind::End);
    EXPECT_GT(editor->GetParam(cutoff), 0.3);
    editor->Close();

    for (const char* inBundle : {"Contents/resources", "Contents/x86_64-linux", "Contents"})
        EXPECT_FALSE(std::filesystem::exists(mCopy->Path() + "/" + inBundle + "/uistate.xml")) << inBundle;
    EXPECT_TRUE(std::filesystem::exists(mCopy->UserDataPath() + "/Velmaro/lumbra_vst3/uistate.xml"));
}

std::vector<LogConfCase> LogConfCases()
{
    std::vector<LogConfCase> cases;
    for (const char* folder :
         {"data:Velmaro", "data:Velmaro/lumbra_vst3", "bundle:Contents/resources", "bundle:Contents/x86_64-linux"})
        for (const char* level : {"debug", "info", "notice", "warning", "error", "except"})
            cases.push_back({folder, level});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryFolderAndLevel, EditorHostLogConfTest, testing::ValuesIn(LogConfCases()),
                         [](const testing::TestParamInfo<LogConfCase>& inInfo) {
                             std::string name = std::string(inInfo.param.mFolder) + "_" + inInfo.param.mLevel;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// A value the host sets reaches the knob on the next turns of the run loop, from the UI thread or another one.
TEST_F(EditorHostTest, AHostValueRepaintsItsKnob)
{
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    const ParamID cutoff = editor->FindParam("FilterCutoff");
    ASSERT_NE(cutoff, kNoParamId);
    for (const bool otherThread : {false, true})
    {
        SCOPED_TRACE(otherThread ? "another thread" : "UI thread");
        ASSERT_TRUE(editor->SetParam(cutoff, 0.0));
        const std::uint64_t low = SettledKnob(*editor);
        ASSERT_TRUE(otherThread ? editor->SetParamFromThread(cutoff, 1.0) : editor->SetParam(cutoff, 1.0));
        // The value arrives on the first turn; the picture follows at the window's next refresh tick, a few
        // turns later on a loaded machine. Without the bridge it would never come.
        EXPECT_TRUE(Changes(*editor, kCutoffX, kCutoffY, kKnobSize, kKnobSize, low));
        EXPECT_NE(SettledKnob(*editor), low);
    }
}

TEST_F(EditorHostTest, ADragOnAKnobIsOneGestureTheControllerAgreesWith)
{
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    const ParamID cutoff = editor->FindParam("FilterCutoff");
    ASSERT_TRUE(editor->SetParam(cutoff, 0.3));
    const std::uint64_t before = SettledKnob(*editor);
    editor->Handler().Clear();

    ASSERT_TRUE(mHost.Drag(*editor, kCutoffCentreX, kCutoffCentreY, 0, -48, 6));
    mHost.ParkPointer();
    // The release reaches the editor through the X server and its turns of the loop.
    EXPECT_TRUE(mHost.PumpUntil(
        [&] {
            const std::vector<Gesture> now = editor->Handler().Gestures();
            return !now.empty() && now.back().kind == Gesture::Kind::End;
        },
        kPatienceMs));

    const std::vector<Gesture> gestures = editor->Handler().Gestures();
    ASSERT_GE(gestures.size(), 3u);
    EXPECT_EQ(gestures.front().kind, Gesture::Kind::Begin);
    EXPECT_EQ(gestures.back().kind, Gesture::Kind::End);
    double last = -1.0;
    for (size_t i = 0; i < gestures.size(); ++i)
    {
        EXPECT_EQ(gestures[i].id, cutoff) << i;
        if (i > 0 && i + 1 < gestures.size())
        {
            EXPECT_EQ(gestures[i].kind, Gesture::Kind::Perform) << i;
            last = gestures[i].value;
        }
    }
    EXPECT_GT(last, 0.3);
    EXPECT_NEAR(editor->GetParam(cutoff), last, 1.0e-6);
    EXPECT_NE(SettledKnob(*editor), before);
}

// MIDI learn through the skin's learn switch: a click on the cutoff knob selects its
// parameter, and the next control change a host delivers is assigned to it. Control change 21 on the first
// channel is free in the factory configuration (74 is the cutoff's already).
namespace
{
// The footer's learn switch.
constexpr int kLearnSwitchX = 208;
constexpr int kLearnSwitchY = 620;
constexpr int kLearnController = 21;

class EditorHostLearnTest : public EditorHostTest
{
protected:
    // A click whose effect shows in the knob at (inKnobX, kCutoffY): learn mode tints every assignable knob, a
    // selected one gets an outline. Returns once the knob shows it, so that the next input meets that state.
    void ClickSeenOnKnob(EditorInstance& inEditor, int inX, int inY, int inKnobX)
    {
        const std::uint64_t before = Settled(inEditor, inKnobX, kCutoffY, kKnobSize, kKnobSize);
        ASSERT_TRUE(inEditor.Press(inX, inY));
        ASSERT_TRUE(inEditor.Release(inX, inY));
        // Away again, so that no bubble over a widget changes its pixels.
        mHost.ParkPointer();
        ASSERT_TRUE(Changes(inEditor, inKnobX, kCutoffY, kKnobSize, kKnobSize, before))
            << "the click at " << inX << "," << inY << " does not show on the knob";
    }

    // Learn on, then the knob at inKnobX selected.
    void LearnOn(EditorInstance& inEditor, int inKnobX)
    {
        ClickSeenOnKnob(inEditor, kLearnSwitchX, kLearnSwitchY, inKnobX);
        ClickSeenOnKnob(inEditor, inKnobX + kKnobSize / 2, kCutoffCentreY, inKnobX);
    }

    // The label under a knob names its controller.
    std::uint64_t Label(EditorInstance& inEditor, int inKnobX)
    {
        return Settled(inEditor, inKnobX, kCutoffY + kKnobSize - 15, kKnobSize, 15);
    }
    bool LabelChanges(EditorInstance& inEditor, int inKnobX, std::uint64_t inBefore)
    {
        return Changes(inEditor, inKnobX, kCutoffY + kKnobSize - 15, kKnobSize, 15, inBefore);
    }
};
} // namespace

TEST_F(EditorHostLearnTest, TheNextControlChangeIsAssignedToTheClickedKnob)
{
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    const ParamID cutoff = editor->FindParam("FilterCutoff");
    ASSERT_TRUE(editor->SetParam(cutoff, 0.2));

    LearnOn(*editor, kCutoffX);
    const std::uint64_t label = Label(*editor, kCutoffX);
    ASSERT_TRUE(editor->SendControlChange(0, kLearnController, 64)) << editor->Error();
    ASSERT_TRUE(LabelChanges(*editor, kCutoffX, label)) << "the label does not name the learned controller";

    // Learn off: the controller now moves the parameter and its knob.
    ClickSeenOnKnob(*editor, kLearnSwitchX, kLearnSwitchY, kCutoffX);
    const std::uint64_t knob = SettledKnob(*editor);
    editor->Handler().Clear();
    ASSERT_TRUE(editor->SendControlChange(0, kLearnController, 127));
    mHost.Turn(0);
    EXPECT_NEAR(editor->GetParam(cutoff), 1.0, 1.0e-6);
    EXPECT_TRUE(Changes(*editor, kCutoffX, kCutoffY, kKnobSize, kKnobSize, knob));
    // The host hears of the new value as an edit of the parameter.
    const std::vector<Gesture> gestures = editor->Handler().Gestures();
    ASSERT_FALSE(gestures.empty());
    EXPECT_EQ(gestures.back().id, cutoff);
}

// The velocity knob has no controller in the factory configuration. Its dialog (310 x 120) goes left of it
// and above it.
namespace
{
constexpr int kVelocityX = 856;
constexpr int kVelocityDialogX = kVelocityX - 330;
constexpr int kVelocityDialogY = kCutoffY - 140;

// Pixels brighter than the dialog's grey status text: the look-and-feel's text colour of an assignment.
int BrightPixels(const std::vector<Rgb>& inPixels)
{
    return static_cast<int>(std::count_if(inPixels.begin(), inPixels.end(), [](const Rgb& inRgb) {
        return std::min({inRgb.red, inRgb.green, inRgb.blue}) > 0xB0;
    }));
}
} // namespace

TEST_F(EditorHostLearnTest, TheDialogBesideTheKnobShowsTheAssignment)
{
    // A patch of the dialog over the frame's plain background, its status line ("UNASSIGNED" in grey or
    // "ASSIGNED TO:") and its controller line.
    constexpr int kStatusX = kVelocityDialogX + 12;
    constexpr int kStatusY = kVelocityDialogY + 55;
    constexpr int kControllerX = kVelocityDialogX + 110;
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    const std::uint64_t patch = Settled(*editor, kVelocityDialogX + 20, kVelocityDialogY + 30, 40, 10);

    LearnOn(*editor, kVelocityX);
    EXPECT_TRUE(Changes(*editor, kVelocityDialogX + 20, kVelocityDialogY + 30, 40, 10, patch))
        << "no dialog beside the knob";
    Settled(*editor, kVelocityDialogX, kVelocityDialogY, 310, 120);
    EXPECT_EQ(BrightPixels(editor->Pixels(kStatusX, kStatusY, 98, 20)), 0) << "not unassigned";
    const std::uint64_t controller = editor->RegionHash(kControllerX, kStatusY, 114, 20);

    ASSERT_TRUE(editor->SendControlChange(0, kLearnController, 64));
    EXPECT_TRUE(
        mHost.PumpUntil([&] { return BrightPixels(editor->Pixels(kStatusX, kStatusY, 98, 20)) > 20; }, kPatienceMs))
        << "the dialog does not say it is assigned";
    EXPECT_NE(Settled(*editor, kControllerX, kStatusY, 114, 20), controller) << "no controller named";
}

// The label under the knob follows a second learned controller (same tint, same value: only its text
// differs).
TEST_F(EditorHostLearnTest, TheLabelUnderTheKnobNamesItsController)
{
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    LearnOn(*editor, kVelocityX);
    const std::uint64_t unassigned = Label(*editor, kVelocityX);
    ASSERT_TRUE(editor->SendControlChange(0, kLearnController, 64));
    ASSERT_TRUE(LabelChanges(*editor, kVelocityX, unassigned));
    const std::uint64_t label = Label(*editor, kVelocityX);
    ASSERT_TRUE(editor->SendControlChange(0, kLearnController + 1, 64));
    EXPECT_TRUE(LabelChanges(*editor, kVelocityX, label));
}

TEST_F(EditorHostTest, TwentyOpenCloseCyclesThenTwoEditorsAtOnce)
{
    EditorInstance* first = StartAndOpen();
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 20; ++i)
    {
        first->Close();
        ASSERT_EQ(mHost.Loop().HandlerCount(), 0u) << i;
        ASSERT_TRUE(first->Open()) << i << ": " << first->Error();
        mHost.Turn(0);
    }
    const size_t oneEditor = mHost.Loop().HandlerCount();

    // A second instance with its editor: one process, one run loop, no descriptor registered twice.
    EditorInstance* second = AddAndOpen();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(mHost.Loop().HandlerCount(), oneEditor);
    const ParamID cutoff = first->FindParam("FilterCutoff");
    ASSERT_TRUE(first->SetParam(cutoff, 0.0));
    ASSERT_TRUE(second->SetParam(cutoff, 0.0));
    const std::uint64_t firstKnob = SettledKnob(*first);
    const std::uint64_t secondKnob = SettledKnob(*second);

    // Each editor follows its own instance.
    ASSERT_TRUE(second->SetParam(cutoff, 1.0));
    EXPECT_TRUE(Changes(*second, kCutoffX, kCutoffY, kKnobSize, kKnobSize, secondKnob));
    EXPECT_EQ(SettledKnob(*first), firstKnob);
    ASSERT_TRUE(first->SetParamFromThread(cutoff, 1.0));
    EXPECT_TRUE(Changes(*first, kCutoffX, kCutoffY, kKnobSize, kKnobSize, firstKnob));

    // Closing one leaves the other's descriptors watched: the first editor still follows its parameter.
    second->Close();
    EXPECT_EQ(mHost.Loop().HandlerCount(), oneEditor);
    ASSERT_TRUE(first->SetParam(cutoff, 0.0));
    EXPECT_EQ(SettledKnob(*first), firstKnob);
    first->Close();
    EXPECT_EQ(mHost.Loop().HandlerCount(), 0u);
}

// A host that destroys its window before it closes the editor (the editor's window dies with it), through
// either entry of the module, and runs the editor's loop in between: with or without the knob's parameter
// moved from another thread before and after the close, the editor learns from the destruction event that its
// window is gone and sends nothing more on it. No X error reaches the host's handler, with every X connection
// of the process synchronous (as under the tool's --strict-x; the plug-in's own log names any request of the
// editor that the server refused on a window of the editor's) and with the asynchronous connections a host
// has, where a request the editor made before the destruction may reach the server after it.
namespace
{
int gXErrors = 0;

int CountXError(Display* /*inDisplay*/, XErrorEvent* inError)
{
    std::fprintf(stderr, "X error %d, request %d.%d, resource 0x%lx\n", inError->error_code, inError->request_code,
                 inError->minor_code, inError->resourceid);
    ++gXErrors;
    return 0;
}

Velmaro::Vst2::VstIntPtr Vst2HostCallback(Velmaro::Vst2::AEffect* /*inEffect*/, Velmaro::Vst2::VstInt32 inOpcode,
                                          Velmaro::Vst2::VstInt32 /*inIndex*/, Velmaro::Vst2::VstIntPtr /*inValue*/,
                                          void* /*inPtr*/, float /*inOpt*/)
{
    return inOpcode == Velmaro::Vst2::audioMasterVersion ? Velmaro::Vst2::kVstVersion : 0;
}

struct ParentGoneCase
{
    const char* mName;
    bool mVst2;
    bool mParamsFromThread;
    bool mStrictX;
};

void PrintTo(const ParentGoneCase& inCase, std::ostream* outStream)
{
    *outStream << inCase.mName;
}

class EditorHostParentGoneTest : public EditorHostTest, public testing::WithParamInterface<ParentGoneCase>
{
protected:
    void SetUp() override
    {
        EditorHostTest::SetUp();
        std::filesystem::create_directories(mCopy->UserDataPath() + "/Velmaro");
        mLogFile = mCopy->UserDataPath() + "/log.txt";
        lumbra_test::WriteFile(mCopy->UserDataPath() + "/Velmaro/log.conf",
                               "OutputFile " + mLogFile + "\ngui notice\n");
        _Xdebug = GetParam().mStrictX ? 1 : 0;
        gXErrors = 0;
        mPreviousHandler = XSetErrorHandler(&CountXError);
    }

    void TearDown() override
    {
        EditorHostTest::TearDown();
        XSetErrorHandler(mPreviousHandler);
        _Xdebug = 0;
    }

    // Through the VST3 entry, in the host's own window.
    void CloseAfterParentVst3()
    {
        EditorInstance* editor = StartAndOpen();
        ASSERT_NE(editor, nullptr);
        const ParamID cutoff = editor->FindParam("FilterCutoff");
        const auto move = [&](double inValue) {
            if (GetParam().mParamsFromThread)
            {
                EXPECT_TRUE(editor->SetParamFromThread(cutoff, inValue));
            }
        };
        ASSERT_TRUE(editor->DestroyParent());
        move(0.2);
        mHost.Pump(300);
        move(0.8);
        editor->Close();
        move(0.3);
        mHost.Pump(100);
        mHost.Stop();
    }

    // Through the VST2 entry: the host's idle call pumps the editor.
    void CloseAfterParentVst2()
    {
        using namespace Velmaro::Vst2;
        Velmaro::Platform::DynamicLibrary library;
        ASSERT_TRUE(library.Open(mCopy->Path() + "/Contents/x86_64-linux/lumbra_vst3.so")) << library.GetError();
        const auto entry = reinterpret_cast<VstPluginMainProc>(library.GetSymbol("VSTPluginMain"));
        ASSERT_NE(entry, nullptr);
        AEffect* effect = entry(&Vst2HostCallback);
        ASSERT_NE(effect, nullptr);
        const auto call = [&](VstInt32 inOpcode, VstInt32 inIndex = 0, void* inPtr = nullptr) {
            return effect->dispatcher(effect, inOpcode, inIndex, 0, inPtr, 0.0f);
        };
        call(effOpen);
        VstInt32 cutoff = -1;
        for (VstInt32 i = 0; i < effect->numParams && cutoff < 0; ++i)
        {
            char name[64] = {};
            call(effGetParamName, i, name);
            cutoff = std::string(name) == "FilterCutoff" ? i : -1;
        }
        ASSERT_GE(cutoff, 0);
        const auto move = [&](float inValue) {
            if (GetParam().mParamsFromThread)
                std::thread([&] { effect->setParameter(effect, cutoff, inValue); }).join();
        };

        ERect* rect = nullptr;
        ASSERT_EQ(call(effEditGetRect, 0, &rect), 1);
        ASSERT_NE(rect, nullptr);
        const int width = rect->right - rect->left;
        const int height = rect->bottom - rect->top;
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        const Window parent =
            XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 0, 0, 0xFF00FFUL);
        XMapWindow(display, parent);
        XSync(display, False);
        ASSERT_EQ(call(effEditOpen, 0, reinterpret_cast<void*>(parent)), 1);
        const auto painted = [&] {
            XImage* image = XGetImage(display, parent, width / 2, height / 2, 1, 1, AllPlanes, ZPixmap);
            const bool done = image != nullptr && XGetPixel(image, 0, 0) != 0xFF00FFUL;
            if (image != nullptr)
                XDestroyImage(image);
            return done;
        };
        EXPECT_TRUE(lumbra_test::WaitUntil(painted, lumbra_test::kHangBound, [&] {
            call(effEditIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }));

        ASSERT_TRUE(DestroyFromAnotherClient(parent));
        move(0.2f);
        call(effEditIdle);
        move(0.8f);
        call(effEditClose);
        move(0.3f);
        call(effEditIdle);
        call(effClose);
        XCloseDisplay(display);
    }

    std::string mLogFile;
    XErrorHandler mPreviousHandler = nullptr;
};
} // namespace

TEST_P(EditorHostParentGoneTest, NothingMoreGoesToTheDeadWindow)
{
    if (GetParam().mVst2)
        CloseAfterParentVst2();
    else
        CloseAfterParentVst3();
    // The module is unloaded: its log is complete.
    EXPECT_EQ(gXErrors, 0);
    const std::string log = lumbra_test::ReadFile(mLogFile);
    EXPECT_NE(log.find("is gone (destroyed with the host's window)"), std::string::npos) << log;
    if (GetParam().mStrictX)
    {
        EXPECT_EQ(log.find("on the editor's window"), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(BothEntries, EditorHostParentGoneTest,
                         testing::Values(ParentGoneCase{"Vst3", false, false, true},
                                         ParentGoneCase{"Vst3ParamsFromThread", false, true, true},
                                         ParentGoneCase{"Vst2", true, false, true},
                                         ParentGoneCase{"Vst2ParamsFromThread", true, true, true},
                                         ParentGoneCase{"Vst3Asynchronous", false, true, false},
                                         ParentGoneCase{"Vst2Asynchronous", true, true, false}),
                         [](const testing::TestParamInfo<ParentGoneCase>& inInfo) {
                             return std::string(inInfo.param.mName);
                         });

// The preset toolbar over the header and the presets page (demo skin, editor coordinates). The menus the
// toolbar opens are answered from another thread, through the X server, while the plug-in runs their modal
// loop inside a turn of the host's run loop.
namespace
{
constexpr int kBankButtonX = 208;
constexpr int kToolbarY = 27;
// The page tabs under the header.
constexpr int kTabY = 67;
constexpr int kModulationTabX = 182;
constexpr int kPresetsTabX = 292;
// The preset button, which shows the current preset's name.
constexpr int kNameX = 316;
constexpr int kNameY = 15;
constexpr int kNameW = 160;
constexpr int kNameH = 24;
// The multi-loader's two slots on the presets page's card (600 x 372 at 180, 134).
constexpr int kSlotX = 180 + 20 + 108;
constexpr int kSlotY = 134 + 60;
constexpr int kSlotStep = 32;
constexpr int kSlotW = 200;
constexpr int kSlotH = 24;

int LightCount(const std::vector<Rgb>& inPixels)
{
    return static_cast<int>(std::count_if(inPixels.begin(), inPixels.end(), [](const Rgb& inRgb) {
        return std::min({inRgb.red, inRgb.green, inRgb.blue}) > 150;
    }));
}

class EditorHostPresetTest : public EditorHostTest
{
protected:
    // The clicker reads menu lines from the screen; on a loaded machine (a sanitizer build beside other jobs)
    // it sometimes points at the wrong line or another item's submenu. The walk is then tried again until
    // the controller holds the preset the path leads to.
    void ChooseInBankMenu(EditorInstance& inEditor, const std::vector<int>& inPath, const std::string& inExpected)
    {
        std::string error;
        std::string current;
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            MenuClicker clicker(inPath);
            ASSERT_TRUE(inEditor.Press(kBankButtonX, kToolbarY));
            ASSERT_TRUE(inEditor.Release(kBankButtonX, kToolbarY));
            ASSERT_TRUE(mHost.PumpUntil([&] { return clicker.Done(); }, 3 * kPatienceMs)) << "the menu never closed";
            error = clicker.Error();
            mHost.ParkPointer();
            if (error.empty() &&
                mHost.PumpUntil([&] { return (current = CurrentPreset(inEditor)) == inExpected; }, kPatienceMs))
                break;
            mHost.Pump(300);
        }
        EXPECT_EQ(error, "");
        EXPECT_EQ(current, inExpected);
    }

    // The normalized values of a factory preset of the bundle copy, by parameter name.
    std::map<std::string, float> FactoryValues(const std::string& inBank, const std::string& inName) const
    {
        Velmaro::JuceVelmaroLib::PresetData record;
        Velmaro::JuceVelmaroLib::ReadPresetDataArchiveText(
            record, lumbra_test::ReadFile(mCopy->Path() + "/Contents/preset/Factory/" + inBank + "/" + inName));
        return {record.mVstValues.begin(), record.mVstValues.end()};
    }
};
} // namespace

// Demo, Bass, Square Bass: the host sees the preset's values, the toolbar its name; a knob drag then marks
// the preset edited.
TEST_F(EditorHostPresetTest, AFactoryPresetChosenInTheBankMenuLoadsAndAnEditMarksIt)
{
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    const std::map<std::string, float> values = FactoryValues("Demo", "Square Bass");
    ASSERT_GT(values.size(), 10u);
    const ParamID cutoff = editor->FindParam("FilterCutoff");
    ASSERT_NE(cutoff, kNoParamId);
    ASSERT_TRUE(editor->SetParam(cutoff, 0.0));
    const std::uint64_t noName = Settled(*editor, kNameX, kNameY, kNameW, kNameH);

    ChooseInBankMenu(*editor, {2, 1, 0}, "Demo/Square Bass");
    // A single preset plays on the first part: the second oscillator's part keeps its sound.
    const auto compares = [&](const std::string& inName) {
        return editor->FindParam(inName) != kNoParamId && inName.rfind("Osc2_", 0) != 0;
    };
    // The load reaches the host's view of the values through the run loop: a slow build needs some turns.
    EXPECT_TRUE(mHost.PumpUntil(
        [&] {
            for (const auto& [name, value] : values)
                if (compares(name) && std::abs(editor->GetParam(editor->FindParam(name)) - value) > 1.0e-5)
                    return false;
            return true;
        },
        kPatienceMs));
    int compared = 0;
    for (const auto& [name, value] : values)
    {
        if (!compares(name))
            continue;
        ++compared;
        EXPECT_NEAR(editor->GetParam(editor->FindParam(name)), value, 1.0e-5) << name;
    }
    EXPECT_GT(compared, 10);
    const std::uint64_t named = Settled(*editor, kNameX, kNameY, kNameW, kNameH);
    EXPECT_NE(named, noName);
    const int nameLight = LightCount(editor->Pixels(kNameX, kNameY, kNameW, kNameH));
    EXPECT_GT(nameLight, 30) << "no name on the preset button";

    // A drag on the cutoff knob: the name gets its "*".
    ASSERT_TRUE(editor->Press(kCutoffCentreX, kCutoffCentreY));
    mHost.Pump(30);
    for (int step = 1; step <= 4; ++step)
    {
        ASSERT_TRUE(editor->MoveTo(kCutoffCentreX, kCutoffCentreY - step * 8));
        mHost.Pump(15);
    }
    ASSERT_TRUE(editor->Release(kCutoffCentreX, kCutoffCentreY - 32));
    mHost.ParkPointer();
    EXPECT_TRUE(Changes(*editor, kNameX, kNameY, kNameW, kNameH, named)) << "no mark after the edit";
    Settled(*editor, kNameX, kNameY, kNameW, kNameH);
    EXPECT_GT(LightCount(editor->Pixels(kNameX, kNameY, kNameW, kNameH)), nameLight);
}

// Demo, Multi, Pad Over Lead: the presets page's two slots show the multi preset's two parts.
TEST_F(EditorHostPresetTest, TheMultiLoaderShowsAFactoryMultiPresetsParts)
{
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    ChooseInBankMenu(*editor, {2, 3, 1}, "Demo/Pad Over Lead");
    ASSERT_TRUE(editor->Press(kPresetsTabX, kTabY));
    ASSERT_TRUE(editor->Release(kPresetsTabX, kTabY));
    mHost.ParkPointer();
    std::uint64_t slots[2] = {};
    for (int voice = 0; voice < 2; ++voice)
    {
        SCOPED_TRACE(voice);
        const int y = kSlotY + voice * kSlotStep;
        EXPECT_TRUE(
            mHost.PumpUntil([&] { return LightCount(editor->Pixels(kSlotX, y, kSlotW, kSlotH)) > 30; }, kPatienceMs))
            << "the slot shows no preset";
        slots[voice] = Settled(*editor, kSlotX, y, kSlotW, kSlotH);
    }
    // Two parts, two names.
    EXPECT_NE(slots[0], slots[1]);
}

// The modulation page (demo skin, editor coordinates): shown by its tab, its card at 250, 185; its destination
// panel's four rows, Pitch shown first. The matrices are internal parameters: the
// controller answers for them by id.
namespace
{
constexpr int kModWindowX = 250;
constexpr int kModWindowY = 185;
constexpr int kModRowX = kModWindowX + 20;
constexpr int kModRowY = kModWindowY + 92;
constexpr int kModRowStep = 38;
constexpr int kModRowW = 330;
constexpr int kModRowH = 32;
constexpr int kModLearnX = kModWindowX + 460 - 20 - 36;
constexpr int kModLearnY = kModWindowY + 54 + 12;

class EditorHostModulationTest : public EditorHostPresetTest
{
protected:
    EditorInstance* OpenModulations()
    {
        EditorInstance* editor = StartAndOpen();
        if (editor == nullptr)
            return nullptr;
        const std::uint64_t closed = Settled(*editor, kModRowX, kModRowY, kModRowW, kModRowH);
        if (!editor->Press(kModulationTabX, kTabY) || !editor->Release(kModulationTabX, kTabY))
            return nullptr;
        mHost.ParkPointer();
        EXPECT_TRUE(Changes(*editor, kModRowX, kModRowY, kModRowW, kModRowH, closed)) << "no modulation page";
        // Shown in full before a row is clicked: a page still coming in may let a click pass.
        Settled(*editor, kModRowX, kModRowY, kModRowW, kModRowH);
        return editor;
    }

    // The source box of a row, its menu answered from another thread (line 0 "None", 1 "LFO", ...).
    void ChooseSource(EditorInstance& inEditor, int inRow, int inLine)
    {
        MenuClicker clicker({inLine});
        const int y = kModRowY + inRow * kModRowStep + 16;
        ASSERT_TRUE(inEditor.Press(kModRowX + 60, y));
        ASSERT_TRUE(inEditor.Release(kModRowX + 60, y));
        EXPECT_TRUE(mHost.PumpUntil([&] { return clicker.Done(); }, 3 * kPatienceMs)) << "the menu never closed";
        EXPECT_EQ(clicker.Error(), "");
        mHost.ParkPointer();
    }

    // The internal parameter values of the controller's state, by name.
    static std::map<std::string, std::string> InternalValues(EditorInstance& inEditor)
    {
        Velmaro::JuceVelmaroLib::PresetData record;
        if (!ReadControllerState(inEditor, record))
            return {};
        return {record.mInternalValues.begin(), record.mInternalValues.end()};
    }

    std::uint64_t Row(EditorInstance& inEditor, int inRow)
    {
        return Settled(inEditor, kModRowX, kModRowY + inRow * kModRowStep, kModRowW, kModRowH);
    }
    // Pumps until the row shows that picture again (the clicks before reach the editor a few turns later on a
    // loaded machine); false when it never does.
    bool RowShows(EditorInstance& inEditor, int inRow, std::uint64_t inPicture)
    {
        return mHost.PumpUntil(
            [&] {
                return inEditor.RegionHash(kModRowX, kModRowY + inRow * kModRowStep, kModRowW, kModRowH) == inPicture;
            },
            kPatienceMs);
    }
    bool RowChanges(EditorInstance& inEditor, int inRow, std::uint64_t inBefore)
    {
        return Changes(inEditor, kModRowX, kModRowY + inRow * kModRowStep, kModRowW, kModRowH, inBefore);
    }
};
} // namespace

// A source chosen with real clicks in the first free row routes the matrix's first free slot to the shown
// destination; the row then shows its amount, and the next row becomes the free one.
TEST_F(EditorHostModulationTest, ASourceChosenInTheFreeRowAddsARouting)
{
    EditorInstance* editor = OpenModulations();
    ASSERT_NE(editor, nullptr);
    const std::map<std::string, std::string> before = InternalValues(*editor);
    ASSERT_EQ(before.count("Osc1_Mod1_Src"), 1u);
    const std::uint64_t thirdRow = Row(*editor, 2);
    const std::uint64_t secondRow = Row(*editor, 1);
    const std::uint64_t firstRow = Row(*editor, 0);

    ChooseSource(*editor, 0, 1);
    // Slot 1 gets a source (LFO) and a destination (Pitch); nothing else changes.
    const std::map<std::string, std::string> after = InternalValues(*editor);
    std::vector<std::string> changed;
    for (const auto& [name, value] : after)
    {
        const auto found = before.find(name);
        if (found == before.end() || found->second != value)
            changed.push_back(name);
    }
    EXPECT_EQ(changed, (std::vector<std::string>{"Osc1_Mod1_Dst", "Osc1_Mod1_Src"}));
    EXPECT_TRUE(RowChanges(*editor, 0, firstRow)) << "the used row shows no amount";
    EXPECT_TRUE(RowChanges(*editor, 1, secondRow)) << "the next row shows no source box";
    EXPECT_EQ(Row(*editor, 2), thirdRow) << "a row beyond the free one shows";
}

// MIDI learn, switched on on the page, shows every row.
TEST_F(EditorHostModulationTest, LearnModeShowsEveryRow)
{
    EditorInstance* editor = OpenModulations();
    ASSERT_NE(editor, nullptr);
    const std::uint64_t hidden = Row(*editor, 3);
    ASSERT_TRUE(editor->Press(kModLearnX, kModLearnY));
    ASSERT_TRUE(editor->Release(kModLearnX, kModLearnY));
    mHost.ParkPointer();
    EXPECT_TRUE(Changes(*editor, kModRowX, kModRowY + 3 * kModRowStep, kModRowW, kModRowH, hidden))
        << "the last row stays hidden in learn mode";
}

// The matrix shown follows the editing group of the multi-loader (presets page) once a multi preset plays:
// a routing made on the first oscillator's matrix is not on the second's, and shows again once the first
// group is chosen back.
TEST_F(EditorHostModulationTest, TheEditingGroupOfAMultiPresetSwitchesTheMatrix)
{
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    // Demo, Multi, Pad Over Lead: two parts of two presets, two groups.
    ChooseInBankMenu(*editor, {2, 3, 1}, "Demo/Pad Over Lead");
    // Each click is seen before the next is given: the place clicked changes (a tab, a part's switch, a group
    // button lights), or, for a click on what is chosen already, its picture stays still for a while.
    const auto click = [&](int inX, int inY) {
        const ScreenRect spot{inX - 20, inY - 10, 40, 20};
        const std::uint64_t before = editor->RegionHash(spot.x, spot.y, spot.width, spot.height);
        ASSERT_TRUE(editor->Press(inX, inY));
        ASSERT_TRUE(editor->Release(inX, inY));
        mHost.ParkPointer();
        if (!mHost.RegionChanges(*editor, spot.x, spot.y, spot.width, spot.height, before, kSettleMs))
            return;
        Settled(*editor, spot.x, spot.y, spot.width, spot.height);
    };
    // The page's rows follow a matrix from their next reload: the Pitch tab shows the destination again.
    const auto openModulations = [&] {
        click(kModulationTabX, kTabY);
        click(kModWindowX + 20 + 38, kModWindowY + 54 + 12);
    };
    // The presets page's group buttons, between the two pages; a group is chosen among the parts switched on
    // (the first time, both parts' buttons).
    const auto stepGroup = [&](int inButtonX, bool inSwitchPartsOn) {
        click(kPresetsTabX, kTabY);
        for (int part = 0; part < 2 && inSwitchPartsOn; ++part)
            click(180 + 20 + 36, 134 + 60 + part * kSlotStep + 12);
        click(180 + 20 + inButtonX + 12, 134 + 60 + 70 + 12);
        openModulations();
    };
    openModulations();
    const std::uint64_t empty = Row(*editor, 0);
    ChooseSource(*editor, 0, 1);
    const std::uint64_t routed = Row(*editor, 0);
    ASSERT_NE(routed, empty);

    stepGroup(344, true);
    EXPECT_TRUE(RowShows(*editor, 0, empty)) << "the second matrix shows the first one's routing";
    stepGroup(312, false);
    // Its routing shows again (the picture taken after the menu may still have held a trace of the menu).
    EXPECT_TRUE(RowChanges(*editor, 0, empty)) << "the first matrix's routing is gone";
}
