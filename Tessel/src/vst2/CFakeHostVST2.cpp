/*
 * Hosts one VST2 plug-in for the AAX wrapper. The constructor loads the module and creates the
 * effect, Init opens and resumes it and builds channel arrays, Process feeds each AAX block
 * through time info, MIDI input and chunked processReplacing, and Quit or the destructor closes
 * it. Calls back from the plug-in arrive in staticHostCallback, which answers a few queries itself
 * and routes the rest through effect->user to HostCallback. mCurrentContext is set only while a
 * block is being processed, so MIDI the plug-in emits during processReplacing reaches that block's
 * output.
 */
#include "Tessel/src/vst2/CFakeHostVST2.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "Tessel/src/FakeHostGuard.h"
#include "Tessel/src/vst2/VST2CheckSequence.h"
#include "log/CLog.h"

using namespace Velmaro;
using namespace Velmaro::Vst2;

namespace
{
constexpr uint32_t kStateOverhead = 60;
constexpr size_t kTextBufferSize = 256;
// More channels than any plug-in of ours declares; a larger count is refused rather than allocated.
constexpr VstInt32 kMaxPluginChannels = 256;
// Written into the plug-in's buffer by the vendor and product string queries, cut to
// kProductStringRoom bytes including the terminator.
constexpr char kProductString[] = "Velmaro AAX Wrapper";
constexpr size_t kProductStringRoom = 64;

using Tessel::FieldText;
using Tessel::Guarded;
}

bool VST2LoadLibrary(Platform::DynamicLibrary& module, const std::string& path)
{
    return module.Open(path);
}

// Any library already open is closed first. The entry names are tried in order and the first one
// found is used. When the library opens but has none of them, null is returned and the library
// stays open until the destructor closes it.
VstPluginMainProc VST2LoadModule(Platform::DynamicLibrary& module, const std::string& path)
{
    module.Close();
    if (!VST2LoadLibrary(module, path))
    {
        CLog::Log("process", CLog::kNotice, "Library not found - Path = ", path);
        return nullptr;
    }
    CLog::Log("process", CLog::kNotice, "Loaded.");
    for (const char* name : {"VSTPluginMain", "main", "main_macho"})
    {
        if (void* entry = module.GetSymbol(name))
            return reinterpret_cast<VstPluginMainProc>(entry);
    }
    return nullptr;
}

// When loading or creation fails, mEffect stays null, and every later call either does nothing or
// returns its empty value.
CFakeHostVST2::CFakeHostVST2(Aax::IEffectServices* owner, const std::string& path) : mOwner(owner), mPath(path)
{
    Guarded("CFakeHostVST2::CFakeHostVST2", [&] {
        CLog::Log("bundle", CLog::kInfo, "HOST> Load library...");
        const VstPluginMainProc entry = VST2LoadModule(mModule, mPath);
        if (entry == nullptr)
        {
            CLog::Log("bundle", CLog::kError, "VST Plugin main entry not found (", mPath, ")");
            return;
        }
        CLog::Log("bundle", CLog::kDebug, "HOST> Create effect in progress...");
        // The plug-in may call back during creation, before Init sets effect->user;
        // staticHostCallback answers those calls without the instance.
        mEffect = entry(&CFakeHostVST2::staticHostCallback);
        if (mEffect != nullptr)
            CLog::Log("bundle", CLog::kNotice, "Audio Effect ok");
        else
            CLog::Log("bundle", CLog::kError, "Failed to create effect instance (", mPath, ")");
    });
}

CFakeHostVST2::~CFakeHostVST2()
{
    Guarded("CFakeHostVST2::~CFakeHostVST2", [&] {
        // A plug-in still open is closed before its code goes away; one never started (a host discarded after
        // its vendor check) is closed too, which frees its record.
        if (mOpen)
            Quit();
        else if (mEffect != nullptr)
            Dispatch(effClose);
        CLog::Log("bundle", CLog::kInfo, "HOST> Unload library...");
        mEffect = nullptr;
        mModule.Close();
    });
}

