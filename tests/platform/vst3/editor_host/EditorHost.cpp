/*
 * Hosts a VST3 plug-in's editor in real X11 windows and drives it the way a user would, for tests.
 * EditorHost opens the display (XTEST is required), loads the module, owns the run loop and owns
 * every EditorInstance. Each instance creates the plug-in and embeds its view in a top-level
 * parent window. It sends synthetic pointer and key input through XTEST and reads pixels back from
 * the root window for probes, hashes and screenshots. Parameter edits and notes go to the
 * controller and, while audio is started, to an AudioThread that calls process() at device pace
 * and keeps a channel-averaged copy of the output in a ring of atomics. Tests move the editor
 * forward through Pump, PumpUntil or the region helpers; each turn answers window-manager focus
 * messages before pumping the run loop.
 */
#include "tests/platform/vst3/editor_host/EditorHost.h"

#include "tests/platform/vst3/editor_host/PngWriter.h"
#include "tests/support/BundleCopy.h"
#include "tests/support/WaitUntil.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/vsttypes.h"
#include "public.sdk/source/common/memorystream.h"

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
    // Stops at the first NUL or after 128 units, whichever comes first; each unit of 0x80 or above
    // becomes '?', so a non-ASCII title only matches a search text that has '?' in the same
    // places.
    for (size_t i = 0; i < 128 && inText[i] != 0; ++i)
        out += inText[i] < 0x80 ? static_cast<char>(inText[i]) : '?';
    return out;
}

// Scales one colour field of a pixel to 0..255 by shifting its mask down to bit 0. Example: mask
// 0xF800 gives shift 11 and maximum 31, so a field value of 31 yields 255 and 16 yields 16*255/31
// = 131. A zero mask yields 0.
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

// The pixel is read at image coordinates, so a one-pixel grab is read at (0, 0) whatever its place
// on screen.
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
    // The whole rectangle must lie on the screen, so a region that sticks out by a single pixel
    // gives null rather than a clipped image. The caller owns a non-null result and frees it with
    // XDestroyImage.
    if (inX < 0 || inY < 0 || inX + inWidth > screenWidth || inY + inHeight > screenHeight)
        return nullptr;
    return XGetImage(inDisplay, RootWindow(inDisplay, screen), inX, inY, static_cast<unsigned>(inWidth),
                     static_cast<unsigned>(inHeight), AllPlanes, ZPixmap);
}
} // namespace

// Destroys the window over a connection of its own, so the owning connection sees the window
// vanish as if another client removed it. Returns false only when no second connection opens; the
// destroy request itself is not checked.
bool DestroyFromAnotherClient(Window inWindow)
{
    Display* other = XOpenDisplay(nullptr);
    if (other == nullptr)
        return false;
    XDestroyWindow(other, inWindow);
    // The server sends a request's events out before it answers the next request: after the second round
    // trip they wait on every client's connection.
    XSync(other, False);
    XSync(other, False);
    XCloseDisplay(other);
    return true;
}

// Fractional milliseconds, so timings below one millisecond are not lost to rounding.
double MillisecondsSince(std::chrono::steady_clock::time_point inStart)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inStart).count();
}

// ---- AudioThread

namespace
{
// Events taken into one block at most: the block's lists never fill up, the rest waits for the next one.
constexpr int kEventsPerBlock = 256;
} // namespace

// The ring holds one atomic float per slot, so Recent can read slots while Run writes others
// without a lock.
AudioThread::AudioThread() : mRing(new std::atomic<float>[kRingSamples]) {}

AudioThread::~AudioThread()
{
    Stop();
}

