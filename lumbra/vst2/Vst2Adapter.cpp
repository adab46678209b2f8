/*
 * Wraps one VST3 processor and controller behind a VST2 AEffect. The static procs recover the
 * adapter from the effect's object pointer and forward to Dispatch, ProcessReplacing and the
 * parameter calls. Parameter values live in atomic slots, one per controller parameter, whose
 * toProcessor and toController flags (with two dirty flags) carry pending changes.
 * TransferToProcessor queues them at the start of a block, and FlushToController hands them to the
 * controller before certain dispatcher opcodes. MIDI from effProcessEvents waits in a raw buffer
 * until the next block converts it. effClose deletes the adapter.
 */
#include "lumbra/vst2/Vst2Adapter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <thread>

#include "log/CLog.h"
#include "platform/Utf16Text.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "public.sdk/source/common/memorystream.h"

namespace Velmaro::Vst2
{
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
const char* const kCategory = "vst2";
constexpr int32_t kMidiControllers = 130; // 0..127, channel pressure, pitch bend
// Raw MIDI events kept between two blocks; effProcessEvents drops any beyond this count.
constexpr size_t kRawMidiCapacity = 1024;
// Points that each parameter queue can take in one block.
constexpr int32_t kPointsPerParameter = 32;
// Largest block size that effSetBlockSize accepts; the silence buffer for absent inputs is sized
// to the accepted block size.
constexpr int32_t kLargestBlock = 65536;

// Copies `text` into a host buffer of `capacity` bytes (zero included), never cutting a UTF-8 sequence.
void CopyText(void* ptr, size_t capacity, const std::string& text)
{
    if (ptr == nullptr || capacity == 0)
        return;
    auto* out = static_cast<char*>(ptr);
    size_t n = std::min(text.size(), capacity - 1);
    // A byte of the form 10xxxxxx continues a sequence, so the cut moves back to its lead byte.
    // Example: "abé" is 4 bytes; with capacity 4, n starts at 3 (the second byte of "é"), becomes
    // 2, and "ab" is copied.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

std::string FixedText(const char8* text, size_t capacity)
{
    // The SDK's fixed-size name fields are not zero-terminated when full, so the length is capped
    // at the field's size.
    return std::string(text, strnlen(text, capacity));
}

void PutU32(std::vector<char>& out, uint32_t v)
{
    // Little-endian: 0x01020304 is written as the bytes 04 03 02 01, and GetU32 reads them back in
    // the same order.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t GetU32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

bool ReadState(IPtr<MemoryStream>& stream, std::vector<char>& out)
{
    int64 size = 0;
    // Seeking to the end yields the stream's size; the bytes are then copied from the start of its
    // buffer. The result is always true.
    stream->seek(0, IBStream::kIBSeekEnd, &size);
    out.assign(stream->getData(), stream->getData() + size);
    return true;
}

IPtr<MemoryStream> StreamOf(const unsigned char* data, uint32_t size)
{
    // The false argument takes over the creation reference instead of adding a second one.
    IPtr<MemoryStream> stream(new MemoryStream(), false);
    if (size > 0)
    {
        int32 written = 0;
        stream->write(const_cast<unsigned char*>(data), static_cast<int32>(size), &written);
    }
    // Rewound so the reader starts at the first byte; a zero size gives an empty stream.
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    return stream;
}

// "1.0.0.400" -> the first three numbers as bytes: 0x010000.
VstInt32 PackVersion(const std::string& text)
{
    uint32_t packed = 0;
    size_t pos = 0;
    for (int part = 0; part < 3; ++part)
    {
        unsigned long number = 0;
        size_t digits = 0;
        // At most nine digits per part keep the number within unsigned long; each part is then
        // capped at 255 below.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 9)
        {
            number = number * 10 + static_cast<unsigned long>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        // Missing parts count as zero: "12.300" gives 12, 255 and 0, which pack to 0x0CFF00.
        packed = (packed << 8) | static_cast<uint32_t>(std::min<unsigned long>(number, 255));
        if (pos < text.size() && text[pos] == '.')
            ++pos;
    }
    return static_cast<VstInt32>(packed);
}
}

// The controller's channel back to the host.
class Vst2Adapter::ComponentHandler : public IComponentHandler
{
public:
    explicit ComponentHandler(Vst2Adapter& owner) : mOwner(owner) {}
    virtual ~ComponentHandler() = default;

    // Edits are not grouped for the host; only performEdit carries a value.
    tresult PLUGIN_API beginEdit(ParamID) SMTG_OVERRIDE { return kResultOk; }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue value) SMTG_OVERRIDE
    {
        mOwner.OnPerformEdit(id, value);
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(ParamID) SMTG_OVERRIDE { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32 flags) SMTG_OVERRIDE
    {
        mOwner.OnRestart(flags);
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) SMTG_OVERRIDE
    {
        if (obj == nullptr)
            return kInvalidArgument;
        // Only FUnknown and IComponentHandler are answered; any other interface gets a null
        // pointer and kNoInterface.
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IComponentHandler::iid))
        {
            *obj = static_cast<IComponentHandler*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // Owned by the adapter, which outlives every user.
    uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return 1; }
    uint32 PLUGIN_API release() SMTG_OVERRIDE { return 1; }

private:
    Vst2Adapter& mOwner;
};

// The editor's frame: resizes go to the host, and the editor finds the run loop here.
class Vst2Adapter::PlugFrame : public IPlugFrame
{
public:
    explicit PlugFrame(Vst2Adapter& owner) : mOwner(owner) {}
    virtual ~PlugFrame() = default;

    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) SMTG_OVERRIDE
    {
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;
        // The adapter's rectangle and the host window are updated first, then the view is told
        // that the size was granted.
        mOwner.OnResizeView(newSize);
        view->onSize(newSize);
        return kResultTrue;
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) SMTG_OVERRIDE
    {
        if (obj == nullptr)
            return kInvalidArgument;
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPlugFrame::iid))
        {
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        // The editor's IRunLoop request is answered by the adapter's run loop, which effEditIdle
        // pumps.
        if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid) && mOwner.mRunLoop)
            return mOwner.mRunLoop->queryInterface(iid, obj);
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return 1; }
    uint32 PLUGIN_API release() SMTG_OVERRIDE { return 1; }

