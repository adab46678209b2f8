/*
 * Hosts one VST3 plug-in for the standalone program. The constructor takes the component and
 * controller from the loader, and initController then wires the controller to the handler and
 * links both sides through two connection proxies that the private thread services. initController
 * also restores the saved state files and reads the MIDI assignments. SetPluginWindow embeds the
 * editor, with this object serving as its IPlugFrame and as a Linux IRunLoop built on the JUCE
 * event loop and timers. The audio thread's MIDI controller edits reach the processor through the
 * handler and the controller through a ring that MessageTimer drains. The destructor saves the
 * state and then takes all of this apart in order.
 */
#include "standalonevst3/src/Vst3Plugin.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <utility>
#include <vector>

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "basictools/SafeFile.h"
#include "log/CLog.h"
#include "log/PathTools.h"
#include "log/Resources.h"
#include "platform/FileRead.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "public.sdk/source/common/memorystream.h"
#include "standalonevst3/src/HostWindowInterface.h"
#include "standalonevst3/src/Vst3ConnectionPointProxy.h"
#include "standalonevst3/src/Vst3PluginHandler.h"
#include "standalonevst3/src/Vst3PluginLoader.h"
#include "standalonevst3/src/Vst3PrivateCommunicationThread.h"

namespace Velmaro::Standalone
{
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
constexpr const char* kConstructor = "Velmaro::Standalone::Vst3Plugin::Vst3Plugin";
constexpr const char* kDestructor = "Velmaro::Standalone::Vst3Plugin::~Vst3Plugin";
constexpr const char* kInitController = "Velmaro::Standalone::Vst3Plugin::initController";
constexpr const char* kSetPluginWindow = "Velmaro::Standalone::Vst3Plugin::SetPluginWindow";
constexpr const char* kDetachView = "Velmaro::Standalone::Vst3Plugin::DetachView";
constexpr const char* kResizeView = "Velmaro::Standalone::Vst3Plugin::resizeView";
constexpr const char* kReadFile = "Velmaro::Standalone::Vst3Plugin::ReadFileToStream";
constexpr const char* kWriteFile = "Velmaro::Standalone::Vst3Plugin::WriteStreamToFile";
constexpr const char* kRunLoop = "Velmaro::Standalone::Vst3Plugin::IRunLoop";
constexpr const char* kMessages = "Velmaro::Standalone::Vst3Plugin::ProcessControllerMessages";
constexpr const char* kViewType = "Lumbra Q";
// While edits keep arriving, the ring is read every 10 ms.
constexpr int kMessageIntervalMs = 10;
// After this many passes without a MIDI edit the ring is read every kQuietMessageIntervalMs: an idle program
// does not wake a hundred times a second. The processor has each edit at once; only the controller's copy,
// which the editor shows, waits for the next pass.
constexpr int kQuietPasses = 50;
// 50 passes at 10 ms means half a second without an edit before the timer slows to 100 ms.
constexpr int kQuietMessageIntervalMs = 100;

// A file that can be opened for reading without blocking: a readable regular file.
bool IsReadableFile(const std::string& inPath)
{
    std::error_code error;
    // The error_code overload does not throw. A missing path, a directory or a FIFO gives false
    // before any open is tried.
    return std::filesystem::is_regular_file(inPath, error) && ::access(inPath.c_str(), R_OK) == 0;
}

double MainDisplayScale()
{
    // With no primary display, the scale is 1, which leaves sizes unscaled.
    if (const juce::Displays::Display* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->scale;
    return 1.0;
}
}

// Hands the audio thread's MIDI edits to the controller on the message thread.
class Vst3Plugin::MessageTimer : public juce::Timer
{
public:
    explicit MessageTimer(Vst3Plugin& inOwner) : mOwner(inOwner) {}
    ~MessageTimer() override { stopTimer(); }
    MessageTimer(const MessageTimer&) = delete;
    MessageTimer& operator=(const MessageTimer&) = delete;