bool AudioThread::Start(IComponent* inComponent, IAudioProcessor* inProcessor, double inSampleRate, int inBlockSize,
                        std::string& outError)
{
    // Stopping first lets Start be called on a running thread; the old processor is switched off
    // before the new one is set up.
    Stop();
    if (inComponent == nullptr || inProcessor == nullptr || inSampleRate <= 0 || inBlockSize <= 0)
    {
        outError = "no processor to play";
        return false;
    }
    mComponent = inComponent;
    mProcessor = inProcessor;
    mSampleRate = inSampleRate;
    mBlockSize = inBlockSize;

    // setupProcessing has to come before buses are activated and before setActive; block size and
    // rate here also size the buffers prepared below.
    ProcessSetup setup{kRealtime, kSample32, inBlockSize, inSampleRate};
    if (mProcessor->setupProcessing(setup) != kResultOk)
    {
        outError = "setupProcessing refused";
        return false;
    }
    // The main bus of each kind; its channels as the plug-in declares them.
    const auto channelsOf = [&](MediaType inType, BusDirection inDirection) {
        BusInfo info{};
        // Only bus 0 of each kind is used. A missing bus, an unreadable one or one that refuses
        // activation counts as zero channels.
        if (mComponent->getBusCount(inType, inDirection) <= 0 ||
            mComponent->getBusInfo(inType, inDirection, 0, info) != kResultOk ||
            mComponent->activateBus(inType, inDirection, 0, true) != kResultOk)
            return 0;
        return static_cast<int>(info.channelCount);
    };
    const int inputs = channelsOf(kAudio, kInput);
    mOutputChannels = channelsOf(kAudio, kOutput);
    // The event input bus is only activated; having none does not stop playback, though notes then
    // reach no bus.
    channelsOf(kEvent, kInput);
    // Without an output there is nothing to mix into the ring, and Run would divide by zero
    // channels.
    if (mOutputChannels <= 0)
    {
        outError = "the processor has no audio output";
        return false;
    }
    mData = std::make_unique<HostProcessData>();
    mData->prepare(inBlockSize, inputs, mOutputChannels, inSampleRate);
    // Lists are sized to kEventsPerBlock because TakeEvents moves at most that many events into
    // one block.
    mData->inChanges.setMaxParameters(kEventsPerBlock, 8);
    mData->inEvents.setMaxSize(kEventsPerBlock);
    // The transport reports playing at a fixed 120 BPM; the sample positions are advanced by Run
    // after each block.
    mData->context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid;
    mData->context.tempo = 120.0;
    if (mComponent->setActive(true) != kResultOk)
    {
        outError = "setActive refused";
        return false;
    }
    // Only kInternalError counts as a refusal; any other result, kNotImplemented included, lets
    // playback go on.
    if (mProcessor->setProcessing(true) == kInternalError)
    {
        mComponent->setActive(false);
        outError = "setProcessing refused";
        return false;
    }
    // Events and counters from an earlier run are dropped, and the ring is zeroed, so Recent never
    // returns samples from a previous processor.
    mEvents.Reset();
    mWritten.store(0);
    mBlocks.store(0);
    mFailures.store(0);
    for (std::size_t i = 0; i < kRingSamples; ++i)
        mRing[i].store(0.0f, std::memory_order_relaxed);
    mStop.store(false);
    mThread = std::thread([this] { Run(); });
    // Set only after the thread exists, so Post cannot queue events for a thread that is not there
    // yet.
    mRunning.store(true, std::memory_order_release);
    return true;
}

// Does nothing unless a thread was started. The thread is joined before setProcessing(false) and
// setActive(false), so process() never overlaps with them.
void AudioThread::Stop()
{
    if (!mThread.joinable())
        return;
    mRunning.store(false, std::memory_order_release);
    mStop.store(true);
    mThread.join();
    mProcessor->setProcessing(false);
    mComponent->setActive(false);
}

// The mutex serialises callers that post from different threads (the test thread, the handler,
// SetParamFromThread). Returns false while stopped, or when Push finds the queue full.
bool AudioThread::Post(const HostEvent& inEvent)
{
    if (!IsRunning())
        return false;
    const std::lock_guard<std::mutex> lock(mPostMutex);
    return mEvents.Push(inEvent);
}

// Count is capped by the request, by half the ring and by what has been written. Example: written
// = 1000 and inCount = 300 give first = 700, so slots 700..999 modulo the ring size. Keeping to
// half the ring keeps the read away from the slots Run fills next, which start at written.
std::vector<float> AudioThread::Recent(std::size_t inCount) const
{
    const std::uint64_t written = mWritten.load(std::memory_order_acquire);
    const std::size_t count = std::min<std::size_t>({inCount, kRingSamples / 2, static_cast<std::size_t>(written)});
    std::vector<float> samples(count);
    const std::uint64_t first = written - count;
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = mRing[(first + i) % kRingSamples].load(std::memory_order_relaxed);
    return samples;
}

// Runs on the audio thread between beginBlock and process. Anything beyond kEventsPerBlock stays
// queued for the next block.
void AudioThread::TakeEvents()
{
    HostEvent event;
    for (int taken = 0; taken < kEventsPerBlock && mEvents.Pop(event); ++taken)
    {
        if (event.kind == HostEvent::Kind::Param)
        {
            int32 index = 0;
            // Every change lands at sample offset 0 of the block. Two changes to one id in the
            // same block both go into that id's queue at offset 0.
            if (IParamValueQueue* queue = mData->inChanges.addParameterData(event.id, index))
                queue->addPoint(0, event.value, index);
            continue;
        }
        Event note{};
        note.busIndex = 0;
        note.sampleOffset = 0;
        note.flags = Event::kIsLive;
        if (event.kind == HostEvent::Kind::NoteOn)
        {
            note.type = Event::kNoteOnEvent;
            // The fields follow NoteOnEvent order: channel, pitch, tuning 0, velocity, length 0
            // and note id -1, which means no id.
            note.noteOn = NoteOnEvent{static_cast<int16>(event.channel),
                                      static_cast<int16>(event.pitch),
                                      0.0f,
                                      static_cast<float>(event.value),
                                      0,
                                      -1};
        }
        else
        {
            note.type = Event::kNoteOffEvent;
            // NoteOffEvent order is channel, pitch, velocity, note id -1 and tuning 0.
            note.noteOff = NoteOffEvent{static_cast<int16>(event.channel), static_cast<int16>(event.pitch),
                                        static_cast<float>(event.value), -1, 0.0f};
        }
        mData->inEvents.addEvent(note);
    }
}