private:
    Vst2Adapter& mOwner;
};

// mInChanges starts with no parameter room and is sized by InitParameters once the count is known.
// mEvents is sized like the raw MIDI buffer, since each raw message yields at most one event.
Vst2Adapter::Vst2Adapter(VstInt32 uniqueId, audioMasterCallback host)
    : mHost(host),
      mInChanges(0, kPointsPerParameter),
      mOutChanges(16, kPointsPerParameter),
      mEvents(kRawMidiCapacity),
      mOutEvents(128)
{
    mEffect.magic = kEffectMagic;
    mEffect.dispatcher = &DispatcherProc;
    mEffect.process = &ProcessAccumulatingProc;
    mEffect.setParameter = &SetParameterProc;
    mEffect.getParameter = &GetParameterProc;
    mEffect.processReplacing = &ProcessReplacingProc;
    mEffect.processDoubleReplacing = nullptr;
    mEffect.numPrograms = 1;
    mEffect.ioRatio = 1.f;
    mEffect.object = this;
    mEffect.uniqueID = uniqueId;
    // The editor and synth flags are added by Init once the controller and the class info are
    // known.
    mEffect.flags = effFlagsCanReplacing | effFlagsProgramChunks;
    // Sized once here and never grown; mRawMidiCount tracks how much of it is in use.
    mRawMidi.resize(kRawMidiCapacity);
    mHandler = std::make_unique<ComponentHandler>(*this);
    mFrame = std::make_unique<PlugFrame>(*this);
    mRunLoop = owned(new Platform::RunLoop());
}

Vst2Adapter::~Vst2Adapter()
{
    Teardown();
}

Vst2Adapter* Vst2Adapter::FromEffect(AEffect* effect)
{
    if (effect == nullptr || effect->magic != kEffectMagic)
        return nullptr;
    return static_cast<Vst2Adapter*>(effect->object);
}

Vst2Adapter* Vst2Adapter::Create(IPluginFactory* factory, const TUID processorClass, VstInt32 uniqueId,
                                 audioMasterCallback host)
{
    try
    {
        // The unique_ptr deletes the adapter on a failed Init or an exception. On success,
        // ownership passes to the AEffect until effClose.
        std::unique_ptr<Vst2Adapter> adapter(new Vst2Adapter(uniqueId, host));
        if (!adapter->Init(factory, processorClass))
            return nullptr;
        return adapter.release();
    }
    catch (const std::exception& e)
    {
        CLog::LogError(kCategory, "VST2 adapter could not be created: ", e.what());
    }
    catch (...)
    {
        CLog::LogError(kCategory, "VST2 adapter could not be created: unknown exception");
    }
    return nullptr;
}

bool Vst2Adapter::Init(IPluginFactory* factory, const TUID processorClass)
{
    if (factory == nullptr)
    {
        CLog::LogError(kCategory, "VST2 adapter: no plug-in factory");
        return false;
    }
    mFactory = factory;
    mHostContext = std::make_unique<Platform::Vst3HostApplication>("VST2 host");

    // A processor without a controller still plays; it just shows no parameters.
    if (!mPlugin.Create(factory, processorClass, mHostContext.get(), Platform::ConnectionProxy::Mode::Direct,
                        Platform::Vst3PluginInstance::MissingController::Allow))
    {
        CLog::LogError(kCategory, "VST2 adapter: ", mPlugin.GetError());
        return false;
    }
    // Only 32-bit buffers are ever filled (processDoubleReplacing is left null), so a processor
    // without 32-bit support is refused.
    if (mPlugin.Processor()->canProcessSampleSize(kSample32) != kResultTrue)
    {
        CLog::LogError(kCategory, "VST2 adapter: the processor cannot process 32-bit audio");
        return false;
    }

    // Names and versions from the factory's class list.
    PFactoryInfo factoryInfo;
    if (factory->getFactoryInfo(&factoryInfo) == kResultOk)
        mVendor = FixedText(factoryInfo.vendor, PFactoryInfo::kNameSize);
    FUnknownPtr<IPluginFactory2> factory2(factory);
    const int32 classCount = factory->countClasses();
    for (int32 i = 0; i < classCount; ++i)
    {
        PClassInfo2 info2;
        PClassInfo info;
        // With IPluginFactory2 the extended info is read, and a class that does not match skips to
        // the next index. The plain info is tried for the same index only when getClassInfo2
        // fails.
        if (factory2 && factory2->getClassInfo2(i, &info2) == kResultOk)
        {
            if (!FUnknownPrivate::iidEqual(info2.cid, processorClass))
                continue;
            mName = FixedText(info2.name, PClassInfo::kNameSize);
            mVersion = FixedText(info2.version, PClassInfo2::kVersionSize);
            const std::string vendor = FixedText(info2.vendor, PClassInfo2::kVendorSize);
            if (!vendor.empty())
                mVendor = vendor;
            // The subcategory text decides whether the host sees a synth or an effect.
            mIsInstrument =
                FixedText(info2.subCategories, PClassInfo2::kSubCategoriesSize).find("Instrument") != std::string::npos;
            break;
        }
        if (factory->getClassInfo(i, &info) == kResultOk && FUnknownPrivate::iidEqual(info.cid, processorClass))
        {
            mName = FixedText(info.name, PClassInfo::kNameSize);
            break;
        }
    }

    if (mPlugin.Controller() != nullptr)
    {
        // From here on, edits in the controller reach OnPerformEdit and restarts reach OnRestart.
        mPlugin.Controller()->setComponentHandler(mHandler.get());
        mEffect.flags |= effFlagsHasEditor;
    }
    else
    {
        CLog::LogWarning(kCategory, "VST2 adapter: the processor has no controller; no parameters");
    }

    // Order matters: InitBuses sets mHasEventInput, which InitMidiMapping reads. InitParameters
    // sizes the input changes that TransferToProcessor and ConvertMidi fill.
    if (!InitBuses())
        return false;
    InitParameters();
    InitMidiMapping();
    if (mIsInstrument)
        mEffect.flags |= effFlagsIsSynth;
    mEffect.version = PackVersion(mVersion);
    return true;
}

