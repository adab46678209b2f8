// Keys typed into a text field of the editor: the utility page's "Tag (hex)" box, whose Return hands the typed
// number to the engine's tag parameter (the controller's state shows it). Typed as a user types them, through
// XTEST to whatever window has the X focus, and as a host that forwards keys hands them over (onKeyDown).
// Where the host's own keys stay: with a host window whose keys go to a focus proxy, a click anywhere but in a
// text field or a menu leaves the X focus on that proxy, and what the box, a menu, a dialog or a message box took
// goes back to it once they are done.
// The program runs once in a plain server and under two window managers (CMakeLists.txt): openbox, which moves the
// focus to the host's window on every click, and icewm, which does not; each test with every X connection
// synchronous and without.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "pluginterfaces/base/funknown.h"
#include "public.sdk/source/common/memorystream.h"
#include "tests/platform/vst3/editor_host/DemoSkinPoints.h"
#include "tests/platform/vst3/editor_host/EditorHostFixture.h"
#include "tests/platform/vst3/editor_host/ScreenRobot.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"

// Xlib's switch that makes every display opened from then on synchronous.
extern "C" int _Xdebug; // NOLINT(bugprone-reserved-identifier,readability-identifier-naming)

namespace lumbra_editor_host
{
namespace
{
using Steinberg::kResultFalse;
using Steinberg::kResultTrue;

using namespace demo_skin;

const Rgb kTagBoxRgb{static_cast<int>((kTagBoxBackground >> 16) & 0xFF),
                     static_cast<int>((kTagBoxBackground >> 8) & 0xFF), static_cast<int>(kTagBoxBackground & 0xFF)};
// The host's code of the Return key (the VST3 interface's virtual key).
constexpr Steinberg::int16 kHostKeyReturn = 4;
constexpr int kPatienceMs = static_cast<int>(lumbra_test::kHangBound.count());

int gXErrors = 0;

int CountXError(Display* /*inDisplay*/, XErrorEvent* inError)
{
    std::fprintf(stderr, "X error %d, request %d.%d, resource 0x%lx\n", inError->error_code, inError->request_code,
                 inError->minor_code, inError->resourceid);
    ++gXErrors;
    return 0;
}

std::string ControllerState(EditorInstance& inEditor)
{
    Steinberg::MemoryStream stream;
    if (inEditor.Controller()->getState(&stream) != Steinberg::kResultOk)
        return {};
    Steinberg::int64 size = 0;
    stream.seek(0, Steinberg::IBStream::kIBSeekEnd, &size);
    return std::string(stream.getData(), static_cast<std::size_t>(size));
}

Window FocusNow(Display* inDisplay)
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(inDisplay, &focus, &revert);
    return focus;
}

// Whether the X focus is on a window inside the host's window (the editor's, not the host's proxy).
bool EditorHasFocus(Display* inDisplay, const EditorInstance& inEditor)
{
    const Window parentWindow = inEditor.ParentWindow();
    Window window = FocusNow(inDisplay);
    if (window == None || window == PointerRoot || window == parentWindow || window == inEditor.FocusProxy())
        return false;
    for (int depth = 0; depth < 16; ++depth)
    {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(inDisplay, window, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            XFree(children);
        if (parent == parentWindow)
            return true;
        if (parent == root || parent == 0)
            return false;
        window = parent;
    }
    return false;
}

// What the editor does with the focus while it handles a click, seen from a connection of its own: the focus
// coming to its window, and requests to activate a window (_NET_ACTIVE_WINDOW, sent to the root).
class FocusWatch
{
public:
    explicit FocusWatch(const EditorInstance& inEditor) : mDisplay(XOpenDisplay(nullptr))
    {
        if (mDisplay == nullptr)
            return;
        mActivate = XInternAtom(mDisplay, "_NET_ACTIVE_WINDOW", False);
        // The editor's window: the host window's child that is not the proxy.
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(mDisplay, inEditor.ParentWindow(), &root, &parent, &children, &count) != 0 &&
            children != nullptr)
        {
            for (unsigned int i = 0; i < count; ++i)
                if (children[i] != inEditor.FocusProxy())
                    XSelectInput(mDisplay, children[i], FocusChangeMask);
            XFree(children);
        }
        XSelectInput(mDisplay, root, SubstructureNotifyMask);
        XSync(mDisplay, False);
    }
    ~FocusWatch()
    {
        if (mDisplay != nullptr)
            XCloseDisplay(mDisplay);
    }
    FocusWatch(const FocusWatch&) = delete;
    FocusWatch& operator=(const FocusWatch&) = delete;

    // What was seen since the last look, up to the requests the server has handled by now.
    std::string Seen()
    {
        if (mDisplay == nullptr)
            return "no X connection";
        XSync(mDisplay, False);
        std::string seen;
        while (XPending(mDisplay) > 0)
        {
            XEvent event;
            XNextEvent(mDisplay, &event);
            // Focus on an ancestor (the host's top-level) also shows as NotifyPointer in the window under the pointer.
            if (event.type == FocusIn && event.xfocus.detail != NotifyPointer && event.xfocus.mode != NotifyGrab &&
                event.xfocus.mode != NotifyUngrab)
                seen += "the editor's window took the focus; ";
            else if (event.type == ClientMessage && event.xclient.message_type == mActivate)
                seen += "a request to activate window " + std::to_string(event.xclient.window) + "; ";
        }
        return seen;
    }

private:
    Display* mDisplay;
    Atom mActivate = None;
};

class EditorKeysTest : public EditorHostFixture, public testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        EditorHostFixture::SetUp();
        _Xdebug = GetParam() ? 1 : 0;
        gXErrors = 0;
        mPreviousHandler = XSetErrorHandler(&CountXError);
    }

    void TearDown() override
    {
        EditorHostFixture::TearDown();
        XSetErrorHandler(mPreviousHandler);
        _Xdebug = 0;
        EXPECT_EQ(gXErrors, 0);
    }

    bool Click(EditorInstance& inEditor, int inX, int inY)
    {
        const bool sent = inEditor.Press(inX, inY) && inEditor.Release(inX, inY);
        mHost.Pump(30);
        return sent;
    }

    // The utility page shown, then a click in the tag box, which takes the keys.
    bool ClickTheTagBox(EditorInstance& inEditor)
    {
        if (!Click(inEditor, kUtilityTabX, kTabY) ||
            !mHost.PumpUntil([&] { return inEditor.Probe(kTagBoxEmptyX, kTagBoxY) == kTagBoxRgb; }, kPatienceMs))
        {
            ADD_FAILURE() << "the utility page never showed";
            return false;
        }
        // A click on anything but a text field leaves the keys where they were.
        EXPECT_FALSE(EditorHasFocus(mHost.GetDisplay(), inEditor)) << "after a click on a tab";
        mFocusBefore = FocusNow(mHost.GetDisplay());
        if (!Click(inEditor, kTagBoxX, kTagBoxY) ||
            !mHost.PumpUntil([&] { return EditorHasFocus(mHost.GetDisplay(), inEditor); }, kPatienceMs))
        {
            ADD_FAILURE() << "the editor never took the keys: they are on " << FocusNow(mHost.GetDisplay())
                          << " (the host's window is " << inEditor.ParentWindow() << ", its proxy "
                          << inEditor.FocusProxy() << ")";
            return false;
        }
        return true;
    }

    bool TagArrives(EditorInstance& inEditor)
    {
        return mHost.PumpUntil([&] { return ControllerState(inEditor).find(kTagInState) != std::string::npos; },
                               kPatienceMs);
    }

    // The editor in a host window whose keys go to a focus proxy, which has the X focus.
    EditorInstance* OpenInAProxysHost()
    {
        EditorInstance* editor = StartAndOpen(ParentKind::FocusProxy);
        if (editor == nullptr || !ProxyHasFocus(*editor))
        {
            ADD_FAILURE() << "the host's focus proxy never had the focus";
            return nullptr;
        }
        return editor;
    }

    bool ProxyHasFocus(EditorInstance& inEditor)
    {
        return mHost.PumpUntil([&] { return FocusNow(mHost.GetDisplay()) == inEditor.FocusProxy(); }, kPatienceMs);
    }

    // A click on the toolbar at `inX` opens a menu or a dialog: it takes the keys from the proxy (Escape closes
    // it), and they go back to the proxy as it closes.
    void ExpectKeysWhileUpAndBackAfter(int inX, bool inMenu)
    {
        EditorInstance* editor = OpenInAProxysHost();
        ASSERT_NE(editor, nullptr);
        const Window proxy = editor->FocusProxy();
        ScreenRobot robot([&](ScreenRobot& ioRobot) -> std::string {
            ScreenRect window;
            if (!ioRobot.WaitNewWindow(window, inMenu))
                return "nothing opened";
            const auto focus = [&] {
                Window focused = None;
                int revert = 0;
                XGetInputFocus(ioRobot.GetDisplay(), &focused, &revert);
                return focused;
            };
            std::string error;
            // A window manager may hand the host's top-level the keys first: a dialog must have them itself.
            if (!ioRobot.WaitFor([&] { return inMenu ? focus() != proxy : ioRobot.HasTheKeys(); }))
                error = "it never took the keys";
            else
            {
                ioRobot.Key("Escape");
                if (ioRobot.WaitWindowGone())
                    return "";
                error = "Escape never reached it";
            }
            // The plug-in's modal loop must end: a click away from a menu; a click that gives a dialog the keys,
            // and Escape.
            ioRobot.Click(inMenu ? window.x + window.width + 200 : window.x + window.width / 2, window.y + 8);
            if (!inMenu)
                ioRobot.Key("Escape");
            ioRobot.WaitWindowGone();
            return error;
        });
        ASSERT_TRUE(editor->Press(inX, kToolbarY));
        ASSERT_TRUE(editor->Release(inX, kToolbarY));
        ASSERT_TRUE(mHost.PumpUntil([&] { return robot.Done(); }, 3 * kPatienceMs)) << "the robot never finished";
        EXPECT_EQ(robot.Error(), "");
        EXPECT_TRUE(ProxyHasFocus(*editor))
            << "the keys did not go back to the proxy, but to " << FocusNow(mHost.GetDisplay())
            << " (the host's window is " << editor->ParentWindow() << ")";
    }

    // A text file imported as a preset: the framework's own chooser takes the typed path, and the message box that
    // says nothing could be imported takes the keys from the proxy; Return closes it, and the keys go back to the
    // proxy.
    void ExpectTheMessageBoxToGiveTheKeysBack()
    {
        const std::string text = mCopy->UserDataPath() + "/notes.lbp";
        lumbra_test::WriteFile(text, "not a preset archive\n");
        EditorInstance* editor = OpenInAProxysHost();
        ASSERT_NE(editor, nullptr);
        // The framework's own chooser, whatever desktop choosers this machine has; the tools the test runs
        // afterwards find their PATH again.
        lumbra_test::ScopedEnv path("PATH", std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin");
        ASSERT_TRUE(HideDesktopFileChoosers(mCopy->UserDataPath() + "/no_desktop_choosers"));
        ScreenRobot robot([&](ScreenRobot& ioRobot) -> std::string {
            if (const std::string error = ioRobot.AnswerFileChooser(text); !error.empty())
                return error == "no file chooser" ? error : ioRobot.GiveUp(error);
            ScreenRect box;
            if (!ioRobot.WaitNewWindow(box, false))
                return "no message box";
            ioRobot.WaitSettled(box);
            if (!ioRobot.WaitFor([&] { return ioRobot.HasTheKeys(); }))
                return ioRobot.GiveUp("the message box never took the keys");
            ioRobot.Key("Return");
            if (!ioRobot.WaitWindowGone())
                return ioRobot.GiveUp("Return never closed the message box");
            return "";
        });
        ASSERT_TRUE(editor->Press(kImportX, kToolbarY));
        ASSERT_TRUE(editor->Release(kImportX, kToolbarY));
        ASSERT_TRUE(mHost.PumpUntil([&] { return robot.Done(); }, 6 * kPatienceMs)) << "the robot never finished";
        ASSERT_EQ(robot.Error(), "");
        EXPECT_TRUE(ProxyHasFocus(*editor))
            << "the keys did not go back to the proxy, but to " << FocusNow(mHost.GetDisplay())
            << " (the host's window is " << editor->ParentWindow() << ")";
    }

    Window mFocusBefore = None;

private:
    XErrorHandler mPreviousHandler = nullptr;
};