// One loop pass is one block: reset the buffers, move queued events in, process, mix down into the
// ring, publish the new count, then sleep until the block's deadline.
void AudioThread::Run()
{
    using Clock = std::chrono::steady_clock;
    // Example: 512 samples at 48000 Hz give a period of about 10.67 ms.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(mBlockSize) / mSampleRate));
    auto next = Clock::now();
    while (!mStop.load(std::memory_order_acquire))
    {
        mData->beginBlock(mBlockSize);
        TakeEvents();
        // A failed process() is only counted; the block is still mixed into the ring and the loop
        // goes on.
        if (mProcessor->process(*mData) != kResultOk)
            mFailures.fetch_add(1, std::memory_order_acq_rel);
        // Only this thread writes mWritten, so a relaxed load sees its own last store.
        const std::uint64_t written = mWritten.load(std::memory_order_relaxed);
        for (int s = 0; s < mBlockSize; ++s)
        {
            float sum = 0.0f;
            for (int c = 0; c < mOutputChannels; ++c)
                sum += mData->outputChannel(c)[s];
            // Each sample is the mean of all output channels. Example: stereo 0.5 and 0.3 become
            // 0.4.
            mRing[(written + static_cast<std::uint64_t>(s)) % kRingSamples].store(
                sum / static_cast<float>(mOutputChannels), std::memory_order_relaxed);
        }
        // The release store publishes the slots written above to Recent's acquire load.
        mWritten.store(written + static_cast<std::uint64_t>(mBlockSize), std::memory_order_release);
        mBlocks.fetch_add(1, std::memory_order_acq_rel);
        mData->context.projectTimeSamples += mBlockSize;
        mData->context.continousTimeSamples += mBlockSize;

        // Paced like a device; a thread that fell far behind (a loaded machine) starts over from now.
        next += period;
        const auto now = Clock::now();
        // Example: after a 500 ms stall, next lies 490 ms behind now, so it is reset; without the
        // reset the thread would run blocks back to back to catch up.
        if (now - next > std::chrono::milliseconds(200))
            next = now;
        std::this_thread::sleep_until(next);
    }
}

// Root mean square; an empty vector gives 0 rather than a division by zero.
double Rms(const std::vector<float>& inSamples)
{
    if (inSamples.empty())
        return 0.0;
    double sum = 0.0;
    for (const float sample : inSamples)
        sum += static_cast<double>(sample) * sample;
    return std::sqrt(sum / static_cast<double>(inSamples.size()));
}

// RMS of the first difference divided by the RMS of the signal, so it rises with high-frequency
// content and does not depend on level. Example: +1, -1, +1, -1 has RMS 1 and differences of ±2,
// giving 2. A constant non-zero signal gives 0.
double Brightness(const std::vector<float>& inSamples)
{
    const double level = Rms(inSamples);
    if (inSamples.size() < 2 || level <= 0.0)
        return 0.0;
    std::vector<float> difference(inSamples.size() - 1);
    for (std::size_t i = 1; i < inSamples.size(); ++i)
        difference[i - 1] = inSamples[i] - inSamples[i - 1];
    return Rms(difference) / level;
}

// ---- RecordingHandler

void RecordingHandler::Add(Gesture inGesture)
{
    // The mutex lets Gestures and Clear run on another thread than the one delivering edits.
    const std::lock_guard<std::mutex> lock(mMutex);
    mGestures.push_back(inGesture);
}

tresult PLUGIN_API RecordingHandler::beginEdit(ParamID id)
{
    Add({Gesture::Kind::Begin, id, 0.0});
    return kResultOk;
}

// Besides being recorded, each edit is forwarded to the audio thread when one is attached, so the
// sound follows the editor without the test posting it.
tresult PLUGIN_API RecordingHandler::performEdit(ParamID id, ParamValue valueNormalized)
{
    Add({Gesture::Kind::Perform, id, valueNormalized});
    if (AudioThread* audio = mAudio.load())
        audio->Post({HostEvent::Kind::Param, id, valueNormalized, 0, 0});
    return kResultOk;
}

tresult PLUGIN_API RecordingHandler::endEdit(ParamID id)
{
    Add({Gesture::Kind::End, id, 0.0});
    return kResultOk;
}

// Restart requests are accepted and ignored, whatever their flags.
tresult PLUGIN_API RecordingHandler::restartComponent(int32 /*flags*/)
{
    return kResultOk;
}

// Answers only for IComponentHandler and FUnknown; any other interface sets obj to null and
// reports kNoInterface.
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

// Returns a copy taken under the lock, so the caller can read it while new edits arrive.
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

// Rejects null pointers and empty sizes. The window is resized and synced before onSize, so the
// view sees a parent that already has the new size.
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
    // The run loop is handed out only when one was given, with a reference added for the caller to
    // release.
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