bool Vst2Adapter::InitBuses()
{
    int32_t channels[2] = {0, 0};
    for (int dir = 0; dir < 2; ++dir)
    {
        const BusDirection direction = dir == 0 ? kInput : kOutput;
        auto& buses = dir == 0 ? mInBuses : mOutBuses;
        // first holds, for each bus, the index of its first channel in the flat channel list:
        // buses of 2 and 1 inputs give 0 and 2, and numInputs 3.
        auto& first = dir == 0 ? mInBusFirst : mOutBusFirst;
        const int32 count = mPlugin.Component()->getBusCount(kAudio, direction);
        for (int32 i = 0; i < count; ++i)
        {
            BusInfo info{};
            if (mPlugin.Component()->getBusInfo(kAudio, direction, i, info) != kResultOk)
                return false;
            mPlugin.Component()->activateBus(kAudio, direction, i, true);
            AudioBusBuffers bus{};
            bus.numChannels = info.channelCount;
            buses.push_back(bus);
            first.push_back(channels[dir]);
            channels[dir] += info.channelCount;
        }
    }
    // Only the first event input bus is activated and fed.
    if (mPlugin.Component()->getBusCount(kEvent, kInput) > 0)
    {
        mPlugin.Component()->activateBus(kEvent, kInput, 0, true);
        mHasEventInput = true;
    }
    mEffect.numInputs = channels[0];
    mEffect.numOutputs = channels[1];
    // Sized here, one pointer per host channel, so processing only overwrites the pointers.
    mInPtrs.assign(static_cast<size_t>(channels[0]), nullptr);
    mOutPtrs.assign(static_cast<size_t>(channels[1]), nullptr);

    mData.processMode = kRealtime;
    mData.symbolicSampleSize = kSample32;
    mData.numInputs = static_cast<int32>(mInBuses.size());
    mData.numOutputs = static_cast<int32>(mOutBuses.size());
    // mData points into the adapter's own members, which ProcessReplacing refreshes before each
    // process call.
    mData.inputs = mInBuses.empty() ? nullptr : mInBuses.data();
    mData.outputs = mOutBuses.empty() ? nullptr : mOutBuses.data();
    mData.inputParameterChanges = &mInChanges;
    mData.outputParameterChanges = &mOutChanges;
    mData.inputEvents = mHasEventInput ? &mEvents : nullptr;
    mData.outputEvents = &mOutEvents;
    mData.processContext = &mContext;
    return true;
}

void Vst2Adapter::InitParameters()
{
    const int32 count = mPlugin.Controller() != nullptr ? mPlugin.Controller()->getParameterCount() : 0;
    // One slot per controller parameter index; a negative count gives no slots.
    mSlots.reset(new Slot[static_cast<size_t>(std::max<int32>(count, 0))]);
    for (int32 i = 0; i < count; ++i)
    {
        ParameterInfo info{};
        // A parameter whose info fails keeps its index with kNoParamId, so slot indices still
        // match the controller's, but it is never exposed.
        if (mPlugin.Controller()->getParameterInfo(i, info) != kResultOk)
            info.id = kNoParamId;
        mSlotIds.push_back(info.id);
        mSlotOfId.emplace(info.id, i);
        mSlots[i].value.store(static_cast<float>(mPlugin.Controller()->getParamNormalized(info.id)));
        // Hidden parameters (MIDI helpers and the like) stay out of the host's list.
        if ((info.flags & ParameterInfo::kIsHidden) != 0 || info.id == kNoParamId)
        {
            mVst2Index.push_back(-1);
            continue;
        }
        // Example: parameters A, hidden H and B give mExposed {0, 2}, mVst2Index {0, -1, 1} and
        // two host parameters.
        mVst2Index.push_back(static_cast<int32_t>(mExposed.size()));
        mExposed.push_back(i);
    }
    mEffect.numParams = static_cast<VstInt32>(mExposed.size());
    // Leaves room for one queue per parameter plus kMidiControllers more in one block.
    mInChanges.setMaxParameters(count + kMidiControllers, kPointsPerParameter);
}

void Vst2Adapter::InitMidiMapping()
{
    // Filled with kNoParamId first, so ConvertMidi can index the map even when the controller
    // offers no mapping.
    mMidiMap.assign(16 * kMidiControllers, kNoParamId);
    FUnknownPtr<IMidiMapping> mapping(mPlugin.Controller());
    if (!mapping || !mHasEventInput)
        return;
    for (int16 channel = 0; channel < 16; ++channel)
    {
        for (int32_t cc = 0; cc < kMidiControllers; ++cc)
        {
            ParamID id = kNoParamId;
            // Example: channel 2 with controller 7 is slot 2 * 130 + 7 = 267.
            const int32_t slot = channel * kMidiControllers + cc;
            // Only event bus 0 is asked, the bus that InitBuses activates.
            if (mapping->getMidiControllerAssignment(0, channel, static_cast<CtrlNumber>(cc), id) == kResultTrue)
                mMidiMap[static_cast<size_t>(slot)] = id;
        }
    }
}

void Vst2Adapter::Teardown()
{
    // The editor goes first, then processing stops. The handler is detached before Destroy, so the
    // instances no longer call into the adapter.
    CloseEditor();
    Suspend();
    if (mPlugin.Controller() != nullptr)
        mPlugin.Controller()->setComponentHandler(nullptr);
    mPlugin.Destroy();
    mFactory = nullptr;
}

// ---- entry points

VstIntPtr Vst2Adapter::DispatcherProc(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                      float opt)
{
    Vst2Adapter* self = FromEffect(effect);
    if (self == nullptr)
        return 0;
    try
    {
        bool closed = false;
        // closed is set only by effClose; the delete waits until Dispatch has returned, so no
        // member is touched afterwards.
        const VstIntPtr result = self->Dispatch(opcode, index, value, ptr, opt, closed);
        if (closed)
            delete self;
        return result;
    }
    catch (const std::exception& e)
    {
        CLog::LogError(kCategory, "VST2 dispatcher opcode ", opcode, ": exception ", e.what());
    }
    catch (...)
    {
        CLog::LogError(kCategory, "VST2 dispatcher opcode ", opcode, ": unknown exception");
    }
    return 0;
}

