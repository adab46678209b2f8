/*
 * Hosts a VST3 plug-in behind the AAX-facing fake-host interface. The constructor loads the module
 * and takes the factory's first audio-module class. Init then hands the factory to a CVST3Loader,
 * which holds the component and controller that later calls reach through Component and
 * Controller. Each Process block fills the loader's process context from the AAX transport,
 * converts MIDI input, assigns buffers and runs the loader. State is stored as two length-prefixed
 * blobs, and the editor is a controller view attached to the container with a CPlugFrame and a run
 * loop pumped from OnIdle. Quit and the destructor both close the view before the loader goes.
 */
#include "Tessel/src/vst3/CFakeHostVST3.h"

#include <cstring>
#include <limits>

#include "Tessel/src/FakeHostGuard.h"
#include "Tessel/src/vst3/CHandleMidi.h"
#include "Tessel/src/vst3/CPlugFrame.h"
#include "Tessel/src/vst3/CVST3Loader.h"
#include "log/CLog.h"
#include "platform/Utf16Text.h"
#include "pluginterfaces/base/funknown.h"
#include "public.sdk/source/common/memorystream.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
constexpr size_t kVendorRoom = sizeof(PFactoryInfo::vendor);
// A parameter carrying either flag is reported by GetParameterInfo as not automatable.
constexpr int32 kReadOnlyOrHidden = ParameterInfo::kIsReadOnly | ParameterInfo::kIsHidden;

using Tessel::FieldText;
using Tessel::Guarded;

// Writes the length as four little-endian bytes on any platform, for example 300 (0x12C) as 2C 01
// 00 00.
void WriteLength(char* at, uint32_t length)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>((length >> (8 * i)) & 0xFFu);
}

// Undoes WriteLength; the unsigned char cast stops bytes of 0x80 and above from sign-extending, so
// 2C 01 00 00 reads back as 300.
uint32_t ReadLength(const char* at)
{
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= static_cast<uint32_t>(static_cast<unsigned char>(at[i])) << (8 * i);
    return length;
}

// The loader's tables and its audio-thread transfers, as the MIDI conversion sees them.
class LoaderMidiTarget final : public IMidiTarget
{
public:
    explicit LoaderMidiTarget(CVST3Loader& loader) : mLoader(loader) {}
    bool HasMidiMapping(int channel) const override { return mLoader.HasMidiMapping(channel); }
    int64_t GetMidiMapping(int channel, int entry) const override { return mLoader.GetMidiMapping(channel, entry); }
    int64_t GetProgramChangeParameter(int channel) const override { return mLoader.GetProgramChangeParameter(channel); }
    int32_t GetProgramChangeStepCount(int channel) const override { return mLoader.GetProgramChangeStepCount(channel); }
    // Both transfers are tagged as audio-thread producers because this target exists only inside
    // Process, whereas AddInputChangeForProcessing tags its changes as coming from the parameter
    // thread.
    void AddControllerChange(ParamID id, double value) override
    {
        mLoader.AddControllerChange(id, value, CVST3Loader::Producer::kAudioThread);
    }
    void AddInputParameterChange(ParamID id, double value, int32_t offset) override
    {
        mLoader.AddInputParameterChange(id, value, offset, CVST3Loader::Producer::kAudioThread);
    }

private:
    CVST3Loader& mLoader;
};

// The end position is the number of bytes the plug-in wrote into the stream; the stream is rewound
// afterwards.
int64 StreamLength(MemoryStream& stream)
{
    int64 end = 0;
    stream.seek(0, IBStream::kIBSeekEnd, &end);
    stream.seek(0, IBStream::kIBSeekSet, nullptr);
    return end;
}
}