// Audio stops first so process() ends, then the view closes, then the handler is detached; the
// plug-in is destroyed last, after nothing calls into it.
EditorInstance::~EditorInstance()
{
    StopAudio();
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

// The first audio effect class of the module is created; its controller gets mHandler so edits are
// recorded from the start.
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

// An already open editor returns true at once and leaves outTimes untouched. The steps are: create
// the view, check it takes an X11 window id, read its size, create and map the parent, optionally
// set up a focus proxy, attach, then optionally time the first paint.
bool EditorInstance::Open(OpenTimes* outTimes, ParentKind inKind)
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
    // Dropping mView releases the view before the failure is reported, so IsOpen stays false.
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
    // Index 0, 2, 4 ... sit at (0, 0) and odd indices at (320, 384); these are only requests, and
    // PlaceOnScreen reads where the window really landed.
    mY = (mIndex % 2) * 384;
    const int screen = DefaultScreen(display);
    // The background pixel is what shows until the editor paints; Open waits below until the
    // centre pixel differs from kParentColour.
    mWindow = XCreateSimpleWindow(display, RootWindow(display, screen), mX, mY, static_cast<unsigned>(mWidth),
                                  static_cast<unsigned>(mHeight), 0, 0, 0xFF00FFUL);
    // With the input hint and WM_TAKE_FOCUS, the window manager sends focus requests as client
    // messages, which AnswerWindowManager passes to TakeFocus. The 1x1 InputOnly child is where
    // that focus is parked.
    if (inKind == ParentKind::FocusProxy)
    {
        XWMHints* hints = XAllocWMHints();
        hints->flags = InputHint;
        hints->input = True;
        XSetWMHints(display, mWindow, hints);
        XFree(hints);
        Atom takeFocus = XInternAtom(display, "WM_TAKE_FOCUS", False);
        XSetWMProtocols(display, mWindow, &takeFocus, 1);
        mFocusProxy = XCreateWindow(display, mWindow, 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
        XMapWindow(display, mFocusProxy);
    }
    XMapWindow(display, mWindow);
    XSync(display, False);
    // After this mX and mY hold root coordinates; Press, Probe and the other pixel and input calls
    // add them to editor coordinates.
    if (!PlaceOnScreen())
    {
        Close();
        return Fail("the parent window never showed");
    }
    if (mFocusProxy != 0)
    {
        XSetInputFocus(display, mFocusProxy, RevertToParent, CurrentTime);
        XSync(display, False);
    }
    // The frame lets the view resize the parent and hands out the host's run loop.
    mFrame = std::make_unique<Frame>(display, mWindow, &mHost.Loop());

    start = std::chrono::steady_clock::now();
    mView->setFrame(mFrame.get());
    if (mView->attached(reinterpret_cast<void*>(mWindow), kPlatformTypeX11EmbedWindowID) != kResultOk)
    {
        Close();
        return Fail("attached failed");
    }
    const double attach = MillisecondsSince(start);
    // Paint time counts from the end of attach until the centre pixel of the editor no longer
    // matches the parent colour, for up to 10 s.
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

// Waits until the window is viewable, then overwrites mX and mY with its top-left corner in root
// coordinates. Returns false if it never became viewable or the translation failed.
bool EditorInstance::PlaceOnScreen()
{
    Display* display = mHost.GetDisplay();
    // A window manager maps the window in a frame of its own, where it chooses, and only then.
    const bool shown = lumbra_test::WaitUntil([&] {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display, mWindow, &attributes) != 0 && attributes.map_state == IsViewable;
    });
    Window child = 0;
    return shown && XTranslateCoordinates(display, mWindow, RootWindow(display, DefaultScreen(display)), 0, 0, &mX, &mY,
                                          &child) != 0;
}

// Does nothing without a proxy. If focus already sits on a direct child of the parent other than
// the proxy, such as a window the editor made and focused, it is left there; otherwise the proxy
// takes focus with the window manager's timestamp.
void EditorInstance::TakeFocus(Time inTime)
{
    if (mFocusProxy == 0)
        return;
    Display* display = mHost.GetDisplay();
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    bool embedded = false;
    // Only direct children are searched; focus on a deeper window is not counted as embedded.
    if (XQueryTree(display, mWindow, &root, &parent, &children, &count) != 0 && children != nullptr)
    {
        embedded = focus != mFocusProxy && std::find(children, children + count, focus) != children + count;
        XFree(children);
    }
    if (embedded)
        return;
    XSetInputFocus(display, mFocusProxy, RevertToParent, inTime);
    XFlush(display);
}

// By default the view is detached before its parent window is destroyed. With inParentFirst the
// parent goes first, so removed() is called on a view whose window has already vanished.
void EditorInstance::Close(bool inParentFirst)
{
    // The proxy goes with its parent.
    mFocusProxy = 0;
    if (inParentFirst && mWindow != 0)
    {
        XDestroyWindow(mHost.GetDisplay(), mWindow);
        XSync(mHost.GetDisplay(), False);
        mWindow = 0;
    }
    // removed() comes before setFrame(nullptr), so the view can still reach its frame while it
    // detaches.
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

// Zeroing mWindow keeps Close from destroying the window again. The view stays attached to a
// window that no longer exists.
bool EditorInstance::DestroyParent()
{
    if (mWindow == 0)
        return Fail("no parent window");
    if (!DestroyFromAnotherClient(mWindow))
        return Fail("cannot open a second X connection");
    mWindow = 0;
    return true;
}

// A matching title wins over a number. Otherwise the whole text must parse as a number in
// strtoul's base 0, so "42" gives 42 and "0x10" gives 16, while "12ab" or an unknown title gives
// kNoParamId.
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

// -1 lies outside the normalised range, so it can be told apart from any value a controller
// returns.
double EditorInstance::GetParam(ParamID inId) const
{
    return Controller() != nullptr ? Controller()->getParamNormalized(inId) : -1.0;
}

// The audio thread gets the change first, when one runs. The result only reflects the controller,
// so a false return may follow a change that already reached the processor.
bool EditorInstance::SetParam(ParamID inId, double inValue)
{
    if (Controller() == nullptr)
        return false;
    if (mAudio.IsRunning())
        mAudio.Post({HostEvent::Kind::Param, inId, inValue, 0, 0});
    return Controller()->setParamNormalized(inId, inValue) == kResultOk;
}

// SetParam runs on a fresh thread and is joined, so the plug-in sees the call from a thread other
// than the caller's while the caller still waits for the result.
bool EditorInstance::SetParamFromThread(ParamID inId, double inValue)
{
    std::atomic<bool> done{false};
    std::thread other([&] { done = SetParam(inId, inValue); });
    other.join();
    return done;
}

// The mapping is asked for bus 0 only. A controller that does not offer IMidiMapping, or one that
// maps nothing for this channel and number, makes the call fail.
bool EditorInstance::SendControlChange(int inChannel, int inController, int inValue)
{
    FUnknownPtr<IMidiMapping> mapping(Controller());
    ParamID id = kNoParamId;
    if (!mapping || mapping->getMidiControllerAssignment(0, static_cast<int16>(inChannel),
                                                         static_cast<CtrlNumber>(inController), id) != kResultTrue)
        return Fail("IMidiMapping names no parameter for the controller");
    // The value is clamped to 0..127 and scaled; 64 becomes about 0.504 and 200 becomes 1.0.
    return SetParam(id, std::clamp(inValue, 0, 127) / 127.0);
}

// Edits from the editor reach the audio thread only after the handler is given the thread here.
bool EditorInstance::StartAudio(double inSampleRate, int inBlockSize)
{
    if (mAudio.IsRunning())
        return true;
    std::string error;
    if (!mAudio.Start(mPlugin.Component(), mPlugin.Processor(), inSampleRate, inBlockSize, error))
        return Fail(error);
    mHandler.SetAudio(&mAudio);
    return true;
}

// The handler lets go of the thread before it stops, so performEdit no longer posts to it.
void EditorInstance::StopAudio()
{
    mHandler.SetAudio(nullptr);
    mAudio.Stop();
}

// Velocity is clamped to 1..127 so a note-on never carries 0; 127 maps to 1.0. Pitch is clamped to
// 0..127 and channel to 0..15.
bool EditorInstance::NoteOn(int inPitch, int inVelocity, int inChannel)
{
    if (!mAudio.Post({HostEvent::Kind::NoteOn, 0, std::clamp(inVelocity, 1, 127) / 127.0, std::clamp(inPitch, 0, 127),
                      std::clamp(inChannel, 0, 15)}))
        return Fail("no audio thread takes the note");
    return true;
}

// Velocity is 0; pitch and channel are clamped as for note-on.
bool EditorInstance::NoteOff(int inPitch, int inChannel)
{
    if (!mAudio.Post({HostEvent::Kind::NoteOff, 0, 0.0, std::clamp(inPitch, 0, 127), std::clamp(inChannel, 0, 15)}))
        return Fail("no audio thread takes the note");
    return true;
}

namespace
{
constexpr const char* kComponentStateFile = "component.state";
constexpr const char* kControllerStateFile = "controller.state";

// The stream's length comes from seeking to its end. Writing to a ".tmp" sibling and renaming over
// the target means a reader finds either the old file or the whole new one.
bool WriteStateFile(const fs::path& inPath, MemoryStream& inStream)
{
    int64 size = 0;
    inStream.seek(0, IBStream::kIBSeekEnd, &size);
    const fs::path temporary = inPath.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(inStream.getData(), static_cast<std::streamsize>(size));
        if (!out.flush())
            return false;
    }
    // A failed rename leaves the ".tmp" file behind and returns false.
    std::error_code error;
    fs::rename(temporary, inPath, error);
    return !error;
}

// An empty file gives an empty stream and still succeeds. The stream is rewound so the reader
// starts at byte 0.
bool ReadStateFile(const fs::path& inPath, MemoryStream& outStream)
{
    std::ifstream in(inPath, std::ios::binary);
    if (!in)
        return false;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int32 written = 0;
    if (!bytes.empty() &&
        outStream.write(const_cast<char*>(bytes.data()), static_cast<int32>(bytes.size()), &written) != kResultOk)
        return false;
    return outStream.seek(0, IBStream::kIBSeekSet, nullptr) == kResultOk;
}
} // namespace

bool EditorInstance::SaveState(const std::string& inFolder)
{
    if (mPlugin.Component() == nullptr || Controller() == nullptr)
        return Fail("no instance");
    std::error_code error;
    // A failed directory creation is not reported here; it shows up as a failed write below.
    fs::create_directories(inFolder, error);
    MemoryStream component;
    MemoryStream controller;
    // Both states are taken before anything is written, so a refusal leaves the folder as it was.
    if (mPlugin.Component()->getState(&component) != kResultOk)
        return Fail("the component gave no state");
    if (Controller()->getState(&controller) != kResultOk)
        return Fail("the controller gave no state");
    if (!WriteStateFile(fs::path(inFolder) / kComponentStateFile, component) ||
        !WriteStateFile(fs::path(inFolder) / kControllerStateFile, controller))
        return Fail("cannot write the states into " + inFolder);
    return true;
}

// Both files are read before the plug-in is touched. The component gets its state first, then the
// controller is synced from that same component state, then gets its own state.
bool EditorInstance::LoadState(const std::string& inFolder)
{
    if (mPlugin.Component() == nullptr || Controller() == nullptr)
        return Fail("no instance");
    MemoryStream component;
    MemoryStream controller;
    if (!ReadStateFile(fs::path(inFolder) / kComponentStateFile, component) ||
        !ReadStateFile(fs::path(inFolder) / kControllerStateFile, controller))
        return Fail("no states to read in " + inFolder);
    if (mPlugin.Component()->setState(&component) != kResultOk)
        return Fail("the component refused its state");
    // setState leaves the stream at its end; rewinding lets the controller read the same bytes
    // from the start.
    component.seek(0, IBStream::kIBSeekSet, nullptr);
    if (Controller()->setComponentState(&component) != kResultOk)
        return Fail("the controller refused the component's state");
    if (Controller()->setState(&controller) != kResultOk)
        return Fail("the controller refused its state");
    return true;
}

// Editor coordinates are turned into root coordinates with mX and mY; screen -1 makes XTEST use
// the current screen. Button 1 stays down until Release, and the sync makes sure the server has
// the events before returning.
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

// Off-screen points give a default Rgb rather than an error.
Rgb EditorInstance::Probe(int inX, int inY) const
{
    XImage* image = Grab(mHost.GetDisplay(), mX + inX, mY + inY, 1, 1);
    if (image == nullptr)
        return {};
    const Rgb rgb = PixelOf(*image, 0, 0);
    XDestroyImage(image);
    return rgb;
}

// Pixels come row by row, top to bottom; an empty vector means the region was not wholly on
// screen.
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
    // An FNV-1a hash over the pixels in row order. Only the low 24 bits of each pixel go in, so
    // bits beyond the colour fields do not change it. A failed grab gives 0.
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

// The size is the one the view reported when it opened. A ".png" path is written as PNG; any other
// path gets binary PPM (P6) with the same RGB bytes.
bool EditorInstance::SaveScreenshot(const std::string& inPath) const
{
    XImage* image = Grab(mHost.GetDisplay(), mX, mY, mWidth, mHeight);
    if (image == nullptr)
        return false;
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<size_t>(mWidth) * static_cast<size_t>(mHeight) * 3);
    for (int y = 0; y < mHeight; ++y)
        for (int x = 0; x < mWidth; ++x)
        {
            const Rgb pixel = PixelOf(*image, x, y);
            rgb.push_back(static_cast<std::uint8_t>(pixel.red));
            rgb.push_back(static_cast<std::uint8_t>(pixel.green));
            rgb.push_back(static_cast<std::uint8_t>(pixel.blue));
        }
    XDestroyImage(image);
    if (fs::path(inPath).extension() == ".png")
    {
        std::string error;
        return WritePng(inPath, mWidth, mHeight, rgb, error);
    }
    std::FILE* file = std::fopen(inPath.c_str(), "wb");
    if (file == nullptr)
        return false;
    std::fprintf(file, "P6\n%d %d\n255\n", mWidth, mHeight);
    const bool written = std::fwrite(rgb.data(), 1, rgb.size(), file) == rgb.size();
    // Returns false when the write was short or closing failed; both are checked.
    return std::fclose(file) == 0 && written;
}