void Vst2Adapter::ProcessAccumulatingProc(AEffect*, float**, float**, VstInt32)
{
    // The old accumulating form: adds nothing (hosts use processReplacing, which the flags announce).
}

void Vst2Adapter::ProcessReplacingProc(AEffect* effect, float** inputs, float** outputs, VstInt32 frames)
{
    Vst2Adapter* self = FromEffect(effect);
    if (self == nullptr)
        return;
    try
    {
        self->ProcessReplacing(inputs, outputs, frames);
    }
    catch (...)
    {
        // The outputs are silenced so the host does not play whatever the failed block left in its
        // buffers.
        self->ZeroOutputs(outputs, frames);
        CLog::LogError(kCategory, "VST2 processReplacing: exception from the processor");
    }
}

void Vst2Adapter::SetParameterProc(AEffect* effect, VstInt32 index, float value)
{
    if (Vst2Adapter* self = FromEffect(effect))
        self->SetParameter(index, value);
}

float Vst2Adapter::GetParameterProc(AEffect* effect, VstInt32 index)
{
    Vst2Adapter* self = FromEffect(effect);
    return self != nullptr ? self->GetParameter(index) : 0.f;
}

VstIntPtr Vst2Adapter::CallHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    // Without a host callback, every host request answers 0.
    return mHost != nullptr ? mHost(&mEffect, opcode, index, value, ptr, opt) : 0;
}

VstIntPtr Vst2Adapter::Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt, bool& closed)
{
    // These come on the UI thread: the controller first takes what the host and MIDI changed meanwhile.
    switch (opcode)
    {
    case effClose:
    case effGetParamDisplay:
    case effMainsChanged:
    case effEditGetRect:
    case effEditOpen:
    case effEditIdle:
    case effGetChunk:
        // Pending host and MIDI values reach the controller before it is shown, asked for text,
        // switched on or off, saved or closed.
        FlushToController();
        break;
    default:
        break;
    }

    switch (opcode)
    {
    case effOpen:
        return 0;
    case effClose:
        closed = true;
        // DispatcherProc deletes the adapter after this returns.
        return 1;
    case effSetProgram:
    case effSetProgramName:
    case effGetProgram:
        return 0;
    case effGetProgramName:
        CopyText(ptr, kVstMaxProgNameLen, "Default");
        return 0;
    case effGetProgramNameIndexed:
        // There is only the one program, index 0.
        if (index != 0)
            return 0;
        CopyText(ptr, kVstMaxProgNameLen, "Default");
        return 1;
    case effGetParamLabel:
    case effGetParamName:
    {
        ParameterInfo info{};
        if (!GetParameterInfo(index, info))
            return 0;
        // The title is used for the name and the units for the label, both converted to UTF-8 and
        // cut to fit the host's buffer.
        CopyText(ptr, kVstExtMaxParamStrLen,
                 Platform::Utf16ToUtf8(opcode == effGetParamName ? info.title : info.units, 128));
        return 1;
    }
    case effGetParamDisplay:
    {
        ParameterInfo info{};
        if (!GetParameterInfo(index, info))
            return 0;
        String128 text{};
        // The text is made from the slot's value, which was flushed to the controller just above.
        const ParamValue current = GetParameter(index);
        if (mPlugin.Controller()->getParamStringByValue(info.id, current, text) != kResultOk)
            return 0;
        CopyText(ptr, kVstExtMaxParamStrLen, Platform::Utf16ToUtf8(text, 128));
        return 1;
    }
    case effCanBeAutomated:
    {
        ParameterInfo info{};
        return GetParameterInfo(index, info) && (info.flags & ParameterInfo::kCanAutomate) != 0 ? 1 : 0;
    }
    case effSetSampleRate:
        // The negated comparison also refuses NaN, which fails every comparison.
        if (!(opt > 0.f) || !std::isfinite(opt))
        {
            CLog::LogError(kCategory, "VST2 effSetSampleRate: refused sample rate ", opt);
            return 0;
        }
        // ApplySetup stops processing around the change and restarts it when it was running.
        ApplySetup([this, opt] { mSampleRate = opt; });
        return 0;
    case effSetBlockSize:
        // Example: 512 is taken, while 0 or 100000 is refused and logged.
        if (value <= 0 || value > kLargestBlock)
        {
            CLog::LogError(kCategory, "VST2 effSetBlockSize: refused block size ", static_cast<long long>(value));
            return 0;
        }
        ApplySetup([this, value] { mMaxBlock = static_cast<int32_t>(value); });
        return 0;
    case effMainsChanged:
        if (value != 0)
            Resume();
        else
            Suspend();
        return 0;
    case effEditGetRect:
        // The host's pointer is cleared before the view is made, so it reads null whenever no view
        // can be made. On success it gets the member mRect, whose address stays valid after the
        // call.
        if (ptr == nullptr)
            return 0;
        *static_cast<ERect**>(ptr) = nullptr;
        if (!EnsureView())
            return 0;
        *static_cast<ERect**>(ptr) = &mRect;
        return 1;
    case effEditOpen:
        return OpenEditor(ptr) ? 1 : 0;
    case effEditClose:
        CloseEditor();
        return 1;
    case effEditIdle:
        // Idle calls drive the run loop that the editor finds through the frame.
        mRunLoop->Pump(0);
        return 1;
    case effGetChunk:
        return GetChunk(static_cast<void**>(ptr));
    case effSetChunk:
        return SetChunk(ptr, value);
    case effProcessEvents:
    {
        const auto* events = static_cast<const VstEvents*>(ptr);
        if (events == nullptr)
            return 0;
        for (VstInt32 i = 0; i < events->numEvents; ++i)
        {
            const VstEvent* event = events->events[i];
            // Only MIDI events are kept; once the raw buffer is full, further events are dropped
            // until the next block empties it.
            if (event == nullptr || event->type != kVstMidiType || mRawMidiCount >= mRawMidi.size())
                continue;
            const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
            RawMidi& raw = mRawMidi[mRawMidiCount++];
            raw.deltaFrames = midi->deltaFrames;
            raw.flags = midi->flags;
            for (int b = 0; b < 3; ++b)
                raw.data[b] = static_cast<uint8_t>(midi->midiData[b]);
        }
        // The events wait in mRawMidi until ProcessReplacing converts and clears them.
        return 1;
    }
    case effGetPlugCategory:
        return mIsInstrument ? kPlugCategSynth : kPlugCategEffect;
    case effGetEffectName:
        CopyText(ptr, kVstMaxEffectNameLen, mName);
        return 1;
    case effGetProductString:
        CopyText(ptr, kVstMaxProductStrLen, mName);
        return 1;
    case effGetVendorString:
        CopyText(ptr, kVstMaxVendorStrLen, mVendor);
        return 1;
    case effGetVendorVersion:
        // Uses the same packed form as the effect's version field.
        return PackVersion(mVersion);
    case effCanDo:
        return CanDo(static_cast<const char*>(ptr));
    case effGetVstVersion:
        return kVstVersion;
    default:
        return 0;
    }
}

