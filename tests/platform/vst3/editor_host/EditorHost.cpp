#include "tests/platform/vst3/editor_host/EditorHost.h"

#include "tests/support/BundleCopy.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/vsttypes.h"

namespace lumbra_editor_host
{
using namespace Steinberg;
using namespace Steinberg::Vst;
namespace fs = std::filesystem;

namespace
{
// Parameter titles are short ASCII texts.
std::string Ascii(const char16* inText)
{
    std::string out;
    for (size_t i = 0; i < 128 && inText[i] != 0; ++i)
        out += inText[i] < 0x80 ? static_cast<char>(inText[i]) : '?';
    return out;
}

int Channel(unsigned long inPixel, unsigned long inMask)
{
    if (inMask == 0)
        return 0;
    int shift = 0;
    while (((inMask >> shift) & 1UL) == 0)
        ++shift;
    const unsigned long value = (inPixel & inMask) >> shift;
    const unsigned long maximum = inMask >> shift;
    return static_cast<int>(value * 255UL / maximum);
}

Rgb PixelOf(XImage& inImage, int inX, int inY)
{
    const unsigned long pixel = XGetPixel(&inImage, inX, inY);
    return Rgb{Channel(pixel, inImage.red_mask), Channel(pixel, inImage.green_mask), Channel(pixel, inImage.blue_mask)};
}

// A part of the screen; null outside it or when the server refuses.
XImage* Grab(Display* inDisplay, int inX, int inY, int inWidth, int inHeight)
{
    if (inDisplay == nullptr || inWidth <= 0 || inHeight <= 0)
        return nullptr;
    const int screen = DefaultScreen(inDisplay);
    const int screenWidth = DisplayWidth(inDisplay, screen);
    const int screenHeight = DisplayHeight(inDisplay, screen);
    if (inX < 0 || inY < 0 || inX + inWidth > screenWidth || inY + inHeight > screenHeight)
        return nullptr;
    return XGetImage(inDisplay, RootWindow(inDisplay, screen), inX, inY, static_cast<unsigned>(inWidth),
                     static_cast<unsigned>(inHeight), AllPlanes, ZPixmap);
}
} // namespace

double MillisecondsSince(std::chrono::steady_clock::time_point inStart)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inStart).count();
}

// ---- RecordingHandler

void RecordingHandler::Add(Gesture inGesture)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    mGestures.push_back(inGesture);
}

tresult PLUGIN_API RecordingHandler::beginEdit(ParamID id)
{
    Add({Gesture::Kind::Begin, id, 0.0});
    return kResultOk;
}

tresult PLUGIN_API RecordingHandler::performEdit(ParamID id, ParamValue valueNormalized)
{
    Add({Gesture::Kind::Perform, id, valueNormalized});
    return kResultOk;
}

tresult PLUGIN_API RecordingHandler::endEdit(ParamID id)
{
    Add({Gesture::Kind::End, id, 0.0});
    return kResultOk;
}

tresult PLUGIN_API RecordingHandler::restartComponent(int32 /*flags*/)
{
    return kResultOk;
}

tresult PLUGIN_API RecordingHandler::queryInterface(const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual(iid, IComponentHandler::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid))
    {
        *obj = static_cast<IComponentHandler*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

std::vector<Gesture> RecordingHandler::Gestures() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mGestures;
}

void RecordingHandler::Clear()
{
    const std::lock_guard<std::mutex> lock(mMutex);
    mGestures.clear();
}

// ---- Frame

Frame::Frame(Display* inDisplay, Window inWindow, Linux::IRunLoop* inRunLoop)
    : mDisplay(inDisplay), mWindow(inWindow), mRunLoop(inRunLoop)
{
}

tresult PLUGIN_API Frame::resizeView(IPlugView* view, ViewRect* newSize)
{
    if (view == nullptr || newSize == nullptr || newSize->getWidth() <= 0 || newSize->getHeight() <= 0)
        return kInvalidArgument;
    XResizeWindow(mDisplay, mWindow, static_cast<unsigned>(newSize->getWidth()),
                  static_cast<unsigned>(newSize->getHeight()));
    XSync(mDisplay, False);
    return view->onSize(newSize);
}

