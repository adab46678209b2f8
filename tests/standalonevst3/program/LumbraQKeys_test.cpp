// Keys typed into a text field of the editor that "Lumbra Q" shows in its window (the built program with the real
// bundle, on the Null device). Typed as a user types them, through XTEST to whatever window has the X focus; the
// program runs in a plain server and under two window managers (CMakeLists.txt), openbox moving the focus to the
// program's window on each click. The state the program keeps when it ends shows what reached the parameter.
// The program's own shortcuts must work again once the editor's windows are gone.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/vst3/editor_host/DemoSkinPoints.h"
#include "tests/platform/vst3/editor_host/EditorHost.h"
#include "tests/platform/vst3/editor_host/ScreenRobot.h"
#include "tests/standalonevst3/support/LumbraQTree.h"
#include "tests/standalonevst3/support/XScreen.h"
#include "tests/support/TestEnv.h"

using lumbra_editor_host::ScreenRect;
using lumbra_editor_host::ScreenRobot;
using lumbra_test::FindWindow;
using lumbra_test::LumbraQTree;
using lumbra_test::ProgramRun;
using lumbra_test::WindowPlace;

namespace
{
using namespace lumbra_editor_host::demo_skin;

// The editor sits at the bottom of the window, below the menu bar. The part of the tag box where only the six
// characters of "0x1a2b" reach (the four typed ones and the caret end before it).
constexpr int kSixthCharacterX = 746;
constexpr int kSixthCharacterWidth = 10;
constexpr int kTextTop = 136;
constexpr int kTextHeight = 16;
// The program's menu bar above the editor and its settings window.
constexpr int kMenuBarHeight = 24;
constexpr const char* kSettingsTitle = "Audio MIDI Settings";
// The title of the editor's file chooser and message box for an import.
constexpr const char* kImportTitle = "Import Presets";

int IgnoreXError(Display* /*inDisplay*/, XErrorEvent* /*inError*/)
{
    return 0;
}

// The test's own X connection: the screen's pixels, the focus, and a user's clicks and keys.
class UserAtTheScreen
{
public:
    UserAtTheScreen() : mDisplay(XOpenDisplay(nullptr)) { mPreviousHandler = XSetErrorHandler(&IgnoreXError); }
    ~UserAtTheScreen()
    {
        XSetErrorHandler(mPreviousHandler);
        if (mDisplay != nullptr)
            XCloseDisplay(mDisplay);
    }
    UserAtTheScreen(const UserAtTheScreen&) = delete;
    UserAtTheScreen& operator=(const UserAtTheScreen&) = delete;

    bool Open() const { return mDisplay != nullptr; }

    // A quick click: the pointer moves there, the button goes down and up at once.
    void Click(int inX, int inY)
    {
        XTestFakeMotionEvent(mDisplay, -1, inX, inY, CurrentTime);
        XTestFakeButtonEvent(mDisplay, 1, True, CurrentTime);
        XTestFakeButtonEvent(mDisplay, 1, False, CurrentTime);
        XSync(mDisplay, False);
    }

    void Type(const std::string& inKeys)
    {
        for (const char key : inKeys)
            Press(key == '\n' ? XK_Return : static_cast<KeySym>(key));
    }