// Returns 0 when there is no effect or dispatcher, so callers get the same answer as from a
// plug-in that ignores the opcode.
VstIntPtr CFakeHostVST2::Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    if (mEffect == nullptr || mEffect->dispatcher == nullptr)
        return 0;
    return mEffect->dispatcher(mEffect, opcode, index, value, ptr, opt);
}

std::string CFakeHostVST2::DispatchText(VstInt32 opcode, VstInt32 index)
{
    // Zero-filled first, and FieldText is given the full buffer size as its bound.
    char buffer[kTextBufferSize] = {};
    Dispatch(opcode, index, 0, buffer);
    return FieldText(buffer, sizeof(buffer));
}

void CFakeHostVST2::Init()
{
    Guarded("CFakeHostVST2::Init", [&] {
        // A second Init while already open does nothing.
        if (mEffect == nullptr || mOpen)
            return;
        CLog::Log("bundle", CLog::kDebug, "HOST> Create effect done");
        // Set before effOpen so callbacks made while opening already reach HostCallback.
        mEffect->user = this;
        Dispatch(effOpen);
        mOpen = true;
        // Resumes the plug-in (mains on); Quit suspends it again before closing.
        Dispatch(effMainsChanged, 0, 1);
        // The check sequence runs only when the bundle category logs at debug level or finer.
        const int bundleLevel = CLog::GetInstance()->GetCategoryLevel("bundle");
        if (bundleLevel >= 0 && bundleLevel <= CLog::kDebug)
        {
            if (!VST2PlatformCheck())
                CLog::Log("fakehost", CLog::kError,
                          "Platform verification failed! Please check your Compiler Settings!");
            VST2CheckSequence(mModule, mEffect);
        }
        Dispatch(effSetProgram, 0, 0);
        mMidiEvent = VstMidiEvent{};
        mEvents = VstEvents{};
        BuildChannelArrays();
    });
}

// Failure leaves mChannelsReady false, and RenderBlock then passes no audio. For example,
// numInputs 0 and numOutputs 2 give mInputs one null slot with mInputCount 0, and two output
// slots.
void CFakeHostVST2::BuildChannelArrays()
{
    mChannelsReady = false;
    mInputs.clear();
    mOutputs.clear();
    const VstInt32 inputs = mEffect->numInputs;
    const VstInt32 outputs = mEffect->numOutputs;
    if (inputs < 0 || outputs < 0 || inputs > kMaxPluginChannels || outputs > kMaxPluginChannels)
    {
        CLog::Log("fakehost", CLog::kError, "Unusable channel counts - numInputs = ", inputs,
                  " - numOutputs = ", outputs);
        return;
    }
    // Every plug-in channel has a scratch channel of its own, used where the AAX array has none.
    mScratchInputs.assign(static_cast<size_t>(inputs) * kScratchFrames, 0.f);
    mScratchOutputs.assign(static_cast<size_t>(outputs) * kScratchFrames, 0.f);
    // Never a null array, even for no channels.
    mInputs.assign(static_cast<size_t>(std::max(inputs, 1)), nullptr);
    mOutputs.assign(static_cast<size_t>(std::max(outputs, 1)), nullptr);
    mInputCount = static_cast<size_t>(inputs);
    mOutputCount = static_cast<size_t>(outputs);
    mChannelsReady = true;
}

// Nothing is prepared here; the channel arrays are built in Init.
void CFakeHostVST2::SetupProcessing() {}

void CFakeHostVST2::Quit()
{
    Guarded("CFakeHostVST2::Quit", [&] {
        if (mEffect == nullptr || !mOpen)
            return;
        // Cleared first, so Process refuses blocks from here on.
        mOpen = false;
        mChannelsReady = false;
        LOG_AT("fakehost", CLog::kInfo, "CFakeHostVST2::Quit");
        Dispatch(effMainsChanged, 0, 0);
        Dispatch(effClose);
        // A closed plug-in may have freed its record: from here on the host has no effect.
        mEffect = nullptr;
    });
}