VstIntPtr Vst2Adapter::CanDo(const char* text) const
{
    if (text == nullptr)
        return 0;
    // Answers 1 when there is an event input and -1 otherwise; any other question gets 0.
    if (std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "receiveVstMidiEvent") == 0)
        return mHasEventInput ? 1 : -1;
    return 0;
}

bool Vst2Adapter::GetParameterInfo(VstInt32 index, ParameterInfo& info) const
{
    if (mPlugin.Controller() == nullptr || index < 0 || index >= static_cast<VstInt32>(mExposed.size()))
        return false;
    // The host index is mapped through mExposed to the controller's parameter index.
    return mPlugin.Controller()->getParameterInfo(mExposed[static_cast<size_t>(index)], info) == kResultOk;
}

// ---- parameters

void Vst2Adapter::SetParameter(VstInt32 index, float value)
{
    // NaN is ignored; other values are clamped to 0..1 below.
    if (index < 0 || index >= static_cast<VstInt32>(mExposed.size()) || std::isnan(value))
        return;
    Slot& slot = mSlots[mExposed[static_cast<size_t>(index)]];
    slot.value.store(std::clamp(value, 0.f, 1.f));
    // Both sides are marked: the processor gets the value with the next block, and the controller
    // at the next flush.
    slot.toProcessor.store(true);
    slot.toController.store(true);
    // The dirty flags are set after the slot flags; they let a pass over all slots be skipped when
    // nothing is pending.
    mProcessorDirty.store(true);
    mControllerDirty.store(true);
}

float Vst2Adapter::GetParameter(VstInt32 index) const
{
    if (index < 0 || index >= static_cast<VstInt32>(mExposed.size()))
        return 0.f;
    return mSlots[mExposed[static_cast<size_t>(index)]].value.load();
}

void Vst2Adapter::OnPerformEdit(ParamID id, ParamValue value)
{
    // A chunk restore is no edit: the processor has its state already and the values are taken over after it.
    if (mRestoring)
        return;
    const auto it = mSlotOfId.find(id);
    if (it == mSlotOfId.end())
        return;
    // The change came from the controller, so only the processor and the host are told;
    // toController is left as it is.
    const float v = static_cast<float>(std::clamp(value, 0.0, 1.0));
    Slot& slot = mSlots[it->second];
    slot.value.store(v);
    slot.toProcessor.store(true);
    mProcessorDirty.store(true);
    const int32_t index = mVst2Index[static_cast<size_t>(it->second)];
    // Hidden parameters change without an automation call to the host.
    if (index >= 0)
        CallHost(audioMasterAutomate, index, 0, nullptr, v);
}

void Vst2Adapter::OnRestart(int32 flags)
{
    // A controller that changed many values at once has all of them reread into every slot.
    if ((flags & kParamValuesChanged) != 0)
        RefreshValuesFromController();
    // Only the effect's delay field takes the processor's new latency.
    if ((flags & kLatencyChanged) != 0 && mPlugin.Processor() != nullptr)
        mEffect.initialDelay = static_cast<VstInt32>(mPlugin.Processor()->getLatencySamples());
}

void Vst2Adapter::FlushToController()
{
    // The dirty flag is cleared before the slots are read, so a value marked during the loop sets
    // the flag again and is sent at the next flush.
    if (mPlugin.Controller() == nullptr || !mControllerDirty.exchange(false))
        return;
    for (size_t i = 0; i < mSlotIds.size(); ++i)
        if (mSlots[i].toController.exchange(false))
            mPlugin.Controller()->setParamNormalized(mSlotIds[i], mSlots[i].value.load());
}

void Vst2Adapter::RefreshValuesFromController()
{
    if (mPlugin.Controller() == nullptr)
        return;
    for (size_t i = 0; i < mSlotIds.size(); ++i)
    {
        // Pending host values are dropped so they do not overwrite what the controller now holds.
        mSlots[i].toController.store(false);
        mSlots[i].value.store(static_cast<float>(mPlugin.Controller()->getParamNormalized(mSlotIds[i])));
    }
}

// ---- processing

void Vst2Adapter::ApplySetup(const std::function<void()>& inChange)
{
    // The audio thread reads the set-up while it plays: it changes only while processing is off.
    const bool wasActive = mActive.load();
    // Suspend waits for a running block to end, so the change never overlaps processing.
    Suspend();
    inChange();
    if (wasActive)
        Resume();
}

void Vst2Adapter::Resume()
{
    // A second Resume does nothing, and without a processor there is nothing to start.
    if (mActive.load() || mPlugin.Processor() == nullptr)
        return;
    ProcessSetup setup{kRealtime, kSample32, mMaxBlock, mSampleRate};
    // A refused set-up is logged, but processing still starts with it.
    if (mPlugin.Processor()->setupProcessing(setup) != kResultOk)
        CLog::LogError(kCategory, "VST2 resume: the processor refused the set-up");
    // Silence for absent input channels, as long as the longest piece that a block is cut into.
    mSilence.assign(static_cast<size_t>(mMaxBlock), 0.f);
    mPlugin.Component()->setActive(true);
    mPlugin.Processor()->setProcessing(true);
    // Set last, so the audio thread plays only once the processor is active and processing.
    mActive.store(true);
}

