// The editor side of the AAX test host: an X window of its own, the GUI object and its timer.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/Tessel/aax/host/AaxHost.h"
#include "tests/platform/vst3/editor_host/PngWriter.h"
#include "tests/support/WaitUntil.h"

namespace AaxTest
{
namespace
{
using namespace Velmaro::Aax;

// The header keeps the display as an untyped pointer, without Xlib's types; each use here casts it
// back to Display*.
Display* AsDisplay(void* display)
{
    return static_cast<Display*>(display);
}

// Scales the channel that `mask` selects to 0..255: it shifts the field down to bit 0 and divides
// by the field's own maximum. For example, with mask 0xF800 and pixel 0x8000, the shift is 11, the
// value 16 and the maximum 31, so the result is 16*255/31 = 131.
int Channel(unsigned long pixel, unsigned long mask)
{
    // A zero mask gives 0. It also keeps the bit search below from running forever.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1UL) == 0)
        ++shift;
    const unsigned long value = (pixel & mask) >> shift;
    const unsigned long maximum = mask >> shift;
    // Multiplying before dividing keeps precision, and a full field always gives exactly 255.
    return static_cast<int>(value * 255UL / maximum);
}
} // namespace

// ---- HostWindow

void HostWindow::DisplayDeleter::operator()(void* display) const
{
    if (display != nullptr)
        XCloseDisplay(AsDisplay(display));
}

HostWindow::HostWindow(int width, int height) : mWidth(width), mHeight(height)
{
    Display* display = XOpenDisplay(nullptr);
    // Without a display, mWindow stays 0, so IsOpen() is false. Every later method then checks for
    // the null display.
    if (display == nullptr)
    {
        mError = "cannot open the X display (is DISPLAY set?)";
        return;
    }
    mDisplay.reset(display);
    const int screen = DefaultScreen(display);
    mWindow = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), 0, 0, 0x000000UL);
    XStoreName(display, mWindow, "aax_test_host");
    // These events are never acted on. PumpEvents only drains them so that the queue does not
    // grow.
    XSelectInput(display, mWindow, StructureNotifyMask | ExposureMask);
    XMapWindow(display, mWindow);
    XSync(display, False);
    // Until the server has mapped it.
    lumbra_test::WaitUntil(
        [&] {
            XWindowAttributes attributes{};
            return XGetWindowAttributes(display, mWindow, &attributes) != 0 && attributes.map_state == IsViewable;
        },
        lumbra_test::kHangBound,
        [this] {
            // Draining the events between polls lets the MapNotify and Expose traffic clear while
            // the map state is checked every 5 ms.
            PumpEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
}

HostWindow::~HostWindow()
{
    // The window is destroyed only if one was made. The unique_ptr closes the display after this
    // body, so the XSync lets the destroy reach the server first.
    if (mDisplay && mWindow != 0)
    {
        XDestroyWindow(AsDisplay(mDisplay.get()), mWindow);
        XSync(AsDisplay(mDisplay.get()), False);
    }
}

void HostWindow::PumpEvents()
{
    Display* display = AsDisplay(mDisplay.get());
    if (display == nullptr)
        return;
    // XPending never blocks. Events are read and dropped until none is waiting.
    while (XPending(display) > 0)
    {
        XEvent event{};
        XNextEvent(display, &event);
    }
}

bool HostWindow::Grab(int& width, int& height, std::vector<uint8_t>& rgb) const
{
    Display* display = AsDisplay(mDisplay.get());
    if (display == nullptr || mWindow == 0)
        return false;
    // Syncing first makes the server finish pending drawing before its pixels are read.
    XSync(display, False);
    const int screen = DefaultScreen(display);
    Window child = 0;
    int x = 0;
    int y = 0;
    // Finds where the window's origin lies on the root window. A zero return ends the grab.
    if (XTranslateCoordinates(display, mWindow, RootWindow(display, screen), 0, 0, &x, &y, &child) == 0)
        return false;
    // Clips the window to the screen. A window at x = -100 with width 1000 on a 1920-wide screen
    // gives right 900, x 0 and width 900.
    const int right = std::min(x + mWidth, DisplayWidth(display, screen));
    const int bottom = std::min(y + mHeight, DisplayHeight(display, screen));
    x = std::max(x, 0);
    y = std::max(y, 0);
    width = right - x;
    height = bottom - y;
    if (width <= 0 || height <= 0)
        return false;
    // From the screen, so that the editor's own child windows show.
    XImage* image = XGetImage(display, RootWindow(display, screen), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    rgb.clear();
    rgb.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    // Rows go top to bottom with 3 bytes per pixel. XGetPixel and the image's own masks hide the
    // server's depth and byte order.
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
        {
            const unsigned long pixel = XGetPixel(image, column, row);
            rgb.push_back(static_cast<uint8_t>(Channel(pixel, image->red_mask)));
            rgb.push_back(static_cast<uint8_t>(Channel(pixel, image->green_mask)));
            rgb.push_back(static_cast<uint8_t>(Channel(pixel, image->blue_mask)));
        }
    XDestroyImage(image);
    return true;
}

bool HostWindow::SavePng(const std::string& path, std::string& error) const
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    // Every Grab failure gives this one message.
    if (!Grab(width, height, rgb))
    {
        error = "the window cannot be grabbed";
        return false;
    }
    return lumbra_editor_host::WritePng(path, width, height, rgb, error);
}

// ---- AaxEditor

AaxEditor::AaxEditor(const AaxModule& module, AaxInstance& instance, HostWindow* window, uintptr_t headlessId)
    : mWindow(window), mContainer(window != nullptr ? window->Id() : headlessId)
{
    // Returning here leaves mGui null, so IsValid() is false and the destructor does nothing.
    if (module.GetDescription().guiFactory == nullptr)
    {
        mError = "the module registered no GUI factory (proc pointer 1)";
        return;
    }
    mGui = module.CreateGUI();
    if (mGui == nullptr)
    {
        mError = "the GUI factory gave no GUI object";
        return;
    }
    // A failed Initialize still keeps mGui, so IsValid() stays true and the destructor still calls
    // Uninitialize and deletes it.
    const Result result = mGui->Initialize(instance.Effect());
    if (result != kSuccess)
        mError = "the GUI's Initialize failed with " + std::to_string(result);
}

AaxEditor::~AaxEditor()
{
    if (mGui == nullptr)
        return;
    // The view is detached before Uninitialize.
    if (mOpen)
        Close();
    mGui->Uninitialize();
    delete mGui;
}

Result AaxEditor::Open()
{
    if (mGui == nullptr)
        return kErrorNullObject;
    const Result result = mGui->SetViewContainer(&mContainer);
    // mOpen is set even when SetViewContainer fails, so the destructor still calls Close.
    mOpen = true;
    return result;
}

Result AaxEditor::Close()
{
    if (mGui == nullptr)
        return kErrorNullObject;
    mOpen = false;
    return mGui->SetViewContainer(nullptr);
}

Result AaxEditor::GetViewSize(Point& size) const
{
    if (mGui == nullptr)
        return kErrorNullObject;
    return mGui->GetViewSize(&size);
}

void AaxEditor::RunTimer(int milliseconds, int periodMs)
{
    if (mGui == nullptr)
        return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // A period below 1 ms is raised to 1 ms, so the loop cannot spin.
    const auto period = std::chrono::milliseconds(std::max(1, periodMs));
    // The do-while loop gives one wake-up even when `milliseconds` is zero or negative.
    do
    {
        mGui->TimerWakeup();
        if (mWindow != nullptr)
            mWindow->PumpEvents();
        std::this_thread::sleep_for(period);
    } while (std::chrono::steady_clock::now() < end);
}
} // namespace AaxTest