std::string CFakeHostVST2::GetVendorString()
{
    return Guarded("CFakeHostVST2::GetVendorString", std::string(),
                   [&] { return mEffect != nullptr ? DispatchText(effGetVendorString) : std::string(); });
}

std::string CFakeHostVST2::GetVendorVersion()
{
    return Guarded("CFakeHostVST2::GetVendorVersion", std::string(), [&] {
        if (mEffect == nullptr)
            return std::string();
        const VstIntPtr version = Dispatch(effGetVendorVersion);
        CLog::Log("fakehost", CLog::kDebug, "Vendor version = _", version, "_");
        const auto bits = static_cast<uint32_t>(version);
        if (bits == 0)
            return std::string();
        int shift = 24;
        while (((bits >> shift) & 0xFFu) == 0)
            shift -= 8;
        std::string text = "V";
        for (; shift >= 0; shift -= 8)
        {
            text += std::to_string((bits >> shift) & 0xFFu);
            if (shift > 0)
                text += '.';
        }
        return text;
    });
}

int32_t CFakeHostVST2::GetUniqueID()
{
    // -1 when there is no effect; GetParameterInfo then treats every index as out of range.
    return mEffect != nullptr ? mEffect->uniqueID : -1;
}

int32_t CFakeHostVST2::GetParameterCount()
{
    return mEffect != nullptr ? mEffect->numParams : -1;
}

bool CFakeHostVST2::GetParameterInfo(int32_t index, std::string& name, float& value)
{
    // Both outputs start cleared and are cleared again on failure, so a caller never reads a
    // partial result.
    name.clear();
    value = -1.f;
    const bool found = Guarded("CFakeHostVST2::GetParameterInfo", false, [&] {
        const int32_t count = GetParameterCount();
        const bool valid = 0 <= index && index < count;
        // The index comes from the AAX host: a bad one is refused, never asserted.
        if (!valid)
        {
            CLog::LogError("fakehost", "Bad access to parameters info", CLog::Named("inID", index),
                           CLog::Named("GetParameterCount()", count));
            return false;
        }
        if (mEffect == nullptr)
            return false;
        name = DispatchText(effGetParamName, index);
        // A plug-in without getParameter reports -1 but still counts as found.
        value = mEffect->getParameter != nullptr ? mEffect->getParameter(mEffect, index) : -1.f;
        return true;
    });
    if (!found)
    {
        name.clear();
        value = -1.f;
    }
    return found;
}

void CFakeHostVST2::Process(const Aax::AlgorithmContext* context)
{
    // Blocks reach the plug-in only between Init and Quit.
    if (mEffect == nullptr || !mOpen || context == nullptr)
        return;
    Guarded("CFakeHostVST2::Process", [&] {
        // Read by PostOutputEvents when the plug-in sends MIDI from inside processReplacing.
        mCurrentContext = context;
        CLog::Log("process", CLog::kDebug, "VST2> Process Replacing...");
        UpdateTimeInfo(context);
        PushInputEvents(context->midiInput);
        // A missing or non-positive block length still updates time info and MIDI, but renders
        // nothing.
        if (context->bufferLength != nullptr && *context->bufferLength > 0)
            RenderBlock(*context, *context->bufferLength);
    });
    // A callback outside a block must never read this block's record.
    mCurrentContext = nullptr;
}