    void timerCallback() override
    {
        try
        {
            // A pass that handed any message resets the count. Otherwise the count climbs and
            // stops at kQuietPasses, so it cannot overflow during long idle periods.
            mQuietPasses = mOwner.ProcessControllerMessages() ? 0 : std::min(mQuietPasses + 1, kQuietPasses);
            const int interval = mQuietPasses < kQuietPasses ? kMessageIntervalMs : kQuietMessageIntervalMs;
            // startTimer restarts the countdown, so the timer is restarted only when the interval
            // actually changes. For example, after the 50th empty pass the interval becomes 100,
            // and the first edit after that brings back 10.
            if (getTimerInterval() != interval)
                startTimer(interval);
        }
        catch (...)
        {
            // Exceptions are caught so that the timer keeps running.
            LOG_CATCH_UNKNOWN("parameters", kMessages);
        }
    }

private:
    Vst3Plugin& mOwner;
    int mQuietPasses = 0;
};

// One timer of the editor's run loop.
class Vst3Plugin::RunLoopTimer : public juce::Timer
{
public:
    explicit RunLoopTimer(Linux::ITimerHandler* inHandler) : mHandler(inHandler) {}
    ~RunLoopTimer() override { stopTimer(); }
    RunLoopTimer(const RunLoopTimer&) = delete;
    RunLoopTimer& operator=(const RunLoopTimer&) = delete;