// When loading fails, the constructor returns with mFactory still null, which Init,
// GetVendorString and GetVendorVersion each check before doing anything.
CFakeHostVST3::CFakeHostVST3(Velmaro::Aax::IEffectServices* owner, const std::string& path) : mOwner(owner)
{
    Guarded("CFakeHostVST3::CFakeHostVST3", [&] {
        LOG_AT("fakehost", CLog::kInfo, "CFakeHostVST3::CFakeHostVST3");
        const int bundleLevel = CLog::GetInstance()->GetCategoryLevel("bundle");
        if (bundleLevel >= 0 && bundleLevel <= CLog::kDebug)
            CLog::Log("bundle", CLog::kDebug, "VST3 module validation skipped - no validator on this platform");
        CLog::Log("bundle", CLog::kInfo, "Load Bundle ", path);
        if (!mModule.Load(path))
        {
            using Failure = Velmaro::Platform::Vst3Module::Failure;
            if (mModule.GetFailure() == Failure::kNotLoaded)
                CLog::Log("process", CLog::kNotice, "Library not found - Path = ", path);
            else
                CLog::Log("process", CLog::kNotice, "Loaded.");
            CLog::Log("bundle", CLog::kError, "Invalid Module ", path);
            CLog::Log("bundle", CLog::kDebug, mModule.GetError());
            return;
        }
        CLog::Log("process", CLog::kNotice, "Loaded.");
        mFactory = mModule.GetFactory();

        // The search stops at the first audio-module class. If none matches, mClassInfo keeps
        // whatever the last successful getClassInfo wrote.
        const int32 count = mFactory->countClasses();
        for (int32 i = 0; i < count; ++i)
        {
            if (mFactory->getClassInfo(i, &mClassInfo) == kResultOk &&
                FieldText(mClassInfo.category, sizeof(mClassInfo.category)) == kAudioModuleClass)
                break;
        }
        // queryInterface adds a reference, which the release below gives back. The second search
        // fills mClassInfo2, whose version GetVendorVersion reports; when the cast fails,
        // mClassInfo2 stays as it was.
        IPluginFactory2* factory2 = nullptr;
        if (mFactory->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&factory2)) != kResultOk ||
            factory2 == nullptr)
        {
            CLog::Log("fakehost", CLog::kInfo, "VST3 cast to IPluginFactory2 failed...");
        }
        else
        {
            for (int32 i = 0; i < count; ++i)
            {
                if (factory2->getClassInfo2(i, &mClassInfo2) == kResultOk &&
                    FieldText(mClassInfo2.category, sizeof(mClassInfo2.category)) == kAudioModuleClass)
                    break;
            }
            factory2->release();
        }
    });
}

// The order matters: view first, then loader, then the factory pointer, and last the module, since
// the objects before it live in the module's code.
CFakeHostVST3::~CFakeHostVST3()
{
    Guarded("CFakeHostVST3::~CFakeHostVST3", [&] {
        LOG_AT("fakehost", CLog::kInfo, "CFakeHostVST3::~CFakeHostVST3");
        // Nothing of the plug-in may outlive its module.
        CloseView();
        mLoader.reset();
        mFactory = nullptr;
        mModule.Unload();
    });
}

// Null before Init, after Quit, and when the module failed to load; Component behaves the same.
IEditController* CFakeHostVST3::Controller() const
{
    return mLoader ? mLoader->GetController() : nullptr;
}

IComponent* CFakeHostVST3::Component() const
{
    return mLoader ? mLoader->GetComponent() : nullptr;
}

// A second Init while a loader exists, or an Init after a failed load, does nothing.
void CFakeHostVST3::Init()
{
    Guarded("CFakeHostVST3::Init", [&] {
        if (mFactory == nullptr || mLoader)
            return;
        // The loader gives this reference back once it has made the plug-in's objects.
        mFactory->addRef();
        mLoader = std::make_unique<CVST3Loader>(mFactory, mClassInfo, mOwner);
        CLog::Assert(mLoader != nullptr, "mVst3Loader!=0", __LINE__, __FILE__, "bundle");
    });
}

void CFakeHostVST3::SetupProcessing()
{
    Guarded("CFakeHostVST3::SetupProcessing", [&] {
        if (mLoader)
            mLoader->setupProcessing();
    });
}