// A click in the box, "1A2B" and Return typed: the tag parameter holds 0x1a2b. A click on a tab leaves the box,
// and the keys go back to the window that had them before the click in the box.
TEST_P(EditorKeysTest, TypedKeysReachTheClickedFieldAndGoBackWhenItIsLeft)
{
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(ClickTheTagBox(*editor));

    ASSERT_TRUE(mHost.Type("1A2B"));
    ASSERT_TRUE(mHost.Key("Return"));
    EXPECT_TRUE(TagArrives(*editor)) << "the typed tag never reached the parameter";

    ASSERT_TRUE(Click(*editor, kMainTabX, kTabY));
    EXPECT_TRUE(mHost.PumpUntil([&] { return FocusNow(mHost.GetDisplay()) == mFocusBefore; }, kPatienceMs))
        << "the keys stayed with the editor after it left the box";
}

// A host that forwards keys: they reach the focused box, and none is taken while no text field has the focus.
TEST_P(EditorKeysTest, KeysAHostForwardsReachTheFocusedField)
{
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->View()->onKeyDown('7', 0, 0), kResultFalse);
    EXPECT_EQ(editor->View()->onKeyUp('7', 0, 0), kResultFalse);
    ASSERT_TRUE(ClickTheTagBox(*editor));

    for (const char key : std::string("1A2B"))
    {
        EXPECT_EQ(editor->View()->onKeyDown(static_cast<Steinberg::char16>(key), 0, 0), kResultTrue);
        EXPECT_EQ(editor->View()->onKeyUp(static_cast<Steinberg::char16>(key), 0, 0), kResultTrue);
    }
    EXPECT_EQ(editor->View()->onKeyDown(0, kHostKeyReturn, 0), kResultTrue);
    EXPECT_TRUE(TagArrives(*editor)) << "the forwarded tag never reached the parameter";
}