    void timerCallback() override
    {
        // The handler may unregister itself, which deletes this timer: keep it alive here, touch nothing after.
        const IPtr<Linux::ITimerHandler> handler = mHandler;
        try
        {
            handler->onTimer();
        }
        catch (...)
        {
            LOG_CATCH_UNKNOWN("gui", kRunLoop);
        }
    }

private:
    IPtr<Linux::ITimerHandler> mHandler;
};

Vst3Plugin::Vst3Plugin(std::unique_ptr<Vst3PluginLoader> inLoader, std::string inStateFolder,
                       std::function<double()> inDisplayScale)
    : mLoader(std::move(inLoader)), mStateFolder(std::move(inStateFolder)), mDisplayScale(std::move(inDisplayScale))
{
    // Until RefreshMidiMapping fills them, every slot holds kNoParamId, so SendMidiController
    // rejects every controller.
    for (auto& channel : mMidiMapping)
        for (std::atomic<uint32_t>& id : channel)
            id.store(kNoParamId, std::memory_order_relaxed);
    // A caller that gives no scale function gets the primary display's scale.
    if (!mDisplayScale)
        mDisplayScale = MainDisplayScale;

    // The destructor releases the handler rather than deleting it, because a plug-in may still
    // hold it.
    mHandler = new Vst3PluginHandler();
    // The callback captures this. The destructor clears it before releasing the handler.
    mHandler->SetMidiMappingChangedCallback([this] { RefreshMidiMapping(); });
    if (mLoader)
        TakeInstances();
    // The private thread exists before initController, which adds the proxies to it.
    mThread = std::make_unique<Vst3PrivateCommunicationThread>();
    mMessageTimer = std::make_unique<MessageTimer>(*this);
    mMessageTimer->startTimer(kMessageIntervalMs);
}

void Vst3Plugin::TakeInstances()
{
    try
    {
        mComponent = mLoader->getComponent();
        mController = mLoader->getController();
        // Without a component there is no processor and no bus is activated. The controller may
        // still be set.
        if (mComponent == nullptr)
            return;
        void* processor = nullptr;
        // owned adopts the reference that queryInterface added.
        if (mComponent->queryInterface(IAudioProcessor::iid, &processor) == kResultOk && processor != nullptr)
            mProcessor = owned(static_cast<IAudioProcessor*>(processor));
        // One bus of each kind is activated: audio input 0, event input 0 and audio output 0. The
        // results are not checked.
        mComponent->activateBus(kAudio, kInput, 0, true);
        mComponent->activateBus(kEvent, kInput, 0, true);
        mComponent->activateBus(kAudio, kOutput, 0, true);
        if (mController != nullptr)
        {
            void* mapping = nullptr;
            if (mController->queryInterface(IMidiMapping::iid, &mapping) == kResultOk && mapping != nullptr)
            {
                // This only probes for the interface and releases it at once. RefreshMidiMapping
                // queries it again and fills the table.
                static_cast<IMidiMapping*>(mapping)->release();
                mHasMidiMapping.store(true, std::memory_order_release);
            }
        }
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("init", kConstructor, e);
    }
}

Vst3Plugin::~Vst3Plugin()
{
    try
    {
        LOG_IN("exit", kDestructor);
        // The timer stops first, so ProcessControllerMessages no longer runs during teardown.
        mMessageTimer.reset();
        // Stopped first: no message is delivered while the state is taken.
        if (mThread && !mThread->Stop(1000))
            LOG_AT("exit", CLog::kError, kDestructor, "the private thread did not stop");
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("exit", kDestructor);
    }

    try
    {
        // The state is saved while the view, the connections and the instances are all still in
        // place.
        SaveState();
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("exit", kDestructor);
    }

    DetachView();
    // This also covers run-loop entries left when there was no view to detach.
    UnregisterRunLoopEntries();

    try
    {
        CLog::LogDebug("exit", "TERMINATE PLUGIN");
        // The proxies stay held until both sides let go of them.
        if (mControllerConnection && mProxyToProcessor != nullptr)
            mControllerConnection->disconnect(mProxyToProcessor);
        if (mProcessorConnection && mProxyToController != nullptr)
            mProcessorConnection->disconnect(mProxyToController);
        if (mProxyToProcessor != nullptr)
            mProxyToProcessor->release();
        if (mProxyToController != nullptr)
            mProxyToController->release();
        mProxyToProcessor = nullptr;
        mProxyToController = nullptr;
        mProcessorConnection = nullptr;
        mControllerConnection = nullptr;
        // Nothing of this object reaches the instances once they begin to go (a MIDI mapping change they
        // report while terminating included).
        if (mHandler != nullptr)
            mHandler->SetController(nullptr);
        // Clearing the IPtrs drops this object's references before the loader releases the
        // instances.
        mProcessor = nullptr;
        mComponent = nullptr;
        mController = nullptr;
        if (mLoader)
            mLoader->ReleaseInstances();
        if (mHandler != nullptr)
        {
            // A plug-in that keeps the handler must not reach this object through it.
            mHandler->SetMidiMappingChangedCallback({});
            mHandler->release();
        }
        mHandler = nullptr;
        mThread.reset();
        mLoader.reset();
        LOG_OUT("exit", kDestructor);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("exit", kDestructor);
    }
}

bool Vst3Plugin::initController()
{
    // Both instances are needed. Without them, nothing is connected or restored.
    if (mController == nullptr || mComponent == nullptr)
        return false;
    bool result = false;
    try
    {
        // The handler is set first, and its result decides whether the connection points are
        // queried at all.
        const tresult handlerResult = mController->setComponentHandler(mHandler);
        // A plug-in that is its own controller has no other side to connect to.
        const bool single = mLoader->IsSingleComponent();
        // A single-component plug-in counts as connected without any query. Otherwise both results
        // start as kResultFalse, so result stays false unless both queries succeed.
        tresult processorResult = single ? kResultOk : kResultFalse;
        tresult controllerResult = processorResult;
        if (handlerResult == kResultOk && !single)
        {
            void* point = nullptr;
            processorResult = mComponent->queryInterface(IConnectionPoint::iid, &point);
            if (processorResult == kResultOk && point != nullptr)
                mProcessorConnection = owned(static_cast<IConnectionPoint*>(point));
            if (processorResult == kResultOk)
            {
                point = nullptr;
                controllerResult = mController->queryInterface(IConnectionPoint::iid, &point);
                if (controllerResult == kResultOk && point != nullptr)
                    mControllerConnection = owned(static_cast<IConnectionPoint*>(point));
            }
        }
        result = handlerResult == kResultOk && processorResult == kResultOk && controllerResult == kResultOk;

        // The check on mProxyToProcessor makes a second call to initController reuse the existing
        // proxies instead of making new ones.
        if (mProcessorConnection && mControllerConnection && mProxyToProcessor == nullptr)
        {
            // What the controller sends reaches the processor through the first proxy, and the other way
            // round through the second, always on the private thread.
            mProxyToProcessor = new Vst3ConnectionPointProxy(mProcessorConnection);
            // Once result is false, connect is no longer tried, but the proxy is still added to
            // the thread.
            if (result)
                result = mControllerConnection->connect(mProxyToProcessor) == kResultOk;
            mThread->AddProxy(mProxyToProcessor);

            mProxyToController = new Vst3ConnectionPointProxy(mControllerConnection);
            if (result)
                result = mProcessorConnection->connect(mProxyToController) == kResultOk;
            mThread->AddProxy(mProxyToController);
        }

        // The state is restored even when the connection failed, so a partly connected plug-in
        // still gets its saved state.
        RestoreState();
        // After the restore: the controller's state may carry its MIDI assignments.
        RefreshMidiMapping();
        // The handler learns the controller last, once its state and MIDI mapping are in place.
        mHandler->SetController(mController);
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("init", kInitController, e);
        result = false;
    }
    return result;
}

std::string Vst3Plugin::GetStateFolder() const
{
    // The folder always ends in a slash, so "/a/b" becomes "/a/b/", ready for the file names to be
    // appended.
    if (!mStateFolder.empty())
        return mStateFolder.back() == '/' ? mStateFolder : mStateFolder + "/";
    const std::string resources = Resources::GetInstance()->GetResourcesFolder();
    if (resources.empty())
        return {};
    // An empty result means no folder, and then both restore and save do nothing.
    return GetParentFolderPath(resources) + "/tmp/";
}

void Vst3Plugin::RestoreState()
{
    const std::string folder = GetStateFolder();
    if (folder.empty())
    {
        LOG_AT("exit", CLog::kError, kInitController, "HOST no folder for the state files: nothing restored");
        return;
    }
    const std::string controllerFile = folder + kControllerStateFileName;
    const std::string processorFile = folder + kProcessorStateFileName;

    // Both files must be present. With only one of them, nothing is restored, so a state from two
    // different saves is never mixed.
    const bool controllerFound = IsReadableFile(controllerFile);
    if (!controllerFound)
        LOG_AT("exit", CLog::kError, kInitController, "Failed to find ", controllerFile);
    const bool processorFound = IsReadableFile(processorFile);
    if (!processorFound)
        LOG_AT("exit", CLog::kError, kInitController, "Failed to find ", processorFile);

    if (!controllerFound || !processorFound)
    {
        LOG_AT("exit", CLog::kNotice, kInitController, "No states files recorded");
        return;
    }

    // The processor's bytes go to the processor and, once more from the start, to the controller as the
    // component state; then the controller's own state.
    MemoryStream processorStream;
    // A processor file that fails to read skips both processor calls, but the controller's own
    // file is still tried.
    if (ReadFileToStream(processorFile, processorStream))
    {
        CLog::Check(mComponent->setState(&processorStream) == kResultOk,
                    "mProcessor->setState(&stream_p) == Steinberg::kResultOk", __LINE__, __FILE__, "init", "");
        // setState has moved the position, so the stream goes back to the start for the
        // controller.
        processorStream.seek(0, IBStream::kIBSeekSet, nullptr);
        CLog::Check(kResultOk == mController->setComponentState(&processorStream),
                    "Steinberg::kResultOk== mController->setComponentState(&stream_p)", __LINE__, __FILE__, "init", "");
    }
    MemoryStream controllerStream;
    // The controller's own state comes after the component state, so it wins where the two
    // overlap.
    if (ReadFileToStream(controllerFile, controllerStream))
        CLog::Check(kResultOk == mController->setState(&controllerStream),
                    "Steinberg::kResultOk== mController->setState(&stream_c)", __LINE__, __FILE__, "init", "");
}

void Vst3Plugin::SaveState()
{
    const std::string folder = GetStateFolder();
    const std::string controllerFile = folder + kControllerStateFileName;
    const std::string processorFile = folder + kProcessorStateFileName;
    LOG_AT("exit", CLog::kNotice, kDestructor, "ControllerStateFile = ", controllerFile);
    LOG_AT("exit", CLog::kNotice, kDestructor, "ProcessorStateFile = ", processorFile);
    // Without a plug-in (or a folder) there is nothing to save, and the last good state must stay.
    if (!IsValid() || folder.empty())
    {
        LOG_AT("exit", CLog::kError, kDestructor, "HOST no plug-in state to save");
        return;
    }

    bool saved = false;
    try
    {
        std::string error;
        // A folder that cannot be made is only logged. The writes that follow then fail and report
        // the save as failed.
        if (!CreateOwnerOnlyFolders(folder, error))
            LOG_AT("exit", CLog::kError, kDestructor, "HOST cannot make the state folder: ", error);
        // Both states are taken before either file is touched, and both files are replaced or neither.
        MemoryStream processorStream;
        MemoryStream controllerStream;
        std::string processorBytes;
        std::string controllerBytes;
        // The chain stops at the first failure. No file is touched before WriteStatePair, at the
        // very end.
        saved = mComponent->getState(&processorStream) == kResultOk &&
                StreamBytes(processorStream, processorFile, processorBytes) &&
                mController->getState(&controllerStream) == kResultOk &&
                StreamBytes(controllerStream, controllerFile, controllerBytes) &&
                WriteStatePair(processorFile, processorBytes, controllerFile, controllerBytes);
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("exit", kDestructor, e);
        saved = false;
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("exit", kDestructor);
        saved = false;
    }

    if (saved)
    {
        LOG_AT("exit", CLog::kNotice, kDestructor, "save succeeded");
        return;
    }
    // The previous files are left as they were: the last whole state is the one the next start restores.
    LOG_AT("exit", CLog::kError, kDestructor, "save failed");
}

bool Vst3Plugin::ReadFileToStream(const std::string& inPath, MemoryStream& outStream)
{
    try
    {
        std::string bytes;
        // The read is bounded by kMaxStateFileSize and only reads a regular file, so a large or
        // special file is refused without being opened in full.
        const Platform::FileReadStatus status =
            Platform::ReadRegularFile(inPath, static_cast<std::size_t>(kMaxStateFileSize), bytes);
        if (status == Platform::FileReadStatus::kTooLarge)
        {
            LOG_AT("init", CLog::kError, kReadFile, "HOST state file too large, not restored: ", inPath, " (at most ",
                   kMaxStateFileSize, " bytes)");
            return false;
        }
        if (status != Platform::FileReadStatus::kOk)
        {
            LOG_AT("init", CLog::kError, kReadFile, "HOST state file not read: ", inPath, " (",
                   Platform::DescribeFileRead(status), ")");
            return false;
        }
        // setSize may fail to allocate. A null buffer or a size other than the one asked for is
        // treated as out of memory.
        const auto size = static_cast<TSize>(bytes.size());
        outStream.setSize(size);
        // An empty file gives an empty stream and still counts as read.
        if (size > 0)
        {
            if (outStream.getData() == nullptr || outStream.getSize() != size)
            {
                LOG_AT("init", CLog::kError, kReadFile, "HOST no memory for the state file ", inPath);
                return false;
            }
            std::memcpy(outStream.getData(), bytes.data(), bytes.size());
        }
        // The plug-in reads its state from the start of the stream.
        outStream.seek(0, IBStream::kIBSeekSet, nullptr);
        return true;
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("init", kReadFile, e);
        return false;
    }
}

bool Vst3Plugin::StreamBytes(MemoryStream& inStream, const std::string& inPath, std::string& outBytes)
{
    int64 length = 0;
    // tell gives how far the plug-in wrote. For example, a 300-byte state gives a length of 300,
    // copied from offset 0 after the seek.
    inStream.tell(&length);
    int64 pos_seek = -1;
    inStream.seek(0, IBStream::kIBSeekSet, &pos_seek);
    CLog::Check(pos_seek == 0, "pos_seek==0", __LINE__, __FILE__, "state", "Error when writing file to stream",
                CLog::Named("outFile", inPath), CLog::Named("pos_seek", pos_seek));
    // A length beyond the buffer, or data without a buffer, is refused rather than copied.
    if (length < 0 || length > inStream.getSize() || (length > 0 && inStream.getData() == nullptr))
    {
        LOG_AT("state", CLog::kError, kWriteFile, "HOST state stream inconsistent, not written: ", inPath);
        return false;
    }
    outBytes.assign(inStream.getData(), static_cast<std::size_t>(length));
    return true;
}

bool Vst3Plugin::WriteStreamToFile(MemoryStream& inStream, const std::string& inPath)
{
    std::string bytes;
    // The shared safe writer: a temporary file of the same folder, synced and renamed over the old one.
    return StreamBytes(inStream, inPath, bytes) && ReplaceFileWith(inPath, bytes, {}, "state");
}

bool Vst3Plugin::WriteStatePair(const std::string& inProcessorFile, const std::string& inProcessorBytes,
                                const std::string& inControllerFile, const std::string& inControllerBytes)
{
    // The controller's file is replaced while the processor's new file waits, written, beside its old one: a
    // failed controller write keeps both old files. Should the processor's rename fail after that, the
    // controller's old bytes go back.
    std::string previousController;
    // The old controller bytes are read before anything is replaced, so they can be put back.
    const Platform::FileReadStatus previous =
        Platform::ReadRegularFile(inControllerFile, static_cast<std::size_t>(kMaxStateFileSize), previousController);
    bool controllerReplaced = false;
    const bool written = ReplaceFileWith(
        inProcessorFile, inProcessorBytes,
        [&](const std::string&) {
            controllerReplaced = ReplaceFileWith(inControllerFile, inControllerBytes, {}, "state");
            return controllerReplaced;
        },
        "state");
    // If the processor file was written, the pair is done. If the controller write failed, both
    // old files are still in place. Only the mixed case, with the controller new and the processor
    // old, goes on to undo.
    if (written || !controllerReplaced)
        return written;
    // With an old file, its bytes go back. With none before, the new file is removed. With any
    // other read status, the new controller file stays.
    if (previous == Platform::FileReadStatus::kOk)
    {
        if (!ReplaceFileWith(inControllerFile, previousController, {}, "state"))
            LOG_AT("state", CLog::kError, kWriteFile,
                   "HOST the previous controller state could not be put back: ", inControllerFile);
    }
    else if (previous == Platform::FileReadStatus::kMissing)
    {
        std::remove(inControllerFile.c_str());
    }
    return false;
}

IHostWindow* Vst3Plugin::SetPluginWindow(IHostWindow* inWindow)
{
    // The window is kept even when it is null. The editor is then created but not attached.
    mWindow = inWindow;
    LOG_IN("init", kSetPluginWindow);
    try
    {
        // The editor is created once. Later calls reuse it.
        if (mController != nullptr && !mView)
            mView = owned(mController->createView(kViewType));
        if (mView && mWindow != nullptr)
        {
            ViewRect rect;
            mView->getSize(&rect);
            // This turns the editor's size into the outer window size, which includes the bars and
            // the display scale.
            ViewRectToWindowSize(rect);
            mWindow->SetWindowSize(rect.right - rect.left, rect.bottom - rect.top);
            LOG_IN("init", kSetPluginWindow, " Attach View");
            // The frame comes first: a Linux editor asks it for the run loop while it attaches.
            mView->setFrame(this);
            if (mView->attached(mWindow->GetSubWindowHandle(), kPlatformTypeX11EmbedWindowID) != kResultOk)
                LOG_AT("init", CLog::kError, kSetPluginWindow, "HOST the editor did not attach");
        }
        LOG_IN("init", kSetPluginWindow, " set view visible");
        if (mWindow != nullptr)
        {
            mWindow->SetVisible(true);
            // The window gets this object only after it is visible.
            mWindow->SetPlugin(this);
        }
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("init", kSetPluginWindow, e);
    }
    // Returns the same window it was given.
    return mWindow;
}

void Vst3Plugin::DetachView()
{
    if (!mView)
        return;
    // Cleared first: whatever the view does while it goes finds no view here any more.
    const IPtr<IPlugView> view = mView;
    mView = nullptr;
    try
    {
        // removed comes before the frame is cleared, so the editor can still reach the frame while
        // it takes itself down.
        CLog::AssertQuietly(view->removed() == kResultOk, "Steinberg::kResultOk == mView->removed()", __LINE__,
                            __FILE__, "exit");
        view->setFrame(nullptr);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("exit", kDetachView);
    }
    // The editor is expected to unregister its descriptors and timers when it is removed. Anything
    // left over is logged and removed here.
    if (!mEventHandlers.empty() || !mTimers.empty())
    {
        LOG_AT("gui", CLog::kError, kDetachView, "HOST the editor left ", mEventHandlers.size(), " descriptors and ",
               mTimers.size(), " timers registered");
        UnregisterRunLoopEntries();
    }
}

void Vst3Plugin::ViewRectToWindowSize(ViewRect& ioRect) const
{
    const int titleBar = mWindow != nullptr ? mWindow->GetTitleBarHeight() : 0;
    const int menuBar = mWindow != nullptr ? mWindow->GetMenuBarHeight() : 0;
    // bottom becomes the height plus both bars. For example, top 0 and bottom 400 with a 20 title
    // bar and a 30 menu bar give 450.
    ioRect.bottom = ioRect.bottom + titleBar - ioRect.top + menuBar;
    const double scale = mDisplayScale ? mDisplayScale() : 1.0;
    // Only a scale above 1 shrinks the size. For example, at scale 2 a rect of 800 by 450 becomes
    // 400 by 225. A scale of 1 or below leaves it as it is.
    if (scale > 1.001)
    {
        ioRect.right = static_cast<int32>(ioRect.right * (1.0 / scale));
        ioRect.bottom = static_cast<int32>(ioRect.bottom * (1.0 / scale));
    }
}

tresult PLUGIN_API Vst3Plugin::resizeView(IPlugView* inView, ViewRect* inNewSize)
{
    if (inNewSize == nullptr)
        return kInvalidArgument;
    try
    {
        ViewRect windowRect = *inNewSize;
        ViewRectToWindowSize(windowRect);
        if (mWindow != nullptr)
            mWindow->SetWindowSize(windowRect.right - windowRect.left, windowRect.bottom - windowRect.top);
        // The editor gets its own requested size, not the window size with bars.
        if (mView)
            mView->onSize(inNewSize);
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("gui", kResizeView, e);
    }
    // The answer is kResultOk even when sizing threw.
    return kResultOk;
}

tresult Vst3Plugin::SendMidiController(int inChannel, int inController, float inValue)
{
    // This runs on the audio thread. Until a controller with IMidiMapping is seen, every
    // controller is refused.
    if (!mHasMidiMapping.load(std::memory_order_acquire))
    {
        // Not an assertion that flushes or throws: this is the audio thread.
        CLog::Check(false, "false", __LINE__, __FILE__, "deprecated_printf ");
        return kResultFalse;
    }
    // Out-of-range channel or controller numbers would index past the table, so they are refused.
    if (inChannel < 0 || inChannel >= kMidiChannelCount || inController < 0 || inController >= kMidiControllerCount)
        return kResultFalse;
    const ParamID id =
        mMidiMapping[static_cast<size_t>(inChannel)][static_cast<size_t>(inController)].load(std::memory_order_relaxed);
    if (id == kNoParamId)
        return kResultFalse;

    CLog::Check(inValue >= 0.f && inValue <= 1.f, "inValue >= 0.f && inValue <= 1.f", __LINE__, __FILE__, "exit", "");
    // The begin, perform and end calls come as one gesture for the processor's copy of the edit.
    mHandler->beginEdit(id);
    mHandler->PerformEditFromAudioThread(id, static_cast<ParamValue>(inValue));
    mHandler->endEdit(id);
    // A full ring drops the message: the processor still has the edit.
    mControllerMessages.Push(ThreadSafeMessage::SetParameter(id, inValue));
    return kResultOk;
}

bool Vst3Plugin::ProcessControllerMessages()
{
    bool handed = false;
    ThreadSafeMessage message;
    while (mControllerMessages.Pop(message))
    {
        handed = true;
        try
        {
            // A message shorter than a command code is skipped after the assertion.
            CLog::Assert(message.mSize >= sizeof(int32_t), "msg.mSize>=sizeof(ThreadSafeMessage :: CommandCode)",
                         __LINE__, __FILE__, "deprecatef_printf");
            if (message.mSize < sizeof(int32_t))
                continue;
            if (message.Command() == ThreadSafeMessage::kSetParameter)
            {
                // A controller that is already gone drops the edit without error.
                if (mController != nullptr)
                    mController->setParamNormalized(message.ParamId(), static_cast<ParamValue>(message.Value()));
            }
            else
            {
                CLog::Assert(false, "false", __LINE__, __FILE__, "deprecated_printf ");
            }
        }
        catch (const std::exception& e)
        {
            LOG_CATCH("parameters", kMessages, e);
        }
    }
    // This tells MessageTimer whether the pass handled anything, which drives its slowdown.
    return handed;
}

void Vst3Plugin::RefreshMidiMapping()
{
    IPtr<IMidiMapping> mapping;
    if (mController != nullptr)
    {
        void* object = nullptr;
        if (mController->queryInterface(IMidiMapping::iid, &object) == kResultOk && object != nullptr)
            mapping = owned(static_cast<IMidiMapping*>(object));
    }
    // The whole table is rebuilt for bus 0. A failed lookup stores kNoParamId for that slot.
    for (int16 channel = 0; channel < kMidiChannelCount; ++channel)
    {
        for (CtrlNumber controller = 0; controller < kMidiControllerCount; ++controller)
        {
            ParamID id = kNoParamId;
            if (!mapping || mapping->getMidiControllerAssignment(0, channel, controller, id) != kResultOk)
                id = kNoParamId;
            mMidiMapping[static_cast<size_t>(channel)][static_cast<size_t>(controller)].store(
                id, std::memory_order_relaxed);
        }
    }
    // Without a mapping interface the flag goes false, and SendMidiController refuses everything
    // again.
    mHasMidiMapping.store(mapping != nullptr, std::memory_order_release);
}

IParameterChanges* Vst3Plugin::GetInputParameterChanges()
{
    return mHandler->SwapEditBuffers();
}

void Vst3Plugin::OpenAboutBox()
{
    void* object = nullptr;
    // IEditController2 is optional. A plug-in without it makes this a silent no-op, as in
    // SetKnobMode.
    if (mController != nullptr && mController->queryInterface(IEditController2::iid, &object) == kResultOk &&
        object != nullptr)
    {
        const IPtr<IEditController2> controller = owned(static_cast<IEditController2*>(object));
        controller->openAboutBox(false);
    }
}

void Vst3Plugin::SetKnobMode(KnobMode inMode)
{
    void* object = nullptr;
    if (mController != nullptr && mController->queryInterface(IEditController2::iid, &object) == kResultOk &&
        object != nullptr)
    {
        const IPtr<IEditController2> controller = owned(static_cast<IEditController2*>(object));
        controller->setKnobMode(inMode);
    }
}

tresult PLUGIN_API Vst3Plugin::queryInterface(const TUID inIid, void** outObject)
{
    if (outObject == nullptr)
        return kInvalidArgument;
    // The frame and the run loop share this one reference count.
    if (FUnknownPrivate::iidEqual(inIid, FUnknown::iid) || FUnknownPrivate::iidEqual(inIid, IPlugFrame::iid))
    {
        addRef();
        *outObject = static_cast<IPlugFrame*>(this);
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual(inIid, Linux::IRunLoop::iid))
    {
        addRef();
        *outObject = static_cast<Linux::IRunLoop*>(this);
        return kResultOk;
    }
    *outObject = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API Vst3Plugin::addRef()
{
    return static_cast<uint32>(++mRefCount);
}

uint32 PLUGIN_API Vst3Plugin::release()
{
    const int32_t count = --mRefCount;
    // The object deletes itself when the last reference goes.
    if (count == 0)
        delete this;
    return static_cast<uint32>(count);
}

tresult PLUGIN_API Vst3Plugin::registerEventHandler(Linux::IEventHandler* inHandler, Linux::FileDescriptor inFd)
{
    if (inHandler == nullptr || inFd < 0)
        return kInvalidArgument;
    // Each descriptor takes one handler. A second registration for the same descriptor is refused.
    if (mEventHandlers.count(inFd) != 0)
        return kResultFalse;
    try
    {
        const IPtr<Linux::IEventHandler> handler = inHandler;
        mEventHandlers.emplace(inFd, handler);
        // The lambda holds its own reference, so the handler stays alive as long as the callback
        // is registered.
        juce::LinuxEventLoop::registerFdCallback(inFd, [handler](int inReadyFd) {
            try
            {
                handler->onFDIsSet(inReadyFd);
            }
            catch (...)
            {
                LOG_CATCH_UNKNOWN("gui", kRunLoop);
            }
        });
        return kResultOk;
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("gui", kRunLoop, e);
        // The map entry is removed again so the map matches the callbacks actually registered.
        mEventHandlers.erase(inFd);
        return kResultFalse;
    }
}

tresult PLUGIN_API Vst3Plugin::unregisterEventHandler(Linux::IEventHandler* inHandler)
{
    if (inHandler == nullptr)
        return kInvalidArgument;
    bool found = false;
    // One handler may own several descriptors, and all of them are removed.
    for (auto it = mEventHandlers.begin(); it != mEventHandlers.end();)
    {
        if (it->second.get() != inHandler)
        {
            ++it;
            continue;
        }
        found = true;
        juce::LinuxEventLoop::unregisterFdCallback(it->first);
        it = mEventHandlers.erase(it);
    }
    return found ? kResultOk : kResultFalse;
}

tresult PLUGIN_API Vst3Plugin::registerTimer(Linux::ITimerHandler* inHandler, Linux::TimerInterval inMilliseconds)
{
    if (inHandler == nullptr)
        return kInvalidArgument;
    try
    {
        // The interval is clamped to the range from 1 to the int maximum. For example, 0 ms
        // becomes 1.
        const int interval = static_cast<int>(
            std::min<Linux::TimerInterval>(std::max<Linux::TimerInterval>(inMilliseconds, 1),
                                           static_cast<Linux::TimerInterval>(std::numeric_limits<int>::max())));
        // Registering the same handler again replaces its timer. The old timer's destructor stops
        // it.
        std::unique_ptr<RunLoopTimer>& timer = mTimers[inHandler];
        timer = std::make_unique<RunLoopTimer>(inHandler);
        timer->startTimer(interval);
        return kResultOk;
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("gui", kRunLoop, e);
        mTimers.erase(inHandler);
        return kResultFalse;
    }
}

tresult PLUGIN_API Vst3Plugin::unregisterTimer(Linux::ITimerHandler* inHandler)
{
    if (inHandler == nullptr)
        return kInvalidArgument;
    // Erasing destroys the RunLoopTimer, which stops it, even when this is called from that
    // timer's own callback.
    return mTimers.erase(inHandler) != 0 ? kResultOk : kResultFalse;
}

void Vst3Plugin::UnregisterRunLoopEntries()
{
    for (const auto& entry : mEventHandlers)
        juce::LinuxEventLoop::unregisterFdCallback(entry.first);
    mEventHandlers.clear();
    mTimers.clear();
}
}