void CFakeHostVST2::RenderBlock(const Aax::AlgorithmContext& context, int32_t frames)
{
    if (!mChannelsReady || mEffect->processReplacing == nullptr)
        return;
    const size_t inputs = mInputCount;
    const size_t outputs = mOutputCount;
    // The block is cut into pieces of at most kScratchFrames, because scratch channels hold only
    // that many frames. For example, frames = 2 × kScratchFrames + 1 makes three processReplacing
    // calls, the last with count 1. Host channels are offset into the block, while scratch
    // channels always restart at their beginning.
    for (int32_t offset = 0; offset < frames; offset += kScratchFrames)
    {
        const int32_t count = std::min(kScratchFrames, frames - offset);
        for (size_t c = 0; c < inputs; ++c)
        {
            // Plug-in channels beyond the AAX channel count, or with a null AAX pointer, get
            // scratch input.
            float* host = context.audioInputs != nullptr && c < static_cast<size_t>(Aax::kInputChannels)
                              ? context.audioInputs[c]
                              : nullptr;
            if (host != nullptr)
            {
                mInputs[c] = host + offset;
            }
            else
            {
                // Zeroed again each time: a plug-in may write into its inputs.
                mInputs[c] = mScratchInputs.data() + c * kScratchFrames;
                std::fill_n(mInputs[c], count, 0.f);
            }
        }
        for (size_t c = 0; c < outputs; ++c)
        {
            float* host = context.audioOutputs != nullptr && c < static_cast<size_t>(Aax::kOutputChannels)
                              ? context.audioOutputs[c]
                              : nullptr;
            // Output with no AAX channel goes to scratch and is dropped.
            mOutputs[c] = host != nullptr ? host + offset : mScratchOutputs.data() + c * kScratchFrames;
        }
        mEffect->processReplacing(mEffect, mInputs.data(), mOutputs.data(), count);
    }
    // The AAX channels the plug-in has no output for stay silent.
    if (context.audioOutputs != nullptr)
    {
        for (size_t c = outputs; c < static_cast<size_t>(Aax::kOutputChannels); ++c)
        {
            if (context.audioOutputs[c] != nullptr)
                std::fill_n(context.audioOutputs[c], frames, 0.f);
        }
    }
}

void CFakeHostVST2::UpdateTimeInfo(const Aax::AlgorithmContext* context)
{
    if (context == nullptr)
        return;
    // The flags are rebuilt every block, so playing is set only when this block's transport query
    // succeeds and reports it.
    mTimeInfo.flags = kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid;
    if (context->sampleRate != nullptr && static_cast<double>(*context->sampleRate) != mTimeInfo.sampleRate)
    {
        const float rate = *context->sampleRate;
        mTimeInfo.sampleRate = rate;
        // The plug-in is suspended around the rate change and resumed after it, which happens only
        // when the rate differs from the one stored.
        Dispatch(effMainsChanged, 0, 0);
        Dispatch(effSetSampleRate, 0, 0, nullptr, rate);
        Dispatch(effMainsChanged, 0, 1);
    }
    const Aax::ITransportNode* transport = context->transport;
    if (transport == nullptr)
        return;
    int64_t sampleLocation = 0;
    if (transport->GetCurrentNativeSampleLocation(&sampleLocation) == Aax::kSuccess)
        mTimeInfo.samplePos = static_cast<double>(sampleLocation);
    double tempo = 0;
    if (transport->GetCurrentTempo(&tempo) == Aax::kSuccess)
        mTimeInfo.tempo = tempo;
    int32_t numerator = 0;
    int32_t denominator = 0;
    if (transport->GetCurrentMeter(&numerator, &denominator) == Aax::kSuccess)
    {
        mTimeInfo.timeSigNumerator = numerator;
        mTimeInfo.timeSigDenominator = denominator;
    }
    int64_t ticks = 0;
    if (transport->GetCurrentTickPosition(&ticks) == Aax::kSuccess)
        mTimeInfo.ppqPos = static_cast<double>(ticks) / static_cast<double>(Aax::kTicksPerQuarterNote);
    bool playing = false;
    if (transport->IsTransportPlaying(&playing) == Aax::kSuccess && playing)
        mTimeInfo.flags |= kVstTransportPlaying;
}

