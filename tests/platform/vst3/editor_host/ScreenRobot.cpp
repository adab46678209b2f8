/*
 * Plays a user at the X screen from a thread and X connection of its own, running one script that
 * drives the mouse and keys through XTest. New windows are found by comparing the root's children
 * against `mSeen`, which is first filled at construction and then grows with each window taken.
 * `mLastWindow` is the newest one, and the later waits, focus checks and rectangle reads all refer
 * to it. Every wait polls through `WaitFor` every 20 ms. Menus are read by finding rows of light
 * pixels and hashing pixels until the picture holds still. While any robot lives, a shared error
 * handler silences the X errors raised on the robots' own connections.
 */
#include "tests/platform/vst3/editor_host/ScreenRobot.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>

#include "tests/platform/vst3/editor_host/EditorHost.h"
#include "tests/platform/vst3/editor_host/PngWriter.h"

namespace lumbra_editor_host
{
namespace
{
// Settling looks for a still picture before the robot goes on; one that keeps moving (a caret) is taken as it is.
constexpr std::chrono::milliseconds kSettleBound{10000};

// A window may go between the listing of the windows and a question about one: that error, on a robot's own
// connection, is expected; any other goes to the handler installed before the first robot.
std::mutex gRobotMutex;
// Connections of the live robots, guarded by `gRobotMutex`; `RobotErrors` stays installed while
// this list is non-empty.
std::vector<Display*> gRobotDisplays;
// The handler that was current when the first robot registered; it is put back when the last robot
// leaves.
XErrorHandler gHandlerBeforeRobots = nullptr;

// Any error on a registered robot connection is swallowed by returning 0; errors on other
// connections go to the earlier handler, if there was one.
int RobotErrors(Display* inDisplay, XErrorEvent* inEvent)
{
    {
        const std::lock_guard<std::mutex> lock(gRobotMutex);
        if (std::find(gRobotDisplays.begin(), gRobotDisplays.end(), inDisplay) != gRobotDisplays.end())
            return 0;
    }
    return gHandlerBeforeRobots != nullptr ? gHandlerBeforeRobots(inDisplay, inEvent) : 0;
}

void AddRobotDisplay(Display* inDisplay)
{
    const std::lock_guard<std::mutex> lock(gRobotMutex);
    // Only the first robot installs the handler, so `gHandlerBeforeRobots` holds the outer handler
    // and never `RobotErrors` itself, which would make forwarding call itself.
    if (gRobotDisplays.empty())
        gHandlerBeforeRobots = XSetErrorHandler(RobotErrors);
    gRobotDisplays.push_back(inDisplay);
}

void RemoveRobotDisplay(Display* inDisplay)
{
    const std::lock_guard<std::mutex> lock(gRobotMutex);
    gRobotDisplays.erase(std::remove(gRobotDisplays.begin(), gRobotDisplays.end(), inDisplay), gRobotDisplays.end());
    if (gRobotDisplays.empty())
    {
        XSetErrorHandler(gHandlerBeforeRobots);
        gHandlerBeforeRobots = nullptr;
    }
}
} // namespace

ScreenRobot::ScreenRobot(Script inScript) : mScript(std::move(inScript)), mDisplay(XOpenDisplay(nullptr))
{
    // Without a display the robot ends at once with an error, so `Done()` turns true and the
    // test's pump loop can stop.
    if (mDisplay == nullptr)
    {
        mError = "no X display";
        mDone = true;
        return;
    }
    AddRobotDisplay(mDisplay);
    // Snapshot of the windows present now, so only windows that appear later count as new.
    mSeen = Windows();
    // The thread starts last, after `mSeen` and `mDisplay` are ready, because `Run` uses both.
    mThread = std::thread([this] { Run(); });
}

ScreenRobot::~ScreenRobot()
{
    // The script's thread is joined before the connection it uses is closed.
    if (mThread.joinable())
        mThread.join();
    if (mDisplay == nullptr)
        return;
    XCloseDisplay(mDisplay);
    RemoveRobotDisplay(mDisplay);
}

void ScreenRobot::Run()
{
    try
    {
        // An exception from the script becomes the error text, so none escapes the thread, where
        // it would end the process.
        mError = mScript(*this);
    }
    catch (const std::exception& e)
    {
        mError = e.what();
    }
    // Set after `mError` is written, so a reader that sees `Done()` also finds the final error.
    mDone = true;
}

std::vector<Window> ScreenRobot::Windows() const
{
    std::vector<Window> windows;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // When the query fails the list stays empty; the root's children come back in stacking order,
    // bottom to top.
    if (XQueryTree(mDisplay, DefaultRootWindow(mDisplay), &root, &parent, &children, &count) != 0)
    {
        windows.assign(children, children + count);
        XFree(children);
    }
    return windows;
}

// Whether the window is a client's top-level (it has WM_STATE) or the frame a window manager made around one.
bool ScreenRobot::IsManaged(Window inWindow, int inDepth) const
{
    const Atom state = XInternAtom(mDisplay, "WM_STATE", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // A read of zero length is enough: only the returned type matters, and `None` means the window
    // has no `WM_STATE`.
    if (XGetWindowProperty(mDisplay, inWindow, state, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success)
    {
        if (data != nullptr)
            XFree(data);
        if (type != None)
            return true;
    }
    // Searches below the window up to `inDepth` levels, which finds the client's top-level inside
    // a window manager's frame.
    if (inDepth == 0)
        return false;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned childCount = 0;
    if (XQueryTree(mDisplay, inWindow, &root, &parent, &children, &childCount) == 0)
        return false;
    bool managed = false;
    for (unsigned i = 0; i < childCount && !managed; ++i)
        managed = IsManaged(children[i], inDepth - 1);
    if (children != nullptr)
        XFree(children);
    return managed;
}

bool ScreenRobot::NewWindow(ScreenRect& outWindow, bool inMenu)
{
    const std::vector<Window> windows = Windows();
    // Goes from the top of the stack down, so the first qualifying window is the topmost one.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    {
        if (std::find(mSeen.begin(), mSeen.end(), *it) != mSeen.end())
            continue;
        XWindowAttributes attributes;
        if (XGetWindowAttributes(mDisplay, *it, &attributes) == 0 || attributes.map_state != IsViewable ||
            attributes.width < 20 || attributes.height < 20)
            continue;
        // Some window managers (icewm) make their frames override-redirect too.
        const bool menu = attributes.override_redirect != 0 && !IsManaged(*it, 3);
        // A window of the other kind is not added to `mSeen`, so a later call asking for that kind
        // can still take it.
        if (menu != inMenu)
            continue;
        // Marked as seen, so a later call never picks it again even if it stays on the screen.
        mSeen.push_back(*it);
        mLastWindow = *it;
        // The attributes are relative to the parent; for the root's children these are screen
        // coordinates.
        outWindow = {attributes.x, attributes.y, attributes.width, attributes.height};
        return true;
    }
    return false;
}

bool ScreenRobot::WaitNewWindow(ScreenRect& outWindow, bool inMenu)
{
    return WaitFor([&] { return NewWindow(outWindow, inMenu); });
}

bool ScreenRobot::IsShown(Window inWindow) const
{
    const std::vector<Window> windows = Windows();
    XWindowAttributes attributes;
    // A window that is no longer a root child, after being destroyed or reparented, counts as not
    // shown.
    return std::find(windows.begin(), windows.end(), inWindow) != windows.end() &&
           XGetWindowAttributes(mDisplay, inWindow, &attributes) != 0 && attributes.map_state == IsViewable;
}

bool ScreenRobot::WaitWindowGone()
{
    return WaitFor([&] { return !IsShown(mLastWindow); });
}

bool ScreenRobot::WaitWindowGoneNudging()
{
    const ScreenRect window = LastWindow();
    int turn = 0;
    return WaitFor([&] {
        // `++turn % 2` gives 1, 0, 1, 0…, so the pointer moves one pixel to and fro on each 20 ms
        // look.
        MoveTo(window.x + window.width / 2 + (++turn % 2), window.y + window.height / 2);
        return !IsShown(mLastWindow);
    });
}

std::string ScreenRobot::AnswerFileChooser(const std::string& inPath)
{
    ScreenRect chooser;
    if (!WaitNewWindow(chooser, false))
        return "no file chooser";
    // Waits for a still picture so the click lands on drawn widgets; a chooser that never settles
    // is still used after the bound.
    WaitSettled(chooser);
    Click(chooser.x + chooser.width / 2, chooser.y + chooser.height - 62);
    Sleep(100);
    if (!Type(inPath))
        return "cannot type the path";
    Sleep(100);
    Key("Return");
    Sleep(200);
    Key("Return");
    return WaitWindowGoneNudging() ? "" : "the file chooser stays";
}

std::string ScreenRobot::GiveUp(const std::string& inWhy)
{
    for (int i = 0; i < 3; ++i)
    {
        Key("Escape");
        Sleep(100);
    }
    return inWhy;
}

bool ScreenRobot::HasTheKeys() const
{
    Window window = None;
    int revert = 0;
    XGetInputFocus(mDisplay, &window, &revert);
    // Up to the root's child that holds it.
    for (int depth = 0; depth < 16 && window != None && window != PointerRoot; ++depth)
    {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(mDisplay, window, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            XFree(children);
        // The first ancestor whose parent is the root is the top-level (or frame) that `NewWindow`
        // would have taken.
        if (parent == root)
            return window == mLastWindow;
        window = parent;
    }
    return false;
}

ScreenRect ScreenRobot::LastWindow() const
{
    XWindowAttributes attributes;
    // Before any window is found, or once the window has gone, the result is an empty rectangle.
    if (mLastWindow == 0 || XGetWindowAttributes(mDisplay, mLastWindow, &attributes) == 0)
        return {};
    return {attributes.x, attributes.y, attributes.width, attributes.height};
}

bool ScreenRobot::WaitFor(const std::function<bool()>& inDone, std::chrono::milliseconds inBound) const
{
    return lumbra_test::WaitUntil(inDone, inBound, [this] { Sleep(20); });
}

void ScreenRobot::Sleep(int inMs) const
{
    std::this_thread::sleep_for(std::chrono::milliseconds(inMs));
}

std::uint64_t ScreenRobot::Hash(const ScreenRect& inRect) const
{
    // An empty rectangle hashes to 0, the same as a failed capture.
    if (inRect.width <= 0 || inRect.height <= 0)
        return 0;
    XImage* image =
        XGetImage(mDisplay, DefaultRootWindow(mDisplay), inRect.x, inRect.y, static_cast<unsigned>(inRect.width),
                  static_cast<unsigned>(inRect.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0;
    // An xor-then-multiply hash over every pixel, so any change of a pixel almost surely changes
    // the sum.
    std::uint64_t sum = 1469598103934665603ULL;
    for (int y = 0; y < inRect.height; ++y)
        for (int x = 0; x < inRect.width; ++x)
            sum = (sum ^ XGetPixel(image, x, y)) * 1099511628211ULL;
    XDestroyImage(image);
    return sum;
}

bool ScreenRobot::SaveScreenshot(const ScreenRect& inRect, const std::string& inPath) const
{
    if (inRect.width <= 0 || inRect.height <= 0)
        return false;
    XImage* image =
        XGetImage(mDisplay, DefaultRootWindow(mDisplay), inRect.x, inRect.y, static_cast<unsigned>(inRect.width),
                  static_cast<unsigned>(inRect.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    std::vector<std::uint8_t> rgb;
    // Three bytes per pixel; the masks read red from bits 16–23, green from 8–15 and blue from
    // 0–7, so pixel 0x336699 gives 0x33, 0x66, 0x99.
    rgb.reserve(static_cast<std::size_t>(inRect.width) * static_cast<std::size_t>(inRect.height) * 3);
    for (int y = 0; y < inRect.height; ++y)
        for (int x = 0; x < inRect.width; ++x)
        {
            const unsigned long pixel = XGetPixel(image, x, y);
            rgb.push_back(static_cast<std::uint8_t>((pixel >> 16) & 0xFF));
            rgb.push_back(static_cast<std::uint8_t>((pixel >> 8) & 0xFF));
            rgb.push_back(static_cast<std::uint8_t>(pixel & 0xFF));
        }
    XDestroyImage(image);
    std::string error;
    // The writer's error text is dropped; callers get only the outcome.
    return WritePng(inPath, inRect.width, inRect.height, rgb, error);
}

bool ScreenRobot::WaitSettled(const ScreenRect& inRect)
{
    std::uint64_t last = Hash(inRect);
    int same = 0;
    return WaitFor(
        [&] {
            const std::uint64_t now = Hash(inRect);
            // Any change resets the count; five equal looks in a row, at least 100 ms of
            // stillness, end the wait.
            same = now == last ? same + 1 : 0;
            last = now;
            return same >= 5;
        },
        kSettleBound);
}

void ScreenRobot::MoveTo(int inX, int inY)
{
    // Screen -1 means the current screen; `XSync` makes the server act before the caller's sleep
    // starts.
    XTestFakeMotionEvent(mDisplay, -1, inX, inY, CurrentTime);
    XSync(mDisplay, False);
}

void ScreenRobot::Click(int inX, int inY)
{
    MoveTo(inX, inY);
    // The pauses between the move, the press and the release give the client time to see each
    // event.
    Sleep(40);
    XTestFakeButtonEvent(mDisplay, 1, True, CurrentTime);
    XSync(mDisplay, False);
    Sleep(40);
    XTestFakeButtonEvent(mDisplay, 1, False, CurrentTime);
    XSync(mDisplay, False);
}

bool ScreenRobot::Type(const std::string& inText)
{
    return TypeText(mDisplay, inText);
}

bool ScreenRobot::Key(const std::string& inName)
{
    return PressKey(mDisplay, inName);
}

std::vector<std::pair<int, int>> ScreenRobot::TextBands(const ScreenRect& inMenu, std::uint64_t* outSum) const
{
    std::vector<std::pair<int, int>> bands;
    XImage* image =
        XGetImage(mDisplay, DefaultRootWindow(mDisplay), inMenu.x, inMenu.y, static_cast<unsigned>(inMenu.width),
                  static_cast<unsigned>(inMenu.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return bands;
    if (outSum != nullptr)
    {
        std::uint64_t sum = 1469598103934665603ULL;
        for (int y = 0; y < inMenu.height; ++y)
            for (int x = 0; x < inMenu.width; ++x)
                sum = (sum ^ XGetPixel(image, x, y)) * 1099511628211ULL;
        *outSum = sum;
    }
    for (int y = 0; y < inMenu.height; ++y)
    {
        bool light = false;
        // Skips four pixels at each side; a row counts as text when any pixel in it has all three
        // channels above 150.
        for (int x = 4; x < inMenu.width - 4 && !light; ++x)
        {
            const unsigned long pixel = XGetPixel(image, x, y);
            light = ((pixel >> 16) & 0xFF) > 150 && ((pixel >> 8) & 0xFF) > 150 && (pixel & 0xFF) > 150;
        }
        if (!light)
            continue;
        // Adjacent light rows merge: light rows 10–12 and 14 give the bands (10, 12) and (14, 14).
        if (!bands.empty() && bands.back().second == y - 1)
            bands.back().second = y;
        else
            bands.emplace_back(y, y);
    }
    XDestroyImage(image);
    return bands;
}

std::string ScreenRobot::WalkMenu(const std::vector<int>& inPath)
{
    std::string error;
    for (std::size_t level = 0; level < inPath.size() && error.empty(); ++level)
    {
        ScreenRect menu;
        if (!WaitNewWindow(menu, true))
        {
            error = "no menu at level " + std::to_string(level);
            break;
        }
        // Painted once its lines stay the same. A submenu that the pointer only passed by closes again: the
        // one still shown is the one wanted.
        std::vector<std::pair<int, int>> bands;
        std::uint64_t pixels = 0;
        int same = 0;
        WaitFor([&] {
            std::uint64_t nowPixels = 0;
            const std::vector<std::pair<int, int>> now = TextBands(menu, &nowPixels);
            // Needs non-empty bands, with both the bands and the checksum unchanged for five
            // looks; once the bound runs out, the last bands are used anyway.
            same = !now.empty() && now == bands && nowPixels == pixels ? same + 1 : 0;
            bands = now;
            pixels = nowPixels;
            return same >= 5;
        });
        if (!IsShown(mLastWindow))
        {
            // The same level is tried again with the next new menu, since this one is already in
            // `mSeen`; at level 0 the unsigned wrap is undone by the loop's increment.
            --level;
            continue;
        }
        const int index = inPath[level];
        if (index >= static_cast<int>(bands.size()))
        {
            error = "level " + std::to_string(level) + " has " + std::to_string(bands.size()) + " lines";
            break;
        }
        // For example, with the band (30, 44) and `menu.y` at 200, the pointer goes to y 237, 24
        // pixels in from the menu's left edge.
        const int x = menu.x + 24;
        const int y =
            menu.y + (bands[static_cast<std::size_t>(index)].first + bands[static_cast<std::size_t>(index)].second) / 2;
        // Straight onto the item: passing over another item of a menu opens that item's submenu.
        MoveTo(x, y);
        Sleep(60);
        // Levels before the last are only hovered, which opens the submenu that the next round
        // waits for.
        if (level + 1 < inPath.size())
            continue;
        // A menu that has just opened may let a click pass unseen: clicked again until it closes. A click that
        // was seen closes the menu well within a try's wait, also on a loaded machine.
        bool closed = false;
        // Up to five clicks, each followed by a wait of up to 3 s for the menu to close.
        for (int attempt = 0; attempt < 5 && !closed; ++attempt)
        {
            MoveTo(x, y);
            Sleep(100);
            XTestFakeButtonEvent(mDisplay, 1, True, CurrentTime);
            XSync(mDisplay, False);
            Sleep(40);
            XTestFakeButtonEvent(mDisplay, 1, False, CurrentTime);
            XSync(mDisplay, False);
            closed = WaitFor([&] { return !IsShown(mLastWindow); }, std::chrono::milliseconds(3000));
        }
        if (!closed)
            error = "the last menu stays open";
    }
    // Four Escapes close whatever menus are still open, so the plug-in's modal loop can end.
    if (!error.empty())
        for (int i = 0; i < 4; ++i)
        {
            Key("Escape");
            Sleep(100);
        }
    return error;
}
} // namespace lumbra_editor_host
