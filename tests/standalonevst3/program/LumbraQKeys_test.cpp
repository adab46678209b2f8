// Keys typed into a text field of the editor that "Lumbra Q" shows in its window (the built program with the real
// bundle, on the Null device). Typed as a user types them, through XTEST to whatever window has the X focus; the
// program runs once in a plain server and once under a window manager (CMakeLists.txt), which moves the focus to
// the program's window on each click. The state the program keeps when it ends shows what reached the parameter.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/standalonevst3/support/LumbraQTree.h"
#include "tests/standalonevst3/support/XScreen.h"
#include "tests/support/TestEnv.h"

using lumbra_test::FindWindow;
using lumbra_test::LumbraQTree;
using lumbra_test::ProgramRun;
using lumbra_test::WindowPlace;

namespace
{
// The editor of the demo skin (at the bottom of the window, below the menu bar), its utility page's tab and the
// tag box on that page: a point of the box's empty right part, and the part where only the six characters of
// "0x1a2b" reach (the four typed ones and the caret end before it).
constexpr int kEditorWidth = 960;
constexpr int kEditorHeight = 640;
constexpr int kUtilityTabX = 402;
constexpr int kTabY = 67;
constexpr int kTagBoxX = 780;
constexpr int kTagBoxY = 144;
constexpr int kTagBoxEmptyX = 840;
constexpr int kSixthCharacterX = 746;
constexpr int kSixthCharacterWidth = 10;
constexpr int kTextTop = 136;
constexpr int kTextHeight = 16;
// The bytes 0x1a2b gives the tag parameter (least significant first), as the controller's state writes it.
const std::string kTagInState = std::string("SoundTag 4 ") + std::string("\x2b\x1a\x00\x00", 4);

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