// Quit keeps the factory and module, so a later Init can build a fresh loader.
void CFakeHostVST3::Quit()
{
    Guarded("CFakeHostVST3::Quit", [&] {
        LOG_AT("fakehost", CLog::kInfo, "CFakeHostVST3::Quit");
        CloseView();
        mLoader.reset();
    });
}

std::string CFakeHostVST3::GetVendorString()
{
    return Guarded("CFakeHostVST3::GetVendorString", std::string(), [&] {
        if (mFactory == nullptr)
            return std::string();
        PFactoryInfo info{};
        if (mFactory->getFactoryInfo(&info) != kResultOk)
            return std::string();
        // FieldText reads at most the vendor field's size, so text without a terminating zero
        // stays bounded.
        return FieldText(info.vendor, kVendorRoom);
    });
}

// Not guarded; it reads only the class info filled by the constructor.
std::string CFakeHostVST3::GetVendorVersion()
{
    if (mFactory == nullptr)
        return std::string();
    return FieldText(mClassInfo2.version, sizeof(mClassInfo2.version));
}

int32_t CFakeHostVST3::GetUniqueID()
{
    return 0;
}

int32_t CFakeHostVST3::GetParameterCount()
{
    // -1 signals that no controller exists yet, or no longer does.
    return Guarded("CFakeHostVST3::GetParameterCount", -1, [&] {
        IEditController* controller = Controller();
        return controller != nullptr ? static_cast<int32_t>(controller->getParameterCount()) : -1;
    });
}

bool CFakeHostVST3::GetParameterInfo(int32_t index, std::string& name, float& value)
{
    // The outputs are reset first, so any failure leaves an empty name, a value of -1 and a false
    // answer.
    name.clear();
    value = -1.f;
    return Guarded("CFakeHostVST3::GetParameterInfo", false, [&] {
        IEditController* controller = Controller();
        ParameterInfo info{};
        if (controller == nullptr || controller->getParameterInfo(index, info) != kResultOk)
            return false;
        value = static_cast<float>(info.defaultNormalizedValue);
        name = Velmaro::Platform::Utf16ToUtf8(reinterpret_cast<const char16_t*>(info.title), 128);
        // The AAX side addresses parameters by index: the plug-in's identifiers must be their indices. What a
        // plug-in answers is outside input: reported, never asserted.
        if (static_cast<ParamID>(index) != info.id)
            CLog::LogError("fakehost", "Bad access to parameters info", CLog::Named("inParamIndex", index),
                           CLog::Named("info.id", info.id), CLog::Named("outName", name));
        // True only when the parameter is neither read-only nor hidden.
        return (info.flags & kReadOnlyOrHidden) == 0;
    });
}

void CFakeHostVST3::SetControllerParameter(int32_t index, double value)
{
    Guarded("CFakeHostVST3::SetControllerParameter", [&] {
        if (IEditController* controller = Controller())
            controller->setParamNormalized(static_cast<ParamID>(index), value);
    });
}

void CFakeHostVST3::AddInputChangeForProcessing(int32_t index, double value)
{
    Guarded("CFakeHostVST3::AddInputChangeForProcessing", [&] {
        if (mLoader)
            mLoader->AddInputParameterChange(static_cast<ParamID>(index), value, 0,
                                             CVST3Loader::Producer::kParameterThread);
    });
}