    // The window a rectangle of the screen shows has light pixels (text).
    bool HasLightPixels(int inX, int inY, int inWidth, int inHeight)
    {
        XImage* image = XGetImage(mDisplay, DefaultRootWindow(mDisplay), inX, inY, static_cast<unsigned>(inWidth),
                                  static_cast<unsigned>(inHeight), AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;
        bool light = false;
        for (int y = 0; y < inHeight && !light; ++y)
            for (int x = 0; x < inWidth && !light; ++x)
            {
                const unsigned long pixel = XGetPixel(image, x, y);
                light = ((pixel >> 16) & 0xFF) > 150 && ((pixel >> 8) & 0xFF) > 150 && (pixel & 0xFF) > 150;
            }
        XDestroyImage(image);
        return light;
    }

    unsigned long Pixel(int inX, int inY)
    {
        XImage* image = XGetImage(mDisplay, DefaultRootWindow(mDisplay), inX, inY, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFFUL;
        XDestroyImage(image);
        return pixel;
    }

    // The X focus is on the editor's window (the one window of the editor's size).
    bool EditorHasFocus()
    {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(mDisplay, &focus, &revert);
        XWindowAttributes attributes{};
        return focus != None && focus != PointerRoot && XGetWindowAttributes(mDisplay, focus, &attributes) != 0 &&
               attributes.width == kEditorWidth && attributes.height == kEditorHeight;
    }

private:
    void Press(KeySym inKey)
    {
        const KeyCode code = XKeysymToKeycode(mDisplay, inKey);
        XTestFakeKeyEvent(mDisplay, code, True, CurrentTime);
        XTestFakeKeyEvent(mDisplay, code, False, CurrentTime);
        XSync(mDisplay, False);
    }

    Display* mDisplay;
    XErrorHandler mPreviousHandler = nullptr;
};

std::string ReadFile(const std::string& inPath)
{
    std::ifstream in(inPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Window FocusNow(Display* inDisplay)
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(inDisplay, &focus, &revert);
    return focus;
}

// The window and its ancestors up to the root's child (a top-level, or a window manager's frame), nearest first.
std::vector<Window> Ancestry(Display* inDisplay, Window inWindow)
{
    std::vector<Window> line;
    for (int depth = 0; depth < 32 && inWindow != None && inWindow != PointerRoot; ++depth)
    {
        line.push_back(inWindow);
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(inDisplay, inWindow, &root, &parent, &children, &count) == 0)
            return {};
        if (children != nullptr)
            XFree(children);
        if (parent == root || parent == None)
            break;
        inWindow = parent;
    }
    return line;
}

// A window's name as set, UTF-8 as the framework sets it or not; empty without one.
std::string NameOf(Display* inDisplay, Window inWindow)
{
    XTextProperty property{};
    if (XGetWMName(inDisplay, inWindow, &property) == 0 || property.value == nullptr)
        return {};
    std::string name(reinterpret_cast<const char*>(property.value), property.nitems);
    XFree(property.value);
    return name;
}

// The X focus lies in a window of that name (the nearest named one of its ancestry).
bool HasTheKeys(Display* inDisplay, const std::string& inName)
{
    for (const Window window : Ancestry(inDisplay, FocusNow(inDisplay)))
        if (const std::string name = NameOf(inDisplay, window); !name.empty())
            return name == inName;
    return false;
}

// The program has the X focus: on its own focus window (an input-only window in its top-level), or unless
// `inFocusWindowOnly` on its top-level itself, where a window manager may leave it.
bool ProgramHasTheKeys(Display* inDisplay, bool inFocusWindowOnly)
{
    const Window focus = FocusNow(inDisplay);
    XWindowAttributes attributes{};
    if (focus == None || focus == PointerRoot || XGetWindowAttributes(inDisplay, focus, &attributes) == 0)
        return false;
    if (attributes.c_class != InputOnly)
        return !inFocusWindowOnly && NameOf(inDisplay, focus) == "Lumbra Q";
    return HasTheKeys(inDisplay, "Lumbra Q");
}

// Where the keys are, for a failure's message: the focus window, its size and the window it lies in.
std::string DescribeFocus(Display* inDisplay)
{
    const Window focus = FocusNow(inDisplay);
    if (focus == None || focus == PointerRoot)
        return focus == None ? "no window" : "PointerRoot";
    std::ostringstream text;
    text << "window 0x" << std::hex << focus << std::dec;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(inDisplay, focus, &attributes) != 0)
        text << " (" << attributes.width << "x" << attributes.height
             << (attributes.c_class == InputOnly ? ", input-only" : "") << ")";
    for (const Window window : Ancestry(inDisplay, focus))
        if (const std::string name = NameOf(inDisplay, window); !name.empty())
        {
            text << (window == focus ? ", " : " in ") << "\"" << name << "\"";
            break;
        }
    return text.str();
}

// Where the robot's last window settles: a window manager may still move it after it showed.
ScreenRect Settled(ScreenRobot& ioRobot)
{
    ScreenRect window = ioRobot.LastWindow();
    for (int look = 0; look < 10; ++look)
    {
        ioRobot.WaitSettled(window);
        const ScreenRect now = ioRobot.LastWindow();
        if (now.x == window.x && now.y == window.y && now.width == window.width && now.height == window.height)
            break;
        window = now;
    }
    return window;
}

// A user imports a text file as a preset through the editor's toolbar, `inCycles` times, each time with the program
// holding the keys first (a click on its menu bar gives them back after the settings closed, which in a server
// without a window manager leaves them to the root; a window manager may leave them on its top-level): the framework's
// own file chooser takes the typed path, the editor's message box says that nothing could be imported, and Return
// closes it; then, with the pointer over the editor, Ctrl+"," must open the program's settings, and Escape closes them.
// Empty when every cycle went so, else what failed first.
std::string ImportAndOpenTheSettings(ScreenRobot& ioRobot, const WindowPlace& inWindow, const std::string& inFile,
                                     int inCycles)
{
    const int editorX = inWindow.x;
    const int editorY = inWindow.y + inWindow.height - kEditorHeight;
    // Whatever stays open is dismissed, so that the program's modal loops end and the failure shows.
    auto giveUp = [&](const std::string& inWhy) {
        for (int i = 0; i < 3; ++i)
        {
            ioRobot.Key("Escape");
            ioRobot.Sleep(100);
        }
        return inWhy;
    };
    auto settingsShown = [] { return FindWindow(kSettingsTitle).viewable; };
    for (int cycle = 1; cycle <= inCycles; ++cycle)
    {
        const std::string at = "import " + std::to_string(cycle) + " of " + std::to_string(inCycles) + ": ";
        ioRobot.Click(inWindow.x + inWindow.width - 20, inWindow.y + kMenuBarHeight / 2);
        if (!ioRobot.WaitFor([&] { return ProgramHasTheKeys(ioRobot.GetDisplay(), false); }))
            return at + "the program never had the keys, " + DescribeFocus(ioRobot.GetDisplay()) + " has them";
        ioRobot.Click(editorX + kImportX, editorY + kToolbarY);
        ScreenRect chooser;
        if (!ioRobot.WaitNewWindow(chooser, false))
            return at + "no file chooser";
        chooser = Settled(ioRobot);
        // Its file box, in the bottom row: the path typed, Return takes it, Return again opens it.
        ioRobot.Click(chooser.x + chooser.width / 2, chooser.y + chooser.height - 62);
        if (!ioRobot.WaitFor([&] { return HasTheKeys(ioRobot.GetDisplay(), kImportTitle); }))
            return giveUp(at + "the file chooser never had the keys, " + DescribeFocus(ioRobot.GetDisplay()) +
                          " has them");
        ioRobot.Sleep(100);
        if (!ioRobot.Type(inFile))
            return giveUp(at + "cannot type the path");
        ioRobot.Sleep(100);
        ioRobot.Key("Return");
        ioRobot.Sleep(200);
        ioRobot.Key("Return");
        if (!ioRobot.WaitWindowGoneNudging())
            return giveUp(at + "the file chooser stays");
        ScreenRect box;
        if (!ioRobot.WaitNewWindow(box, false))
            return giveUp(at + "no message box");
        if (!ioRobot.WaitFor([&] { return HasTheKeys(ioRobot.GetDisplay(), kImportTitle); }))
            return giveUp(at + "the message box never had the keys, " + DescribeFocus(ioRobot.GetDisplay()) +
                          " has them");
        ioRobot.Key("Return");
        if (!ioRobot.WaitWindowGoneNudging())
            return giveUp(at + "Return never closed the message box");
        if (!ioRobot.WaitFor([&] { return ProgramHasTheKeys(ioRobot.GetDisplay(), true); }))
            return at +
                   "the keys never went back to the program's focus window: " + DescribeFocus(ioRobot.GetDisplay()) +
                   " has them";
        ioRobot.MoveTo(editorX + kEditorWidth / 2, editorY + kEditorHeight / 2);
        ioRobot.Key("ctrl+comma");
        if (!ioRobot.WaitFor(settingsShown))
            return at + "Ctrl+\",\" never opened the settings: " + DescribeFocus(ioRobot.GetDisplay()) +
                   " has the keys";
        ioRobot.Key("Escape");
        if (!ioRobot.WaitFor([&] { return !settingsShown(); }))
            return at + "Escape never closed the settings";
    }
    return "";
}
} // namespace

// The utility page shown, a click in the tag box, "1a2b" and Return typed: the box shows 0x1a2b, and the state the
// program keeps at its end holds it.
TEST(LumbraQKeysTest, KeysTypedIntoTheTagBoxReachItsParameter)
{
    LumbraQTree tree(lumbra_test::EnvPath("LUMBRA_Q_PROGRAM"));
    tree.LinkResources(std::string(lumbra_test::EnvPath("LUMBRA_Q_TREE")) + "/data/resources");
    tree.SetInterruptWhenSeen(true);
    tree.WritePreferences(LumbraQTree::NullDevice());
    UserAtTheScreen user;
    ASSERT_TRUE(user.Open());

    enum class Step
    {
        Page,
        Box,
        Typed
    } step = Step::Page;
    bool shown = false;
    const ProgramRun run = tree.Run({"--dead-line", lumbra_test::EnvPath("LUMBRA_Q_SCREEN_DEAD_LINE")}, {}, [&] {
        const WindowPlace window = FindWindow("Lumbra Q");
        if (!window.viewable || window.height < kEditorHeight)
            return true;
        const int x = window.x;
        const int y = window.y + window.height - kEditorHeight;
        switch (step)
        {
        case Step::Page:
            // Clicks on the tab until the page shows (the editor may not be there yet).
            if (user.Pixel(x + kTagBoxEmptyX, y + kTagBoxY) != 0x0D0F12UL)
            {
                user.Click(x + kUtilityTabX, y + kTabY);
                return true;
            }
            user.Click(x + kTagBoxX, y + kTagBoxY);
            step = Step::Box;
            return true;
        case Step::Box:
            // The program's window must not take the focus back for the same click: the keys go at once.
            if (!user.EditorHasFocus())
                return true;
            user.Type("1a2b\n");
            step = Step::Typed;
            return true;
        case Step::Typed:
            shown = user.HasLightPixels(x + kSixthCharacterX, y + kTextTop, kSixthCharacterWidth, kTextHeight);
            return !shown;
        }
        return true;
    });
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_TRUE(shown) << "the box never showed 0x1a2b";
    EXPECT_NE(ReadFile(tree.TmpFile("lastpresetc.pref")).find(kTagInState), std::string::npos)
        << "the typed tag never reached the parameter";
}

// Once Return closed the editor's message box, the keys are back where the program keeps them (its own focus
// window), and its Ctrl+"," opens its settings with the pointer over the editor. Under openbox the click on Import
// has just focused the program's top-level, which the program moves on to its focus window only when the window
// manager's message reaches it, with the click's time: the editor's windows may take the focus from the top-level
// before that. That order comes in some imports only: several in one run.
TEST(LumbraQKeysTest, AfterTheEditorsMessageBoxTheProgramsShortcutOpensTheSettings)
{
    constexpr int kImports = 12;
    LumbraQTree tree(lumbra_test::EnvPath("LUMBRA_Q_PROGRAM"));
    tree.LinkResources(std::string(lumbra_test::EnvPath("LUMBRA_Q_TREE")) + "/data/resources");
    tree.SetInterruptWhenSeen(true);
    tree.WritePreferences(LumbraQTree::NullDevice());
    const std::string text = tree.Root() + "/notes.lbp";
    lumbra_test::WriteFile(text, "not a preset archive\n");
    // The framework's own chooser, whatever desktop choosers this machine has: the program's PATH holds `which`
    // alone.
    const std::string noChoosers = tree.Root() + "/no_desktop_choosers";
    {
        lumbra_test::ScopedEnv path("PATH", std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin");
        ASSERT_TRUE(lumbra_editor_host::HideDesktopFileChoosers(noChoosers));
    }
    UserAtTheScreen user;
    ASSERT_TRUE(user.Open());

    // A failed import waits the hang bound for the keys: the program is still up at its end.
    const int deadLine = 3 * std::atoi(lumbra_test::EnvPath("LUMBRA_Q_SCREEN_DEAD_LINE"));
    tree.SetHangBound(std::chrono::seconds(deadLine + 30));
    std::unique_ptr<ScreenRobot> robot;
    unsigned long logo = 0;
    const ProgramRun run = tree.Run({"--dead-line", std::to_string(deadLine)}, {{"PATH", noChoosers}}, [&] {
        if (robot)
            return !robot->Done();
        const WindowPlace window = FindWindow("Lumbra Q");
        if (!window.viewable || window.height < kEditorHeight)
            return true;
        // Nothing clicked before the editor shows: a click on the program's own area for it would give that
        // area the program's keys.
        logo = user.Pixel(window.x + kLogoX, window.y + window.height - kEditorHeight + kToolbarY);
        if (logo != kLogoColour)
            return true;
        robot = std::make_unique<ScreenRobot>(
            [&, window](ScreenRobot& ioRobot) { return ImportAndOpenTheSettings(ioRobot, window, text, kImports); });
        return true;
    });
    ASSERT_TRUE(robot) << "the editor never showed its logo (" << std::hex << logo << " there); " << run.Describe();
    lumbra_test::WaitUntil([&] { return robot->Done(); });
    EXPECT_EQ(robot->Error(), "");
    EXPECT_EQ(run.exitCode, 0) << run.Describe();
}