void CFakeHostVST2::PushInputEvents(Aax::IMidiNode* node)
{
    if (node == nullptr)
        return;
    const Aax::MidiStream* stream = node->GetNodeBuffer();
    if (stream == nullptr || stream->buffer == nullptr)
        return;
    // Each packet goes to the plug-in in its own effProcessEvents call with a single event.
    // mMidiEvent and mEvents are reused for the next packet, so they hold only the last one
    // afterwards.
    for (uint32_t i = 0; i < stream->bufferSize; ++i)
    {
        const Aax::MidiPacket& packet = stream->buffer[i];
        CLog::Log("midi", CLog::kError,
                  "VST2 > Push Input Event... NdNode = ", static_cast<const void*>(stream->buffer));
        mMidiEvent = VstMidiEvent{};
        mMidiEvent.type = kVstMidiType;
        mMidiEvent.byteSize = static_cast<VstInt32>(sizeof(VstMidiEvent));
        mMidiEvent.deltaFrames = static_cast<VstInt32>(packet.timestamp);
        mMidiEvent.flags = packet.immediate ? kVstMidiEventIsRealtime : 0;
        for (size_t b = 0; b < 4; ++b)
            mMidiEvent.midiData[b] = static_cast<char>(packet.data[b]);
        // The third data byte also serves as the note-off velocity.
        mMidiEvent.noteOffVelocity = static_cast<char>(packet.data[2]);
        mEvents.numEvents = 1;
        mEvents.reserved = 0;
        mEvents.events[0] = reinterpret_cast<VstEvent*>(&mMidiEvent);
        mEvents.events[1] = nullptr;
        Dispatch(effProcessEvents, 0, 0, &mEvents);
    }
}

void CFakeHostVST2::AddInputChangeForProcessing(int32_t index, double value)
{
    Guarded("CFakeHostVST2::AddInputChangeForProcessing", [&] {
        CLog::Log("process", CLog::kDebug, "VST2> AddInputChangeForProcessing... ", index, " ", value);
        if (mEffect == nullptr || mEffect->setParameter == nullptr)
            return;
        // The index comes from outside, so it is checked against the plug-in's own count before
        // setParameter.
        if (index < 0 || index >= mEffect->numParams)
        {
            CLog::Log("fakehost", CLog::kError, "Bad parameter index - ", index);
            return;
        }
        mEffect->setParameter(mEffect, index, static_cast<float>(value));
    });
}

// Intentionally empty.
void CFakeHostVST2::SetControllerParameter(int32_t /*index*/, double /*value*/)
{
    // A VST2 plug-in has one side: AddInputChangeForProcessing reaches it.
}

ERect* CFakeHostVST2::EditorRect()
{
    ERect* rect = nullptr;
    // The plug-in writes a pointer to its own rectangle; null remains when it does not answer.
    Dispatch(effEditGetRect, 0, 0, &rect);
    return rect;
}

void CFakeHostVST2::OpenEditor(Aax::IViewContainer* container)
{
    Guarded("CFakeHostVST2::OpenEditor", [&] {
        // Set before the checks, so OnIdle applies the plug-in's size once an editor exists.
        mResizePending = true;
        mContainer = container;
        if (mEffect == nullptr || container == nullptr)
            return;
        // Called before effEditOpen, and its result is not used.
        EditorRect();
        char canDo[] = "hasCockosViewAsConfig";
        Dispatch(effCanDo, 0, 0, canDo);
        Dispatch(effEditOpen, 0, 0, container->GetPtr());
    });
}

void CFakeHostVST2::CloseEditor()
{
    Guarded("CFakeHostVST2::CloseEditor", [&] {
        if (mEffect == nullptr)
            return;
        LOG_AT("gui", CLog::kInfo, "CFakeHostVST2::CloseEditor", "HOST> Close editor...");
        Dispatch(effEditClose);
    });
    // Cleared even when there is no effect, so no later resize or size-window request reaches the
    // old container.
    mContainer = nullptr;
    mResizePending = false;
}