tresult PLUGIN_API Frame::queryInterface(const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid))
    {
        *obj = static_cast<IPlugFrame*>(this);
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid) && mRunLoop != nullptr)
    {
        mRunLoop->addRef();
        *obj = mRunLoop;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// ---- EditorInstance

EditorInstance::EditorInstance(EditorHost& inHost, int inIndex) : mHost(inHost), mIndex(inIndex) {}

EditorInstance::~EditorInstance()
{
    Close();
    if (Controller() != nullptr)
        Controller()->setComponentHandler(nullptr);
    mPlugin.Destroy();
}

bool EditorInstance::Fail(const std::string& inWhy)
{
    mError = inWhy;
    return false;
}

bool EditorInstance::Create()
{
    PClassInfo2 info;
    if (!mHost.Module().FindClass(kVstAudioEffectClass, info))
        return Fail("the module has no audio effect class");
    if (!mPlugin.Create(mHost.Module().GetFactory(), info.cid, mHost.Context()))
        return Fail(mPlugin.GetError());
    Controller()->setComponentHandler(&mHandler);
    return true;
}

bool EditorInstance::Open(OpenTimes* outTimes)
{
    if (IsOpen())
        return true;
    if (Controller() == nullptr)
        return Fail("no controller");
    Display* display = mHost.GetDisplay();

    auto start = std::chrono::steady_clock::now();
    IPlugView* view = Controller()->createView(ViewType::kEditor);
    if (view == nullptr)
        return Fail("createView gave no view");
    mView = owned(view);
    const double build = MillisecondsSince(start);
    if (mView->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue)
    {
        mView = nullptr;
        return Fail("the view does not take an X11 window");
    }
    ViewRect size;
    if (mView->getSize(&size) != kResultOk || size.getWidth() <= 0 || size.getHeight() <= 0)
    {
        mView = nullptr;
        return Fail("the view has no size");
    }
    mWidth = size.getWidth();
    mHeight = size.getHeight();
    // Two editors at a time overlap only at the second one's top-left corner.
    mX = (mIndex % 2) * 320;
    mY = (mIndex % 2) * 384;
    const int screen = DefaultScreen(display);
    mWindow = XCreateSimpleWindow(display, RootWindow(display, screen), mX, mY, static_cast<unsigned>(mWidth),
                                  static_cast<unsigned>(mHeight), 0, 0, 0xFF00FFUL);
    XMapWindow(display, mWindow);
    XSync(display, False);
    mFrame = std::make_unique<Frame>(display, mWindow, &mHost.Loop());

    start = std::chrono::steady_clock::now();
    mView->setFrame(mFrame.get());
    if (mView->attached(reinterpret_cast<void*>(mWindow), kPlatformTypeX11EmbedWindowID) != kResultOk)
    {
        Close();
        return Fail("attached failed");
    }
    const double attach = MillisecondsSince(start);
    if (outTimes != nullptr)
    {
        start = std::chrono::steady_clock::now();
        const int x = mWidth / 2;
        const int y = mHeight / 2;
        if (!mHost.PumpUntil([&] { return Probe(x, y) != kParentColour; }, 10000))
            return Fail("the editor painted nothing");
        *outTimes = OpenTimes{build, attach, MillisecondsSince(start)};
    }
    return true;
}

void EditorInstance::Close()
{
    if (mView != nullptr)
    {
        mView->removed();
        mView->setFrame(nullptr);
        mView = nullptr;
    }
    mFrame.reset();
    if (mWindow != 0)
    {
        XDestroyWindow(mHost.GetDisplay(), mWindow);
        XSync(mHost.GetDisplay(), False);
        mWindow = 0;
    }
}

ParamID EditorInstance::FindParam(const std::string& inTitleOrId) const
{
    if (Controller() == nullptr || inTitleOrId.empty())
        return kNoParamId;
    for (int32 i = 0; i < Controller()->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        if (Controller()->getParameterInfo(i, info) == kResultOk && Ascii(info.title) == inTitleOrId)
            return info.id;
    }
    char* end = nullptr;
    const unsigned long number = std::strtoul(inTitleOrId.c_str(), &end, 0);
    return end != nullptr && *end == '\0' ? static_cast<ParamID>(number) : kNoParamId;
}

double EditorInstance::GetParam(ParamID inId) const
{
    return Controller() != nullptr ? Controller()->getParamNormalized(inId) : -1.0;
}

bool EditorInstance::SetParam(ParamID inId, double inValue)
{
    return Controller() != nullptr && Controller()->setParamNormalized(inId, inValue) == kResultOk;
}

bool EditorInstance::SetParamFromThread(ParamID inId, double inValue)
{
    std::atomic<bool> done{false};
    std::thread other([&] { done = SetParam(inId, inValue); });
    other.join();
    return done;
}

bool EditorInstance::SendControlChange(int inChannel, int inController, int inValue)
{
    FUnknownPtr<IMidiMapping> mapping(Controller());
    ParamID id = kNoParamId;
    if (!mapping || mapping->getMidiControllerAssignment(0, static_cast<int16>(inChannel),
                                                         static_cast<CtrlNumber>(inController), id) != kResultTrue)
        return Fail("IMidiMapping names no parameter for the controller");
    return SetParam(id, std::clamp(inValue, 0, 127) / 127.0);
}

bool EditorInstance::Press(int inX, int inY)
{
    Display* display = mHost.GetDisplay();
    const bool sent = XTestFakeMotionEvent(display, -1, mX + inX, mY + inY, CurrentTime) != 0 &&
                      XTestFakeButtonEvent(display, 1, True, CurrentTime) != 0;
    XSync(display, False);
    return sent;
}

bool EditorInstance::MoveTo(int inX, int inY)
{
    Display* display = mHost.GetDisplay();
    const bool sent = XTestFakeMotionEvent(display, -1, mX + inX, mY + inY, CurrentTime) != 0;
    XSync(display, False);
    return sent;
}

bool EditorInstance::Release(int inX, int inY)
{
    Display* display = mHost.GetDisplay();
    const bool sent = XTestFakeMotionEvent(display, -1, mX + inX, mY + inY, CurrentTime) != 0 &&
                      XTestFakeButtonEvent(display, 1, False, CurrentTime) != 0;
    XSync(display, False);
    return sent;
}

Rgb EditorInstance::Probe(int inX, int inY) const
{
    XImage* image = Grab(mHost.GetDisplay(), mX + inX, mY + inY, 1, 1);
    if (image == nullptr)
        return {};
    const Rgb rgb = PixelOf(*image, 0, 0);
    XDestroyImage(image);
    return rgb;
}

std::vector<Rgb> EditorInstance::Pixels(int inX, int inY, int inWidth, int inHeight) const
{
    std::vector<Rgb> pixels;
    XImage* image = Grab(mHost.GetDisplay(), mX + inX, mY + inY, inWidth, inHeight);
    if (image == nullptr)
        return pixels;
    pixels.reserve(static_cast<size_t>(inWidth) * static_cast<size_t>(inHeight));
    for (int y = 0; y < inHeight; ++y)
        for (int x = 0; x < inWidth; ++x)
            pixels.push_back(PixelOf(*image, x, y));
    XDestroyImage(image);
    return pixels;
}

std::uint64_t EditorInstance::RegionHash(int inX, int inY, int inWidth, int inHeight) const
{
    XImage* image = Grab(mHost.GetDisplay(), mX + inX, mY + inY, inWidth, inHeight);
    if (image == nullptr)
        return 0;
    std::uint64_t hash = 14695981039346656037ULL;
    for (int y = 0; y < inHeight; ++y)
        for (int x = 0; x < inWidth; ++x)
        {
            hash ^= XGetPixel(image, x, y) & 0xFFFFFFUL;
            hash *= 1099511628211ULL;
        }
    XDestroyImage(image);
    return hash;
}

bool EditorInstance::SaveScreenshot(const std::string& inPath) const
{
    XImage* image = Grab(mHost.GetDisplay(), mX, mY, mWidth, mHeight);
    if (image == nullptr)
        return false;
    std::FILE* file = std::fopen(inPath.c_str(), "wb");
    bool written = file != nullptr;
    if (file != nullptr)
    {
        std::fprintf(file, "P6\n%d %d\n255\n", mWidth, mHeight);
        for (int y = 0; y < mHeight; ++y)
            for (int x = 0; x < mWidth; ++x)
            {
                const Rgb rgb = PixelOf(*image, x, y);
                const unsigned char bytes[3] = {static_cast<unsigned char>(rgb.red),
                                                static_cast<unsigned char>(rgb.green),
                                                static_cast<unsigned char>(rgb.blue)};
                written = written && std::fwrite(bytes, 1, 3, file) == 3;
            }
        written = std::fclose(file) == 0 && written;
    }
    XDestroyImage(image);
    return written;
}

// ---- EditorHost

EditorHost::EditorHost() : mRunLoop(owned(new Velmaro::Platform::RunLoop)) {}

EditorHost::~EditorHost()
{
    Stop();
}

bool EditorHost::Start(const std::string& inBundle)
{
    Stop();
    mDisplay = XOpenDisplay(nullptr);
    if (mDisplay == nullptr)
    {
        mError = "cannot open the X display";
        return false;
    }
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (XTestQueryExtension(mDisplay, &event, &error, &major, &minor) == 0)
    {
        mError = "the X server has no XTEST extension";
        return false;
    }
    if (!mModule.Load(inBundle))
    {
        mError = mModule.GetError();
        return false;
    }
    if (!mRunLoop)
        mRunLoop = owned(new Velmaro::Platform::RunLoop);
    return true;
}

void EditorHost::Stop()
{
    mInstances.clear();
    // Whatever a plug-in left registered is released while its code is still loaded.
    mRunLoop = nullptr;
    mModule.Unload();
    if (mDisplay != nullptr)
    {
        XCloseDisplay(mDisplay);
        mDisplay = nullptr;
    }
}

EditorInstance* EditorHost::AddInstance()
{
    auto instance = std::make_unique<EditorInstance>(*this, mNextIndex++);
    if (!instance->Create())
    {
        mError = instance->Error();
        return nullptr;
    }
    mInstances.push_back(std::move(instance));
    return mInstances.back().get();
}

void EditorHost::RemoveInstance(EditorInstance* inInstance)
{
    mInstances.erase(std::remove_if(mInstances.begin(), mInstances.end(),
                                    [&](const std::unique_ptr<EditorInstance>& i) { return i.get() == inInstance; }),
                     mInstances.end());
}

void EditorHost::ParkPointer()
{
    if (mDisplay == nullptr)
        return;
    const int screen = DefaultScreen(mDisplay);
    XTestFakeMotionEvent(mDisplay, screen, DisplayWidth(mDisplay, screen) - 1, DisplayHeight(mDisplay, screen) - 1,
                         CurrentTime);
    XSync(mDisplay, False);
}

int EditorHost::Turn(int inTimeoutMs)
{
    return mRunLoop ? mRunLoop->Pump(inTimeoutMs) : 0;
}

void EditorHost::Pump(int inMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(inMs);
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now())
        Turn(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1);
}