void Vst2Adapter::Suspend()
{
    // exchange makes a Suspend while inactive return at once, which Teardown and ApplySetup rely
    // on.
    if (!mActive.exchange(false))
        return;
    // A host that suspends while its audio thread is inside processReplacing: that block ends first (the
    // next one sees the flag and plays silence). Both sides use sequentially consistent operations, so
    // either the block sees the flag cleared or this sees the block.
    while (mBlocksInside.load() != 0)
        std::this_thread::yield();
    mPlugin.Processor()->setProcessing(false);
    mPlugin.Component()->setActive(false);
}

void Vst2Adapter::ZeroOutputs(float** outputs, VstInt32 frames) const
{
    if (outputs == nullptr || frames <= 0)
        return;
    // Only the channel count announced to the host is cleared, and null channel pointers are
    // skipped.
    for (VstInt32 c = 0; c < mEffect.numOutputs; ++c)
        if (outputs[c] != nullptr)
            std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
}

void Vst2Adapter::UpdateProcessContext()
{
    // The flags are rebuilt for each block, so nothing the host stopped reporting lingers from the
    // last one.
    mContext.state = 0;
    mContext.sampleRate = mSampleRate;
    // Without host time information, the adapter's own sample count is used.
    mContext.projectTimeSamples = mSamplePosition;
    const VstInt32 wanted = kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid;
    const auto* time = reinterpret_cast<const VstTimeInfo*>(CallHost(audioMasterGetTime, 0, wanted, nullptr, 0.f));
    if (time == nullptr)
        return;
    mContext.projectTimeSamples = static_cast<TSamples>(time->samplePos);
    // Each part is taken only when the host marks it valid; the state bits tell the processor
    // which parts it got.
    if ((time->flags & kVstTransportPlaying) != 0)
        mContext.state |= ProcessContext::kPlaying;
    if ((time->flags & kVstPpqPosValid) != 0)
    {
        mContext.projectTimeMusic = time->ppqPos;
        mContext.state |= ProcessContext::kProjectTimeMusicValid;
    }
    if ((time->flags & kVstTempoValid) != 0)
    {
        mContext.tempo = time->tempo;
        mContext.state |= ProcessContext::kTempoValid;
    }
    if ((time->flags & kVstTimeSigValid) != 0)
    {
        mContext.timeSigNumerator = time->timeSigNumerator;
        mContext.timeSigDenominator = time->timeSigDenominator;
        mContext.state |= ProcessContext::kTimeSigValid;
    }
}

void Vst2Adapter::TransferToProcessor()
{
    if (!mProcessorDirty.exchange(false))
        return;
    for (size_t i = 0; i < mSlotIds.size(); ++i)
    {
        // All values go in at sample offset 0 of the block's first piece.
        if (!mSlots[i].toProcessor.exchange(false))
            continue;
        int32 queueIndex = 0;
        int32 pointIndex = 0;
        if (IParamValueQueue* queue = mInChanges.addParameterData(mSlotIds[i], queueIndex))
            queue->addPoint(0, mSlots[i].value.load(), pointIndex);
    }
}

void Vst2Adapter::ConvertMidi(int32_t blockStart, int32_t blockLength, bool lastPiece)
{
    mEvents.clear();
    const int32_t blockEnd = blockStart + blockLength;
    for (size_t i = 0; i < mRawMidiCount; ++i)
    {
        const RawMidi& raw = mRawMidi[i];
        // Negative deltas are treated as the block's first sample.
        const int32_t delta = std::max<int32_t>(raw.deltaFrames, 0);
        // Each piece takes the events inside [blockStart, blockEnd), and the last piece also takes
        // the later ones. Example: 1000 frames with a maximum of 512 run as 0..511 and 512..999;
        // an event at 1200 lands in the second piece at offset min(1200, 999) - 512 = 487.
        if (delta < blockStart || (delta >= blockEnd && !lastPiece))
            continue;
        // Events at or past the end of the host's block belong to its last sample.
        const int32 offset = std::min(delta, blockEnd - 1) - blockStart;
        // The high nibble is the message type and the low nibble the channel; the data bytes are
        // masked to 7 bits.
        const uint8_t status = raw.data[0] & 0xF0;
        const int16 channel = static_cast<int16>(raw.data[0] & 0x0F);
        const uint8_t d1 = raw.data[1] & 0x7F;
        const uint8_t d2 = raw.data[2] & 0x7F;

        Event e{};
        e.busIndex = 0;
        e.sampleOffset = offset;
        e.flags = (raw.flags & kVstMidiEventIsRealtime) != 0 ? Event::kIsLive : 0;
        int32_t controller = -1;
        ParamValue controllerValue = 0;
        switch (status)
        {
        case 0x90:
            if (d2 > 0)
            {
                e.type = Event::kNoteOnEvent;
                // The fields are pitch d1, no tuning, velocity scaled from 0..127 to 0..1, no
                // length and no note id.
                e.noteOn = NoteOnEvent{channel, static_cast<int16>(d1), 0.f, d2 / 127.f, 0, -1};
                mEvents.addEvent(e);
                break;
            }
            [[fallthrough]]; // a note-on with velocity 0 ends the note
        case 0x80:
            e.type = Event::kNoteOffEvent;
            // Only a real note-off carries a release velocity; a velocity-0 note-on gives 0.
            e.noteOff = NoteOffEvent{channel, static_cast<int16>(d1), status == 0x80 ? d2 / 127.f : 0.f, -1, 0.f};
            mEvents.addEvent(e);
            break;
        case 0xA0:
            e.type = Event::kPolyPressureEvent;
            e.polyPressure = PolyPressureEvent{channel, static_cast<int16>(d1), d2 / 127.f, -1};
            mEvents.addEvent(e);
            break;
        // Controllers, channel pressure and pitch bend are not events; they go to the parameter
        // the controller mapped for them.
        case 0xB0:
            controller = d1;
            controllerValue = d2 / 127.0;
            break;
        case 0xD0:
            controller = kAfterTouch;
            controllerValue = d1 / 127.0;
            break;
        case 0xE0:
            controller = kPitchBend;
            // The 14-bit value has its low 7 bits in d1: d1 0 with d2 64 gives 8192 / 16383, about
            // 0.5.
            controllerValue = static_cast<ParamValue>((d2 << 7) | d1) / 16383.0;
            break;
        default:
            break;
        }
        if (controller < 0)
            continue;
        // Uses the same layout as InitMidiMapping: channel * 130 + controller number.
        const int32_t slot = channel * kMidiControllers + controller;
        const ParamID id = mMidiMap[static_cast<size_t>(slot)];
        if (id == kNoParamId)
            continue;
        int32 queueIndex = 0;
        int32 pointIndex = 0;
        // The processor gets the value at its sample offset within the piece.
        if (IParamValueQueue* queue = mInChanges.addParameterData(id, queueIndex))
            queue->addPoint(offset, controllerValue, pointIndex);
        const auto it = mSlotOfId.find(id);
        if (it != mSlotOfId.end())
        {
            // The slot and the controller follow; the processor already has the value through the
            // queue, so toProcessor is left alone.
            mSlots[it->second].value.store(static_cast<float>(controllerValue));
            mSlots[it->second].toController.store(true);
            mControllerDirty.store(true);
        }
    }
}