void CFakeHostVST2::GetViewSize(float& width, float& height)
{
    Guarded("CFakeHostVST2::GetViewSize", [&] {
        if (mEffect == nullptr)
            return;
        LOG_AT("gui", CLog::kInfo, "CFakeHostVST2::GetViewSize", "Ask Get View Size...");
        const ERect* eRect = EditorRect();
        CLog::Check(eRect != nullptr, "eRect != 0", __LINE__, __FILE__, "gui");
        if (eRect == nullptr)
            return;
        // The size is the rectangle's extent: left 0 and right 640 give width 640. The outputs
        // stay as the caller set them when there is no rectangle.
        width = static_cast<float>(eRect->right - eRect->left);
        height = static_cast<float>(eRect->bottom - eRect->top);
        CLog::Log("gui", CLog::kInfo, "VST2 Get View Size Width = ", width, " - Height = ", height);
        CLog::Log("gui", CLog::kDebug, "VST2 Get View Size", CLog::Named("eRect->bottom", eRect->bottom),
                  CLog::Named("eRect->top", eRect->top), CLog::Named("eRect->right", eRect->right),
                  CLog::Named("eRect->left", eRect->left));
    });
}

void CFakeHostVST2::OnIdle()
{
    Guarded("CFakeHostVST2::OnIdle", [&] {
        if (mEffect == nullptr)
            return;
        // Sent every tick; the resize below is applied only once per OpenEditor.
        Dispatch(effEditIdle);
        if (!mResizePending || mContainer == nullptr)
            return;
        // Without a rectangle the resize waits for a later tick.
        const ERect* eRect = EditorRect();
        if (eRect == nullptr)
            return;
        const auto width = static_cast<float>(eRect->right - eRect->left);
        const auto height = static_cast<float>(eRect->bottom - eRect->top);
        CLog::Log("gui", CLog::kInfo, "VST2 - TimerWakeup set view size to ", width, "x", height);
        Aax::Point size;
        size.vertical = height;
        size.horizontal = width;
        mContainer->SetViewSize(size);
        mResizePending = false;
    });
}

void CFakeHostVST2::GetState(uint32_t& size, void* data)
{
    // size is in-out: it holds the room in data on entry and the full state size on return. It is
    // 0 when there is no effect or the state is too large. With data null, only the size is
    // reported.
    const uint32_t room = size;
    size = 0;
    Guarded("CFakeHostVST2::GetState", [&] {
        if (mEffect == nullptr)
            return;
        void* chunk = nullptr;
        VstIntPtr length = Dispatch(effGetChunk, 0, 0, &chunk);
        if (length < 0 || chunk == nullptr)
            length = 0;
        // Refused when adding kStateOverhead would overflow 32 bits; size then stays 0.
        if (static_cast<uint64_t>(length) > std::numeric_limits<uint32_t>::max() - kStateOverhead)
        {
            CLog::Log("fakehost", CLog::kError, "State too large - size = ", length);
            return;
        }
        const auto payload = static_cast<uint32_t>(length);
        // For example, a 1000-byte chunk reports 1060, but only the 1000 chunk bytes are copied
        // into data.
        size = payload + kStateOverhead;
        if (data == nullptr || payload == 0)
            return;
        if (payload > room)
        {
            CLog::Log("fakehost", CLog::kError, "State does not fit - size = ", payload, " - room = ", room);
            return;
        }
        std::memcpy(data, chunk, payload);
    });
}

void CFakeHostVST2::SetState(uint32_t size, const void* data)
{
    Guarded("CFakeHostVST2::SetState", [&] {
        if (mEffect == nullptr || size < kStateOverhead || data == nullptr)
            return;
        // The plug-in gets a copy of its own: the caller's bytes are read-only.
        const auto* bytes = static_cast<const char*>(data);
        // Only the first size − kStateOverhead bytes are passed on: 1060 gives a 1000-byte chunk.
        // A size equal to kStateOverhead sends an empty chunk, and anything smaller is ignored.
        std::vector<char> chunk(bytes, bytes + (size - kStateOverhead));
        Dispatch(effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()), chunk.data());
    });
}