// ---- EditorHost

EditorHost::EditorHost() : mRunLoop(owned(new Velmaro::Platform::RunLoop)) {}

EditorHost::~EditorHost()
{
    Stop();
}

// Restarting releases everything from an earlier start first. XTEST is checked at once because
// every synthetic input depends on it.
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
    // Stop drops the run loop, so a second Start makes a new one.
    if (!mRunLoop)
        mRunLoop = owned(new Velmaro::Platform::RunLoop);
    return true;
}

// Instances go first, while the module and display they use still exist; the display closes last.
// Safe to call twice, and again from the destructor.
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

// The index goes up even when creation fails, so editor placement does not depend on failures. A
// null result leaves the reason in mError.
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

// The instance is destroyed here; the caller's pointer must not be used after this.
void EditorHost::RemoveInstance(EditorInstance* inInstance)
{
    mInstances.erase(std::remove_if(mInstances.begin(), mInstances.end(),
                                    [&](const std::unique_ptr<EditorInstance>& i) { return i.get() == inInstance; }),
                     mInstances.end());
}

// Moves the pointer to the bottom-right pixel of the screen.
void EditorHost::ParkPointer()
{
    if (mDisplay == nullptr)
        return;
    const int screen = DefaultScreen(mDisplay);
    XTestFakeMotionEvent(mDisplay, screen, DisplayWidth(mDisplay, screen) - 1, DisplayHeight(mDisplay, screen) - 1,
                         CurrentTime);
    XSync(mDisplay, False);
}