void Vst2Adapter::TakeProcessorOutput()
{
    const int32 count = mOutChanges.getParameterCount();
    for (int32 i = 0; i < count; ++i)
    {
        IParamValueQueue* queue = mOutChanges.getParameterData(i);
        if (queue == nullptr || queue->getPointCount() <= 0)
            continue;
        const auto it = mSlotOfId.find(queue->getParameterId());
        if (it == mSlotOfId.end())
            continue;
        int32 offset = 0;
        ParamValue value = 0;
        // Only the last point of each queue matters, because it is the value the parameter ends
        // the block with.
        if (queue->getPoint(queue->getPointCount() - 1, offset, value) != kResultOk)
            continue;
        mSlots[it->second].value.store(static_cast<float>(value));
        mSlots[it->second].toController.store(true);
        mControllerDirty.store(true);
    }
}

void Vst2Adapter::ProcessReplacing(float** inputs, float** outputs, VstInt32 frames)
{
    if (frames <= 0)
        return;
    // Counts this block as inside for Suspend's wait. It is counted before mActive is read, which
    // lets Suspend rely on seeing it.
    struct Inside
    {
        std::atomic<int>& count;
        explicit Inside(std::atomic<int>& inCount) : count(inCount) { count.fetch_add(1); }
        ~Inside() { count.fetch_sub(1); }
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;
    } inside(mBlocksInside);
    if (!mActive.load() || outputs == nullptr)
    {
        ZeroOutputs(outputs, frames);
        // MIDI that arrived while inactive is dropped, not played later.
        mRawMidiCount = 0;
        return;
    }
    UpdateProcessContext();

    // Blocks longer than the set-up's maximum are run in pieces.
    for (int32_t done = 0; done < frames;)
    {
        const int32_t length = std::min<int32_t>(frames - done, mMaxBlock);
        // The queues are emptied for each piece, so each process call sees only its own changes.
        mInChanges.clearQueue();
        mOutChanges.clearQueue();
        mOutEvents.clear();
        // Host and controller values go in once, with the first piece.
        if (done == 0)
            TransferToProcessor();
        ConvertMidi(done, length, done + length >= frames);

        // Missing input channels read the silence buffer, and every pointer is offset by the
        // frames already done.
        for (size_t c = 0; c < mInPtrs.size(); ++c)
            mInPtrs[c] = inputs != nullptr && inputs[c] != nullptr ? inputs[c] + done : mSilence.data();
        for (size_t c = 0; c < mOutPtrs.size(); ++c)
            mOutPtrs[c] = outputs[c] != nullptr ? outputs[c] + done : nullptr;
        for (size_t b = 0; b < mInBuses.size(); ++b)
        {
            mInBuses[b].silenceFlags = 0;
            // Each bus points at its own run of the flat channel pointer arrays.
            mInBuses[b].channelBuffers32 = mInPtrs.data() + mInBusFirst[b];
        }
        for (size_t b = 0; b < mOutBuses.size(); ++b)
        {
            mOutBuses[b].silenceFlags = 0;
            mOutBuses[b].channelBuffers32 = mOutPtrs.data() + mOutBusFirst[b];
        }
        mData.numSamples = length;
        // The piece's project time follows the adapter's own running sample count.
        mContext.projectTimeSamples = mSamplePosition;
        mPlugin.Processor()->process(mData);
        TakeProcessorOutput();
        mSamplePosition += length;
        done += length;
    }
    // The raw MIDI buffer is empty again for the next effProcessEvents.
    mRawMidiCount = 0;
}

// ---- state

VstIntPtr Vst2Adapter::GetChunk(void** data)
{
    if (data == nullptr)
        return 0;
    *data = nullptr;
    IPtr<MemoryStream> componentState(new MemoryStream(), false);
    IPtr<MemoryStream> controllerState(new MemoryStream(), false);
    // Without the processor's state there is no chunk; a failing controller only gives an empty
    // controller part.
    if (mPlugin.Component()->getState(componentState) != kResultOk)
    {
        CLog::LogError(kCategory, "VST2 effGetChunk: the processor gave no state");
        return 0;
    }
    if (mPlugin.Controller() != nullptr && mPlugin.Controller()->getState(controllerState) != kResultOk)
        controllerState = owned(new MemoryStream());
    std::vector<char> component;
    std::vector<char> controller;
    ReadState(componentState, component);
    ReadState(controllerState, controller);

    // mChunk is a member, so the pointer handed to the host stays valid until the next effGetChunk
    // rebuilds it.
    mChunk.clear();
    mChunk.reserve(16 + component.size() + controller.size());
    // Layout: magic, version, processor state size, processor state, controller state size,
    // controller state, with all sizes little-endian. Example: states of 100 and 20 bytes make 16
    // + 120 = 136 bytes.
    PutU32(mChunk, kChunkMagic);
    PutU32(mChunk, kChunkVersion);
    PutU32(mChunk, static_cast<uint32_t>(component.size()));
    mChunk.insert(mChunk.end(), component.begin(), component.end());
    PutU32(mChunk, static_cast<uint32_t>(controller.size()));
    mChunk.insert(mChunk.end(), controller.begin(), controller.end());
    *data = mChunk.data();
    return static_cast<VstIntPtr>(mChunk.size());
}