VstIntPtr CFakeHostVST2::staticHostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                            void* ptr, float opt)
{
    return Guarded("CFakeHostVST2::staticHostCallback", VstIntPtr(0), [&]() -> VstIntPtr {
        switch (opcode)
        {
        case audioMasterVersion:
            return kVstVersion;
        case audioMasterIdle:
            return 1;
        // The published value of the product-string query is 33; 32 (the vendor string) gets the same answer.
        case audioMasterGetVendorString:
        case audioMasterGetProductString:
            if (ptr == nullptr)
                return 0;
            std::snprintf(static_cast<char*>(ptr), kProductStringRoom, "%s", kProductString);
            return 1;
        default:
            // effect->user is set only by Init; until then, other opcodes get 0.
            if (effect != nullptr && effect->user != nullptr)
                return static_cast<CFakeHostVST2*>(effect->user)->HostCallback(opcode, index, value, ptr, opt);
            return 0;
        }
    });
}

VstIntPtr CFakeHostVST2::HostCallback(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    return Guarded("CFakeHostVST2::HostCallback", VstIntPtr(0), [&]() -> VstIntPtr {
        switch (opcode)
        {
        case audioMasterAutomate:
        {
            CLog::Log("fakehost", CLog::kDebug, "Plugin asked us to automate parameter ", index, " ", opt);
            if (mOwner != nullptr)
            {
                // The index is sent as decimal text, so index 7 becomes the id "7" at the owner.
                char id[16];
                std::snprintf(id, sizeof(id), "%d", static_cast<int>(index));
                mOwner->SetParameterNormalizedValue(id, static_cast<double>(opt));
            }
            return 0;
        }
        case audioMasterGetTime:
            // The plug-in reads the record filled by UpdateTimeInfo during the current or last
            // block.
            return reinterpret_cast<VstIntPtr>(&mTimeInfo);
        case audioMasterProcessEvents:
            PostOutputEvents(static_cast<const VstEvents*>(ptr));
            return 0;
        case audioMasterSizeWindow:
            CLog::Log("fakehost", CLog::kInfo, "VST2 - staticHostCallback - audioMasterSizeWindow ",
                      CLog::Named("index", index), CLog::Named("value", value));
            // The plug-in passes width in index and height in value; non-positive sizes are
            // ignored, but the answer is still 1.
            if (mContainer != nullptr && index > 0 && value > 0)
            {
                Aax::Point size;
                size.vertical = static_cast<float>(value);
                size.horizontal = static_cast<float>(index);
                mContainer->SetViewSize(size);
            }
            return 1;
        case audioMasterGetSampleRate:
            CLog::Log("fakehost", CLog::kWarning, "VST2 - audioMasterGetSampleRate ");
            // The rate is truncated to an integer, as the return type requires.
            return static_cast<VstIntPtr>(mTimeInfo.sampleRate);
        default:
            CLog::Log("fakehost", CLog::kDebug, "VST2 - staticHostCallback - .. opcode = ", opcode);
            return 0;
        }
    });
}

void CFakeHostVST2::PostOutputEvents(const VstEvents* events)
{
    const Aax::AlgorithmContext* context = mCurrentContext;
    // Output MIDI goes only to the block being processed; outside Process, mCurrentContext is null
    // and events are dropped.
    if (context == nullptr || events == nullptr || events->numEvents < 1 || context->midiOutput == nullptr)
        return;
    for (VstInt32 i = 0; i < events->numEvents; ++i)
    {
        const VstEvent* event = events->events[i];
        // Only MIDI events fit a packet; SysEx and the other kinds are not passed on.
        if (event == nullptr || event->type != kVstMidiType)
            continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        Aax::MidiPacket packet;
        packet.timestamp = static_cast<uint32_t>(midi->deltaFrames);
        // The length is byteSize clamped to 0..4, so the sizeof(VstMidiEvent) that PushInputEvents
        // sets becomes 4.
        packet.length = static_cast<uint32_t>(std::clamp<VstInt32>(midi->byteSize, 0, 4));
        for (uint32_t b = 0; b < packet.length; ++b)
            packet.data[b] = static_cast<uint8_t>(midi->midiData[b]);
        packet.immediate = false;
        context->midiOutput->PostMIDIPacket(&packet);
    }
}