bool EditorHost::Type(const std::string& inText)
{
    return TypeText(mDisplay, inText);
}

bool EditorHost::Key(const std::string& inName)
{
    return PressKey(mDisplay, inName);
}

namespace
{
// Returns false only when the symbol has no key in the current keymap. Modifiers go down in order
// and come up in reverse, so "ctrl" and "shift" are pressed Ctrl then Shift and released Shift
// then Ctrl.
bool SendKey(Display* inDisplay, KeySym inSym, const std::vector<KeySym>& inModifiers)
{
    const KeyCode code = XKeysymToKeycode(inDisplay, inSym);
    if (code == 0)
        return false;
    std::vector<KeySym> modifiers = inModifiers;
    // A character on the second level of its key (capitals, "_", ":"...) needs Shift.
    if (XkbKeycodeToKeysym(inDisplay, code, 0, 0) != inSym && XkbKeycodeToKeysym(inDisplay, code, 0, 1) == inSym)
        modifiers.push_back(XK_Shift_L);
    // Example: 'A' is not level 0 of its key (that is 'a') but is level 1, so Shift is added. A
    // symbol found on neither level is sent without Shift.
    std::vector<KeyCode> held;
    for (const KeySym modifier : modifiers)
    {
        const KeyCode modifierCode = XKeysymToKeycode(inDisplay, modifier);
        if (modifierCode == 0)
            continue;
        XTestFakeKeyEvent(inDisplay, modifierCode, True, CurrentTime);
        held.push_back(modifierCode);
    }
    XTestFakeKeyEvent(inDisplay, code, True, CurrentTime);
    XTestFakeKeyEvent(inDisplay, code, False, CurrentTime);
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        XTestFakeKeyEvent(inDisplay, *it, False, CurrentTime);
    XSync(inDisplay, False);
    return true;
}
} // namespace