// Expects a loader, which Process checks before calling. The state is reassigned each block, so
// kPlaying is set only for blocks whose transport reports playing. Any field whose transport query
// fails keeps its value from the previous block.
void CFakeHostVST3::UpdateProcessContext(const Velmaro::Aax::AlgorithmContext& context)
{
    ProcessContext& processContext = mLoader->GetProcessContext();
    processContext.state =
        ProcessContext::kProjectTimeMusicValid | ProcessContext::kTempoValid | ProcessContext::kTimeSigValid;
    if (context.sampleRate != nullptr)
    {
        const double rate = *context.sampleRate;
        // The plug-in keeps the rate it was set up with; only its process context follows the AAX host.
        if (processContext.sampleRate != 0 && rate != processContext.sampleRate)
            CLog::Log("fakehost", CLog::kWarning, "Sample rate changed from ", processContext.sampleRate, " to ", rate,
                      " - processing keeps its set-up rate");
        processContext.sampleRate = rate;
    }
    const Velmaro::Aax::ITransportNode* transport = context.transport;
    if (transport == nullptr)
        return;
    double tempo = 0;
    if (transport->GetCurrentTempo(&tempo) == Velmaro::Aax::kSuccess)
        processContext.tempo = tempo;
    int32_t numerator = 0;
    int32_t denominator = 0;
    if (transport->GetCurrentMeter(&numerator, &denominator) == Velmaro::Aax::kSuccess)
    {
        processContext.timeSigNumerator = numerator;
        processContext.timeSigDenominator = denominator;
    }
    int64_t ticks = 0;
    // Ticks become quarter notes: a position of twice kTicksPerQuarterNote gives a
    // projectTimeMusic of 2.0.
    if (transport->GetCurrentTickPosition(&ticks) == Velmaro::Aax::kSuccess)
        processContext.projectTimeMusic =
            static_cast<double>(ticks) / static_cast<double>(Velmaro::Aax::kTicksPerQuarterNote);
    int64_t sampleLocation = 0;
    if (transport->GetCurrentNativeSampleLocation(&sampleLocation) == Velmaro::Aax::kSuccess)
        processContext.projectTimeSamples = sampleLocation;
    bool playing = false;
    if (transport->IsTransportPlaying(&playing) == Velmaro::Aax::kSuccess && playing)
        processContext.state |= ProcessContext::kPlaying;
}

// The steps run in order: the process context, then MIDI (which can add parameter changes), then
// the buffers, then processing. A missing or zero buffer length assigns the buffers but runs no
// processing.
void CFakeHostVST3::Process(const Velmaro::Aax::AlgorithmContext* context)
{
    if (!mLoader || context == nullptr)
        return;
    Guarded("CFakeHostVST3::Process", [&] {
        UpdateProcessContext(*context);
        LoaderMidiTarget target(*mLoader);
        CHandleMidi::PushInputMidiEvents(context->midiInput, mLoader->GetInputEventList(),
                                         &mLoader->GetInputParameterChanges(), target);
        mLoader->AssignBuffers(context->audioInputs, context->audioOutputs);
        if (context->bufferLength != nullptr && *context->bufferLength > 0)
            mLoader->Process(*context->bufferLength);
    });
}

void CFakeHostVST3::GetState(uint32_t& size, void* data)
{
    Guarded("CFakeHostVST3::GetState", [&] { GetStateOf(Component(), Controller(), size, data); });
}

void CFakeHostVST3::SetState(uint32_t size, const void* data)
{
    Guarded("CFakeHostVST3::SetState", [&] { SetStateOf(Component(), Controller(), size, data); });
}