// A click on a knob and one on a page tab: the editor neither moves the X focus nor asks the window manager to
// activate its window, so the host's proxy keeps the keys (its shortcuts).
TEST_P(EditorKeysTest, AClickOnAKnobOrATabLeavesTheKeysWithTheHostsProxy)
{
    EditorInstance* editor = OpenInAProxysHost();
    ASSERT_NE(editor, nullptr);
    FocusWatch watch(*editor);
    const struct
    {
        const char* what;
        int x;
        int y;
        std::function<bool()> handled;
    } clicks[] = {
        {"a knob", kCutoffX, kCutoffY,
         [&] {
             const std::vector<Gesture> gestures = editor->Handler().Gestures();
             return !gestures.empty() && gestures.back().kind == Gesture::Kind::End;
         }},
        {"a page tab", kUtilityTabX, kTabY, [&] { return editor->Probe(kTagBoxEmptyX, kTagBoxY) == kTagBoxRgb; }},
    };
    for (const auto& click : clicks)
    {
        SCOPED_TRACE(click.what);
        editor->Handler().Clear();
        ASSERT_TRUE(Click(*editor, click.x, click.y));
        ASSERT_TRUE(mHost.PumpUntil(click.handled, kPatienceMs)) << "the click was never handled";
        // A window manager focuses the host's top-level for the click, and the host moves the focus on.
        EXPECT_TRUE(ProxyHasFocus(*editor)) << "the keys did not stay with the proxy";
        EXPECT_EQ(watch.Seen(), "");
    }
}

