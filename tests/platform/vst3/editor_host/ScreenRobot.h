#pragma once
// A user at the screen, on an X connection and a thread of its own. While the plug-in runs a menu, a dialog or
// a file chooser modally inside a turn of the host's run loop, the test's thread is inside that turn: only
// another thread can answer them. A robot runs its script once, from its construction; the test pumps the
// host until Done().

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/WaitUntil.h"

namespace lumbra_editor_host
{
struct ScreenRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class ScreenRobot
{
public:
    // The script answers an empty text when every step worked, else what failed.
    using Script = std::function<std::string(ScreenRobot&)>;

    // Made before the click that opens the first window: the windows there now are not new ones.
    explicit ScreenRobot(Script inScript);
    ~ScreenRobot();
    ScreenRobot(const ScreenRobot&) = delete;
    ScreenRobot& operator=(const ScreenRobot&) = delete;

    bool Done() const { return mDone; }
    // Empty when the script worked; read once Done().
    const std::string& Error() const { return mError; }

    // ---- steps for scripts, on the robot's thread

    // Waits for the topmost mapped window not seen before (at least 20 x 20): a menu (override-redirect, not a
    // window manager's frame) or a dialog (a top-level window of its own).
    bool WaitNewWindow(ScreenRect& outWindow, bool inMenu);
    // Waits until the last new window is no longer shown.
    bool WaitWindowGone();
    // The same with the pointer resting on the window, a pixel to and fro as a hand: the framework reads its X
    // connection when data arrives there, and a request of its own that waited for a reply may have read the
    // last keys into its queue already.
    bool WaitWindowGoneNudging();
    // The framework's own file chooser, the next new window: the path typed into its file box (the window's bottom
    // row), Return to take it (the browser goes to its folder), Return again to open it. Empty once the chooser has
    // gone, else what went wrong.
    std::string AnswerFileChooser(const std::string& inPath);
    // Escape a few times, so that whatever stays open closes and the plug-in's modal loop ends; returns `inWhy`.
    std::string GiveUp(const std::string& inWhy);
    // Whether the X focus lies in the last new window (or in the window manager's frame around it).
    bool HasTheKeys() const;
    // The rectangle of the last new window as it is now.
    ScreenRect LastWindow() const;
    // Waits until the pixels of a screen rectangle stay the same over a few looks.
    bool WaitSettled(const ScreenRect& inRect);
    // A click with the first button at screen coordinates.
    void Click(int inX, int inY);
    void MoveTo(int inX, int inY);
    bool Type(const std::string& inText);
    bool Key(const std::string& inName);
    // Points at one item per menu level, as a user does: in the newest menu window, the item is the k-th line
    // of text (separators carry none); pointing at a submenu's item opens it beside, the pointer goes over at
    // the same height, and the last item is clicked. On a failure every menu is dismissed with Escape, so the
    // plug-in's modal loop ends. Empty when it worked, else what failed.
    std::string WalkMenu(const std::vector<int>& inPath);
    // The windows of the screen bottom to top.
    std::vector<Window> Windows() const;
    void Sleep(int inMs) const;
    // The shared wait, looking at the screen every 20 ms; the bound only ends a hang.
    bool WaitFor(const std::function<bool()>& inDone,
                 std::chrono::milliseconds inBound = lumbra_test::kHangBound) const;
    std::uint64_t Hash(const ScreenRect& inRect) const;
    // A rectangle of the screen as a PNG file.
    bool SaveScreenshot(const ScreenRect& inRect, const std::string& inPath) const;
    Display* GetDisplay() const { return mDisplay; }

private:
    void Run();
    bool NewWindow(ScreenRect& outWindow, bool inMenu);
    bool IsManaged(Window inWindow, int inDepth) const;
    bool IsShown(Window inWindow) const;
    // The rows of a menu holding light pixels, as [first, last] bands: one per line of text; with a checksum
    // of every pixel (a menu that fades in keeps its bands while its dimmer lines are still below the
    // threshold, but not its pixels).
    std::vector<std::pair<int, int>> TextBands(const ScreenRect& inMenu, std::uint64_t* outSum) const;

    Script mScript;
    Display* mDisplay = nullptr;
    std::vector<Window> mSeen;
    Window mLastWindow = 0;
    std::string mError;
    std::atomic<bool> mDone{false};
    std::thread mThread;
};

// A menu answered by a robot: one item per level (see ScreenRobot::WalkMenu).
class MenuClicker
{
public:
    explicit MenuClicker(std::vector<int> inPath)
        : mRobot([path = std::move(inPath)](ScreenRobot& inRobot) { return inRobot.WalkMenu(path); })
    {
    }
    bool Done() const { return mRobot.Done(); }
    const std::string& Error() const { return mRobot.Error(); }

private:
    ScreenRobot mRobot;
};
} // namespace lumbra_editor_host