// size is the room on entry and the needed size on exit, so a call with null data serves as a size
// query. The record is a 4-byte component length, the component bytes, a 4-byte controller length,
// then the controller bytes. For example, c=100 and k=20 make a 128-byte record with the second
// length at offset 104 and the controller data at 108. Without a component or controller, only
// kStateOverhead is reported and nothing is written.
void CFakeHostVST3::GetStateOf(IComponent* component, IEditController* controller, uint32_t& size, void* data)
{
    const uint32_t room = size;
    size = kStateOverhead;
    if (component == nullptr || controller == nullptr)
        return;
    CLog::Log("fakehost", CLog::kDebug, "GetState \n[LOG] ## outpData = ", data);
    MemoryStream componentState;
    MemoryStream controllerState;
    component->getState(&componentState);
    controller->getState(&controllerState);
    const int64 componentSize = StreamLength(componentState);
    const int64 controllerSize = StreamLength(controllerState);
    const uint64_t payload = static_cast<uint64_t>(componentSize) + static_cast<uint64_t>(controllerSize);
    // Guards the 32-bit size: the two blobs plus kStateOverhead must fit in uint32_t, or the
    // reported size stays at the overhead.
    if (componentSize < 0 || controllerSize < 0 || payload > std::numeric_limits<uint32_t>::max() - kStateOverhead)
    {
        CLog::Log("fakehost", CLog::kError, "State too large - component_size = ", componentSize,
                  " - controller_size = ", controllerSize);
        return;
    }
    const auto c = static_cast<uint32_t>(componentSize);
    const auto k = static_cast<uint32_t>(controllerSize);
    size = c + k + kStateOverhead;
    if (data != nullptr)
    {
        const uint64_t record = 8ull + c + k;
        // The room is checked against the 8+c+k bytes actually written, not against the reported
        // size.
        if (record > room)
        {
            CLog::Log("fakehost", CLog::kError, "State does not fit - size = ", record, " - room = ", room);
        }
        else
        {
            auto* bytes = static_cast<char*>(data);
            WriteLength(bytes, c);
            if (c > 0)
                std::memcpy(bytes + 4, componentState.getData(), c);
            WriteLength(bytes + 4 + c, k);
            if (k > 0)
                std::memcpy(bytes + 8 + c, controllerState.getData(), k);
        }
    }
    CLog::Log("fakehost", CLog::kDebug, "GetState ", CLog::Named("controller_size", k),
              CLog::Named("component_size", c));
}

// Returns false without restoring anything when an argument is null or the record is malformed.
bool CFakeHostVST3::SetStateOf(IComponent* component, IEditController* controller, uint32_t size, const void* data)
{
    CLog::Log("fakehost", CLog::kDebug, "SetState ", CLog::Named("inSize", size), CLog::Named("inpData", data));
    if (component == nullptr || controller == nullptr || data == nullptr)
        return false;
    const auto* bytes = static_cast<const char*>(data);
    // Both lengths are checked against the size before anything is restored.
    if (size < 8)
    {
        CLog::Log("fakehost", CLog::kError, "SetState - state too short - size = ", size);
        return false;
    }
    const uint32_t c = ReadLength(bytes);
    // The sums are done in 64 bits so that a huge stored length cannot wrap past the check. With
    // size 128 and c=100, 108 fits; then k=20 gives 128, which also fits.
    if (4ull + c + 4ull > size)
    {
        CLog::Log("fakehost", CLog::kError, "SetState - component state past the end - component_size = ", c,
                  " - size = ", size);
        return false;
    }
    const uint32_t k = ReadLength(bytes + 4 + c);
    if (4ull + c + 4ull + k > size)
    {
        CLog::Log("fakehost", CLog::kError, "SetState - controller state past the end - controller_size = ", k,
                  " - size = ", size);
        return false;
    }
    // The streams read the caller's bytes in place; const_cast only satisfies the constructor. The
    // component blob is read twice, once by the component and, after the rewind, once by the
    // controller through setComponentState.
    MemoryStream componentState(const_cast<char*>(bytes + 4), static_cast<TSize>(c));
    component->setState(&componentState);
    componentState.seek(0, IBStream::kIBSeekSet, nullptr);
    controller->setComponentState(&componentState);
    MemoryStream controllerState(const_cast<char*>(bytes + 8 + c), static_cast<TSize>(k));
    controller->setState(&controllerState);
    CLog::Log("fakehost", CLog::kDebug, "SetState ", CLog::Named("component_size", c),
              CLog::Named("controller_size", k));
    return true;
}