// The box takes the keys from the proxy; a click on a tab gives them back to the proxy itself, not to the window
// that holds it.
TEST_P(EditorKeysTest, TheKeysTheBoxTookGoBackToTheHostsProxy)
{
    EditorInstance* editor = OpenInAProxysHost();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(ClickTheTagBox(*editor));
    EXPECT_EQ(mFocusBefore, editor->FocusProxy());
    ASSERT_TRUE(mHost.Type("1A2B"));
    ASSERT_TRUE(mHost.Key("Return"));
    EXPECT_TRUE(TagArrives(*editor)) << "the typed tag never reached the parameter";

    ASSERT_TRUE(Click(*editor, kMainTabX, kTabY));
    EXPECT_TRUE(ProxyHasFocus(*editor)) << "the keys did not go back to the proxy";
}

// The box holds the keys only until the user is done with it: a press elsewhere in the editor (a knob, an empty
// spot of the page), Return (which stores what was typed) or Escape (which drops it) gives them back to the proxy,
// so the host's next key reaches the host, never the box.
TEST_P(EditorKeysTest, TheBoxLetsGoOfTheKeysAtAPressElsewhereAtReturnAndAtEscape)
{
    EditorInstance* editor = OpenInAProxysHost();
    ASSERT_NE(editor, nullptr);
    const struct
    {
        const char* what;
        std::function<bool()> leave;
        bool stores;
    } ends[] = {
        {"Escape", [&] { return mHost.Key("Escape"); }, false},
        {"a click on a knob", [&] { return Click(*editor, kVolumeX, kVolumeY); }, true},
        {"a click on an empty spot", [&] { return Click(*editor, kEmptySpotX, kEmptySpotY); }, true},
        {"Return", [&] { return mHost.Key("Return"); }, true},
    };
    std::uint32_t tag = TagIn(ControllerState(*editor)).value_or(0);
    for (const auto& end : ends)
    {
        SCOPED_TRACE(end.what);
        ASSERT_TRUE(ClickTheTagBox(*editor));
        // Typed after what the box shows.
        ASSERT_TRUE(mHost.Type("1"));
        ASSERT_TRUE(end.leave());
        ASSERT_TRUE(ProxyHasFocus(*editor)) << "the box kept the keys";
        if (end.stores)
            tag = tag * 16 + 1;
        EXPECT_TRUE(mHost.PumpUntil([&] { return TagIn(ControllerState(*editor)) == tag; }, kPatienceMs))
            << "the tag is " << TagIn(ControllerState(*editor)).value_or(0) << ", not " << tag;
        // The host's key: were it the box's, the next round would store it.
        ASSERT_TRUE(mHost.Type("2"));
    }
    ASSERT_TRUE(Click(*editor, kMainTabX, kTabY));
    mHost.Pump(100);
    EXPECT_EQ(TagIn(ControllerState(*editor)), tag);
}

// A menu (the toolbar's bank button) and a dialog (its Save As button) take the keys while they are up: Escape
// closes them. As they close, the keys go back to the proxy. One each per process: under a window manager a
// click right after a menu closed sometimes never reaches the editor.
TEST_P(EditorKeysTest, AMenuHasTheKeysWhileUpAndGivesThemBackToTheHostsProxy)
{
    ExpectKeysWhileUpAndBackAfter(kBankButtonX, true);
}

TEST_P(EditorKeysTest, ADialogHasTheKeysWhileUpAndGivesThemBackToTheHostsProxy)
{
    ExpectKeysWhileUpAndBackAfter(kSaveAsX, false);
}

TEST_P(EditorKeysTest, AMessageBoxHasTheKeysWhileUpAndGivesThemBackToTheHostsProxy)
{
    ExpectTheMessageBoxToGiveTheKeysBack();
}

INSTANTIATE_TEST_SUITE_P(Connections, EditorKeysTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& inInfo) {
                             return inInfo.param ? "Synchronous" : "Asynchronous";
                         });
} // namespace
} // namespace lumbra_editor_host