// Stops at the first character it cannot type; the characters before it have already been sent.
bool TypeText(Display* inDisplay, const std::string& inText)
{
    if (inDisplay == nullptr)
        return false;
    for (const char character : inText)
    {
        const auto code = static_cast<unsigned char>(character);
        // Printable ASCII characters are their own key symbols.
        const KeySym sym = code == '\n' ? XK_Return : code == '\t' ? XK_Tab : static_cast<KeySym>(code);
        // Control characters other than newline and tab, and bytes above '~', are refused.
        if ((code < 0x20 && code != '\n' && code != '\t') || code > 0x7E || !SendKey(inDisplay, sym, {}))
            return false;
        // A widget that handles each key on its next message-loop turn keeps up.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Modifiers are split off at '+'. Example: "ctrl+shift+s" gives Control and Shift, then the key
// "s". A '+' in the last place is not split, so "ctrl++" leaves "+" as the key name. Any modifier
// other than ctrl, shift or alt fails before a key is sent.
bool PressKey(Display* inDisplay, const std::string& inName)
{
    if (inDisplay == nullptr || inName.empty())
        return false;
    std::vector<KeySym> modifiers;
    std::string rest = inName;
    for (std::size_t plus = rest.find('+'); plus != std::string::npos && plus + 1 < rest.size(); plus = rest.find('+'))
    {
        const std::string modifier = rest.substr(0, plus);
        rest = rest.substr(plus + 1);
        if (modifier == "ctrl")
            modifiers.push_back(XK_Control_L);
        else if (modifier == "shift")
            modifiers.push_back(XK_Shift_L);
        else if (modifier == "alt")
            modifiers.push_back(XK_Alt_L);
        else
            return false;
    }
    const KeySym sym = XStringToKeysym(rest.c_str());
    return sym != NoSymbol && SendKey(inDisplay, sym, modifiers);
}

bool HideDesktopFileChoosers(const std::string& inFolder)
{
    const char* path = std::getenv("PATH");
    std::string which;
    // Without a PATH variable the search uses "/usr/bin:/bin".
    std::istringstream entries(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string entry; std::getline(entries, entry, ':') && which.empty();)
        if (!entry.empty() && ::access((entry + "/which").c_str(), X_OK) == 0)
            which = entry + "/which";
    std::error_code error;
    fs::create_directories(inFolder, error);
    if (which.empty() || error)
        return false;
    // An existing entry named which is kept as it is.
    const fs::path link = fs::path(inFolder) / "which";
    if (!fs::exists(link, error))
        fs::create_symlink(which, link, error);
    // PATH is replaced by inFolder alone, so afterwards a program looked up through PATH from this
    // process or its children is found only if it is which.
    return !error && ::setenv("PATH", inFolder.c_str(), 1) == 0;
}

// Skipped when no editor has a focus proxy, leaving the host connection's events queued. Otherwise
// every pending event is taken. Only WM_TAKE_FOCUS messages are acted on; all others are dropped.
// Each one goes to the instance whose parent window it names, with the timestamp it carries in
// l[1].
void EditorHost::AnswerWindowManager()
{
    const bool proxies =
        std::any_of(mInstances.begin(), mInstances.end(),
                    [](const std::unique_ptr<EditorInstance>& inInstance) { return inInstance->FocusProxy() != 0; });
    if (mDisplay == nullptr || !proxies)
        return;
    const Atom protocols = XInternAtom(mDisplay, "WM_PROTOCOLS", False);
    const Atom takeFocus = XInternAtom(mDisplay, "WM_TAKE_FOCUS", False);
    while (XPending(mDisplay) > 0)
    {
        XEvent event;
        XNextEvent(mDisplay, &event);
        if (event.type != ClientMessage || event.xclient.message_type != protocols ||
            static_cast<Atom>(event.xclient.data.l[0]) != takeFocus)
            continue;
        for (const std::unique_ptr<EditorInstance>& instance : mInstances)
            if (instance->ParentWindow() == event.xclient.window)
                instance->TakeFocus(static_cast<Time>(event.xclient.data.l[1]));
    }
}

// Returns what the run loop's Pump reports, or 0 when there is no run loop.
int EditorHost::Turn(int inTimeoutMs)
{
    AnswerWindowManager();
    return mRunLoop ? mRunLoop->Pump(inTimeoutMs) : 0;
}

void EditorHost::Pump(int inMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(inMs);
    // The added millisecond stops the timeout from dropping to 0 when less than 1 ms is left; 0.4
    // ms would otherwise round down to 0.
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now())
        Turn(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1);
}

// Checks inDone between turns of at most 5 ms until it holds or the timeout ends. outTurns counts
// only the turns where the run loop reported activity.
bool EditorHost::PumpUntil(const std::function<bool()>& inDone, int inTimeoutMs, int* outTurns)
{
    int turns = 0;
    // Short waits: a picture reaches the screen with no descriptor of ours becoming readable.
    const bool done = lumbra_test::WaitUntil(inDone, std::chrono::milliseconds(inTimeoutMs), [&] {
        if (Turn(5) > 0)
            ++turns;
    });
    if (outTurns != nullptr)
        *outTurns = turns;
    return done;
}

// Press, inSteps moves and release, with the loop pumped in between. Example: inDx = 100 and
// inSteps = 4 give moves at +25, +50, +75 and +100, with integer division. After the first failed
// send, the later moves and the release are skipped.
bool EditorHost::Drag(EditorInstance& inEditor, int inX, int inY, int inDx, int inDy, int inSteps)
{
    bool sent = inEditor.Press(inX, inY);
    Pump(30);
    for (int i = 1; i <= inSteps; ++i)
    {
        sent = sent && inEditor.MoveTo(inX + inDx * i / inSteps, inY + inDy * i / inSteps);
        Pump(15);
    }
    sent = sent && inEditor.Release(inX + inDx, inY + inDy);
    Pump(30);
    return sent;
}

std::uint64_t EditorHost::SettledRegion(const EditorInstance& inEditor, int inX, int inY, int inWidth, int inHeight,
                                        int inTimeoutMs)
{
    std::uint64_t last = inEditor.RegionHash(inX, inY, inWidth, inHeight);
    int same = 0;
    PumpUntil(
        [&] {
            const std::uint64_t now = inEditor.RegionHash(inX, inY, inWidth, inHeight);
            same = now == last ? same + 1 : 0;
            last = now;
            // Settled means ten checks in a row gave the same hash. On timeout the last hash is
            // returned anyway, so the caller cannot tell settled from timed out.
            return same >= 10;
        },
        inTimeoutMs);
    return last;
}

// True as soon as the region's hash differs from inBefore. A region that leaves the screen hashes
// to 0, which also counts as a change unless inBefore is 0.
bool EditorHost::RegionChanges(const EditorInstance& inEditor, int inX, int inY, int inWidth, int inHeight,
                               std::uint64_t inBefore, int inTimeoutMs, int* outTurns)
{
    return PumpUntil([&] { return inEditor.RegionHash(inX, inY, inWidth, inHeight) != inBefore; }, inTimeoutMs,
                     outTurns);
}

// ---- BundleCopy

BundleCopy::BundleCopy(const std::string& inBundle, const std::string& inBase)
{
    std::error_code error;
    fs::create_directories(inBase, error);
    std::string pattern = (fs::path(inBase) / "editorhost-XXXXXX").string();
    // mkdtemp replaces the Xs to make a fresh directory. On failure mPath stays empty, which is
    // how callers see that the copy failed.
    if (::mkdtemp(pattern.data()) == nullptr)
        return;
    mRoot = pattern;
    const fs::path source = fs::path(inBundle).lexically_normal();
    // The copy keeps the bundle's folder name under the new root; lexically_normal drops a
    // trailing slash so filename() is not empty.
    const fs::path target = mRoot / source.filename();
    if (!lumbra_test::CopyBundleTree(source, target))
        return;
    fs::create_directories(mRoot / "userdata", error);
    // mPath is set only after the copy and the userdata folder both succeeded.
    if (!error)
        mPath = target.string();
}

// The whole temporary root is removed, partial copies included; errors are ignored.
BundleCopy::~BundleCopy()
{
    std::error_code error;
    if (!mRoot.empty())
        fs::remove_all(mRoot, error);
}
} // namespace lumbra_editor_host