VstIntPtr Vst2Adapter::SetChunk(const void* data, VstIntPtr size)
{
    if (data == nullptr || size < 16)
    {
        CLog::LogError(kCategory, "VST2 effSetChunk: no chunk or a chunk too short (", static_cast<long long>(size),
                       " bytes)");
        return 0;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    // 64-bit arithmetic keeps the sums of two 32-bit sizes from wrapping.
    const uint64_t total = static_cast<uint64_t>(size);
    if (GetU32(bytes) != kChunkMagic || GetU32(bytes + 4) != kChunkVersion)
    {
        CLog::LogError(kCategory, "VST2 effSetChunk: not a chunk of this plug-in (bad header)");
        return 0;
    }
    const uint64_t componentSize = GetU32(bytes + 8);
    // Checked before the controller size is read, so that read stays inside the chunk. For a
    // 136-byte chunk with a 100-byte processor state, 12 + 100 + 4 = 116 fits, the controller size
    // is read at offset 112, and 16 + 100 + 20 must equal 136.
    if (12 + componentSize + 4 > total)
    {
        CLog::LogError(kCategory, "VST2 effSetChunk: truncated chunk (processor state)");
        return 0;
    }
    const uint64_t controllerSize = GetU32(bytes + 12 + componentSize);
    if (16 + componentSize + controllerSize != total)
    {
        CLog::LogError(kCategory, "VST2 effSetChunk: inconsistent chunk sizes");
        return 0;
    }
    const unsigned char* component = bytes + 12;
    const unsigned char* controller = bytes + 16 + componentSize;

    // While restoring, performEdit calls from the controller are ignored; RestoreEnd clears the
    // flag on every return path.
    mRestoring = true;
    struct RestoreEnd
    {
        bool& restoring;
        ~RestoreEnd() { restoring = false; }
    } restoreEnd{mRestoring};
    auto componentStream = StreamOf(component, static_cast<uint32_t>(componentSize));
    if (mPlugin.Component()->setState(componentStream) != kResultOk)
    {
        CLog::LogError(kCategory, "VST2 effSetChunk: the processor refused its state");
        return 0;
    }
    if (mPlugin.Controller() != nullptr)
    {
        // A second stream over the same bytes lets the controller read the processor state from
        // its start.
        auto forController = StreamOf(component, static_cast<uint32_t>(componentSize));
        mPlugin.Controller()->setComponentState(forController);
        // An empty controller part leaves the controller's own state untouched.
        if (controllerSize > 0)
        {
            auto controllerStream = StreamOf(controller, static_cast<uint32_t>(controllerSize));
            if (mPlugin.Controller()->setState(controllerStream) != kResultOk)
                CLog::LogError(kCategory, "VST2 effSetChunk: the controller refused its state");
        }
        // The slots take over the restored values, and toController is cleared so nothing is
        // pushed back.
        RefreshValuesFromController();
    }
    return 1;
}

// ---- editor

bool Vst2Adapter::EnsureView()
{
    // The view is made once and kept until CloseEditor, including when only its size was asked
    // for.
    if (mView)
        return true;
    if (mPlugin.Controller() == nullptr)
        return false;
    IPlugView* view = mPlugin.Controller()->createView(ViewType::kEditor);
    if (view == nullptr)
        return false;
    mView = owned(view);
    ViewRect rect{};
    // The initial size goes into mRect; the host is not asked to resize, since the editor is not
    // open yet.
    if (mView->getSize(&rect) == kResultOk)
        OnResizeView(&rect);
    return true;
}

bool Vst2Adapter::OpenEditor(void* window)
{
    // Opening again first closes the open editor, view included, so a fresh view is attached.
    if (mEditorOpen)
        CloseEditor();
    if (window == nullptr || !EnsureView())
        return false;
    // Only X11 window embedding is offered.
    if (mView->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue)
    {
        CLog::LogError(kCategory, "VST2 effEditOpen: the editor cannot be embedded in an X11 window");
        mView = nullptr;
        return false;
    }
    // The frame is set before attaching, so the editor can find the run loop and ask for resizes
    // while it attaches.
    mView->setFrame(mFrame.get());
    if (mView->attached(window, kPlatformTypeX11EmbedWindowID) != kResultOk)
    {
        CLog::LogError(kCategory, "VST2 effEditOpen: the editor could not be attached");
        mView->setFrame(nullptr);
        mView = nullptr;
        return false;
    }
    mEditorOpen = true;
    return true;
}

void Vst2Adapter::CloseEditor()
{
    if (!mView)
        return;
    if (mEditorOpen)
    {
        // removed comes before the frame is cleared, the reverse of OpenEditor's order.
        mEditorOpen = false;
        mView->removed();
        mView->setFrame(nullptr);
    }
    // The view is released even when it was never attached, such as a view made only for
    // effEditGetRect.
    mView = nullptr;
}

void Vst2Adapter::OnResizeView(ViewRect* size)
{
    // ERect holds 16-bit coordinates: a right edge of 40000 is stored as 32767.
    auto clamp16 = [](int32 v) { return static_cast<int16_t>(std::clamp<int32>(v, -32768, 32767)); };
    mRect.left = clamp16(size->left);
    mRect.top = clamp16(size->top);
    mRect.right = clamp16(size->right);
    mRect.bottom = clamp16(size->bottom);
    // The host window is resized only while the editor is attached.
    if (mEditorOpen)
        CallHost(audioMasterSizeWindow, size->getWidth(), size->getHeight(), nullptr, 0.f);
}

AEffect* CreateVst2Effect(audioMasterCallback host, IPluginFactory* factory, const TUID processorClass,
                          VstInt32 uniqueId)
{
    // A host callback that answers version 0 gets no effect.
    if (host == nullptr || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.f) == 0)
        return nullptr;
    Vst2Adapter* adapter = Vst2Adapter::Create(factory, processorClass, uniqueId, host);
    // The AEffect is handed out, and the adapter behind it lives until the host's effClose.
    return adapter != nullptr ? adapter->GetEffect() : nullptr;
}
}