bool EditorHost::PumpUntil(const std::function<bool()>& inDone, int inTimeoutMs, int* outTurns)
{
    const auto start = std::chrono::steady_clock::now();
    int turns = 0;
    while (!inDone())
    {
        if (MillisecondsSince(start) > inTimeoutMs)
        {
            if (outTurns != nullptr)
                *outTurns = turns;
            return false;
        }
        // Short waits: a picture reaches the screen with no descriptor of ours becoming readable.
        if (Turn(5) > 0)
            ++turns;
    }
    if (outTurns != nullptr)
        *outTurns = turns;
    return true;
}

// ---- BundleCopy

BundleCopy::BundleCopy(const std::string& inBundle, const std::string& inBase)
{
    std::error_code error;
    fs::create_directories(inBase, error);
    std::string pattern = (fs::path(inBase) / "editorhost-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return;
    mRoot = pattern;
    const fs::path source = fs::path(inBundle).lexically_normal();
    const fs::path target = mRoot / source.filename();
    if (!lumbra_test::CopyBundleTree(source, target))
        return;
    fs::create_directories(mRoot / "userdata", error);
    if (!error)
        mPath = target.string();
}

BundleCopy::~BundleCopy()
{
    std::error_code error;
    if (!mRoot.empty())
        fs::remove_all(mRoot, error);
}
} // namespace lumbra_editor_host