// Maps the container type to the VST3 platform string; an unknown type leaves platformType null.
// The view is made once, only while the loader reports a good init, and is reused across later
// opens until CloseView drops it.
void CFakeHostVST3::CreateGUI(Velmaro::Aax::IViewContainer* container)
{
    Guarded("CFakeHostVST3::CreateGUI", [&] {
        if (container == nullptr)
            return;
        const char* platformType = nullptr;
        switch (container->GetType())
        {
        case Velmaro::Aax::ViewContainerType::kHWND:
            CLog::Log("gui", CLog::kDebug, "CreateGUI - HWND");
            platformType = kPlatformTypeHWND;
            break;
        case Velmaro::Aax::ViewContainerType::kNSView:
            CLog::Log("gui", CLog::kDebug, "CreateGUI - NSView");
            platformType = kPlatformTypeNSView;
            break;
        case Velmaro::Aax::ViewContainerType::kHIView:
            CLog::Log("gui", CLog::kDebug, "CreateGUI - HIView");
            LOG_AT("fakehost", CLog::kError, "CFakeHostVST3::CreateGUI");
            platformType = kPlatformTypeHIView;
            break;
        case Velmaro::Aax::ViewContainerType::kX11Window:
            CLog::Log("gui", CLog::kDebug, "CreateGUI - X11EmbedWindowID");
            platformType = kPlatformTypeX11EmbedWindowID;
            break;
        default:
            CLog::Log("gui", CLog::kDebug, "CreateGUI - unknown container type");
            LOG_AT("fakehost", CLog::kError, "CFakeHostVST3::CreateGUI");
            break;
        }
        IEditController* controller = Controller();
        if (mView == nullptr && controller != nullptr && mLoader->IsInitOk())
            mView = controller->createView(ViewType::kEditor);
        if (mView == nullptr)
        {
            CLog::Log("gui", CLog::kError, "Standard View not created by Controller");
            return;
        }
        void* parent = container->GetPtr();
        if (parent == nullptr)
        {
            CLog::Log("gui", CLog::kError, "Standard View not created by Controller");
            return;
        }
        if (mFrame != nullptr)
        {
            // Opened again without a close: the view leaves its old parent and frame first.
            mView->setFrame(nullptr);
            mView->removed();
            mFrame->release();
            mFrame = nullptr;
        }
        mView->attached(parent, platformType);
        // The run loop is created on the first open and kept afterwards; OnIdle pumps it, and each
        // new frame gets it.
        if (!mRunLoop)
            mRunLoop = Steinberg::owned(new Velmaro::Platform::RunLoop());
        // The frame created here is released by CloseView, or by the reopen branch above.
        mFrame = new CPlugFrame(container, mRunLoop.get());
        mView->setFrame(mFrame);
    });
}

void CFakeHostVST3::CloseEditor()
{
    Guarded("CFakeHostVST3::CloseEditor", [&] { CloseView(); });
}

// removed() is called only when a frame exists, that is, when the view was attached. released is
// true when this release dropped the view's last reference.
void CFakeHostVST3::CloseView()
{
    bool released = true;
    if (mView != nullptr)
    {
        // The view lets go of the frame before the frame goes: it may still hold or release it.
        mView->setFrame(nullptr);
        if (mFrame != nullptr)
            mView->removed();
        released = mView->release() == 0;
        mView = nullptr;
    }
    if (mFrame != nullptr)
        mFrame->release();
    mFrame = nullptr;
    // A view the plug-in still holds is its own affair: reported, never asserted.
    if (!released)
        CLog::LogError("fakehost", " mView not released");
}

// Leaves width and height unchanged when there is no view or getSize fails.
void CFakeHostVST3::GetViewSize(float& width, float& height)
{
    Guarded("CFakeHostVST3::GetViewSize", [&] {
        if (mView == nullptr)
            return;
        ViewRect rect{};
        if (mView->getSize(&rect) != kResultOk)
            return;
        width = static_cast<float>(rect.right - rect.left);
        height = static_cast<float>(rect.bottom - rect.top);
    });
}

// Does nothing until the first CreateGUI has made the run loop.
void CFakeHostVST3::OnIdle()
{
    Guarded("CFakeHostVST3::OnIdle", [&] {
        if (mRunLoop)
            mRunLoop->Pump(0);
    });
}
