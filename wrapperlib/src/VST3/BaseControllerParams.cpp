/*
 * Builds the controller's parameters from the global descriptors and routes every value change
 * through them. CreateParameters makes one InternalParam per internal descriptor and one VstParam
 * per host-visible descriptor. When the MIDI helpers form a uniform block closing the table, they
 * are left out of `parameters` and built on demand, with a shared model answering the host's
 * questions for all of them. Look-ups and host queries dispatch between the internal list,
 * `parameters` and the helpers, all under mParamMutex. SendValueToHost updates the parameter and
 * its listeners, marks the preset modified, then forwards values to the host with performEdit or
 * to the processor as messages. Preset-load sends are paced by process-wide counters.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "log/CLog.h"
#include "platform/NumberText.h"
#include "platform/Utf16Text.h"
#include "wrapperlib/src/Params/InternalParam.h"
#include "wrapperlib/src/Params/InternalParamIds.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"
#include "wrapperlib/src/Params/VstParam.h"
#include "wrapperlib/src/VST3/BaseController.h"

namespace Velmaro::WrapperLib
{
using namespace Steinberg;
using Platform::Utf8ToUtf16;

namespace
{
// Pacing of preset-load sends, shared by every controller of the process.
std::mutex sPacingMutex;
// Two independent counters: one pauses 10 ms and one pauses 50 ms each time it runs over its
// limit.
int sPresetSendsShort = 0;
int sPresetSendsLong = 0;

void SleepMilliseconds(int inMilliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(inMilliseconds));
}
// Atomic so that SetPresetLoadPause can swap the function while another thread is pacing. A null
// pause restores the sleep.
std::atomic<BaseController::PauseFunction> sPause{&SleepMilliseconds};

// Host-visible texts are String128.
constexpr std::size_t kInfoTextUnits = 128;

VstParam* MakeVstParam(uint32 inId, const ParameterDescriptor& desc)
{
    if (desc.mName.empty())
        CLog::LogError("internal", "descriptor is not initialized");
    const bool isFloat = desc.mData.IsFloat();
    LOG_CHECK(isFloat, "internal", "type is wrong");
    // A descriptor whose default is not a float is logged and falls back to 0.
    const float defaultValue = isFloat ? desc.mData.GetFloat() : 0.0f;
    return new VstParam(inId, desc.mIsList, desc.mName, desc.mUnitName, defaultValue, desc.mVstFlags, desc.mItems,
                        desc.mVstUnitId, desc.mMapping);
}

// Everything but the name gives the same parameter object.
bool SameExceptName(const ParameterDescriptor& a, const ParameterDescriptor& b)
{
    // Compares every field that shapes the parameter object. A default that is not a float on
    // either side makes the pair differ, and the helpers are then built as ordinary parameters.
    const MappingTools::Mapping& ma = a.mMapping;
    const MappingTools::Mapping& mb = b.mMapping;
    return a.mIsList == b.mIsList && a.mItems == b.mItems && a.mUnitName == b.mUnitName && a.mVstFlags == b.mVstFlags &&
           a.mVstUnitId == b.mVstUnitId && a.mData.IsFloat() && b.mData.IsFloat() &&
           a.mData.GetFloat() == b.mData.GetFloat() && ma.GetMin() == mb.GetMin() && ma.GetMax() == mb.GetMax() &&
           ma.GetPrecision() == mb.GetPrecision() && ma.GetSecondPrecision() == mb.GetSecondPrecision() &&
           ma.GetCurve() == mb.GetCurve();
}

bool HasPresetFlags(const ParameterDescriptor& desc)
{
    // True when the value is saved anywhere: in the state, the preset or the preference file.
    return desc.HasFlag(kSavedInState) || desc.HasFlag(kSavedInPreset) || desc.HasFlag(kSavedInPrefFile);
}

// A value of the descriptor's type from raw bytes: a float from the first 4 bytes, or a zero-filled
// block of the given size with the bytes copied in. False when a float has fewer than 4 bytes.
bool BuildValue(const ParameterDescriptor& desc, const void* inData, uint32 inByteSize, ParamValue& outValue)
{
    // For example, a float descriptor given 6 bytes reads the first 4, and given 3 bytes answers
    // false. For data descriptors the result is whatever SetData answers.
    if (desc.mData.IsFloat())
    {
        if (inData == nullptr || inByteSize < sizeof(float))
            return false;
        float value = 0.0f;
        std::memcpy(&value, inData, sizeof(value));
        outValue.SetFloat(value);
        return true;
    }
    return outValue.SetData(inData, static_cast<int32>(inByteSize));
}
}

void BaseController::SetPresetLoadPause(PauseFunction inPause)
{
    sPause.store(inPause != nullptr ? inPause : &SleepMilliseconds);
}

void BaseController::ResetPresetLoadPacing()
{
    std::lock_guard<std::mutex> lock(sPacingMutex);
    sPresetSendsShort = 0;
    sPresetSendsLong = 0;
}

void BaseController::PacePresetLoadSend()
{
    bool shortPause = false;
    bool longPause = false;
    {
        std::lock_guard<std::mutex> lock(sPacingMutex);
        // Each counter counts sends and pauses once it is past its limit, then restarts from 0.
        // Starting from 0, the 52nd send pauses 10 ms and the 202nd pauses 50 ms, and so on in
        // those cycles.
        shortPause = sPresetSendsShort > 50;
        sPresetSendsShort = shortPause ? 0 : sPresetSendsShort + 1;
        longPause = sPresetSendsLong > 200;
        sPresetSendsLong = longPause ? 0 : sPresetSendsLong + 1;
    }
    // Outside every lock: other threads go on while this one waits.
    if (shortPause)
        sPause.load()(10);
    if (longPause)
        sPause.load()(50);
}

// ---- building and finding parameters

void BaseController::CreateParameters()
{
    // Rebuilds everything under the lock and may run again: the old internal parameters are
    // deleted and the name map is cleared first.
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    ParameterDescriptors* descriptors = ParameterDescriptors::GetInstance();

    DeleteInternalParameters();
    mInternalParamIds.clear();
    const auto& internals = descriptors->mInternalParamDescriptors;
    mInternalParameters.reserve(internals.size());
    for (std::size_t i = 0; i < internals.size(); ++i)
    {
        const uint32 id = InternalParamIds::MakeInternalParamId(static_cast<uint32>(i));
        const ParameterDescriptor& desc = internals[i];
        if (desc.mName.empty())
            CLog::LogError("internal", "descriptor is not initialized");
        mInternalParameters.push_back(new InternalParam(id, desc.mIsList, desc.mItems, desc.mName, desc.mData));
        // Only these three names enter the map served by GetInternalParamIdByName; any other name
        // answers false there.
        if (desc.mName == "PresetLoading" || desc.mName == "BuildNumber" || desc.mName == "PresetMode")
            mInternalParamIds[desc.mName] = id;
    }
    // Sized to the internal count so that GetInternalValue can index its output copies by
    // parameter index.
    mInternalFloatOut.assign(internals.size(), 0.0f);
    mInternalDataOut.assign(internals.size(), {});

    parameters.removeAll();
    const auto& vsts = descriptors->mVstParamDescriptors;
    // The helpers close the table; only then can they stand apart from `parameters`.
    std::size_t built = vsts.size();
    const int32 first = descriptors->mFirstMIDIHelper;
    const std::size_t helperCount = static_cast<std::size_t>(kNbChannels) * 128u;
    // Helpers are set apart only when they are exactly the last descriptors and all alike. For
    // example, with first 300 the table must hold 300 + helperCount entries, and `parameters` then
    // gets ids 0 to 299. Otherwise every descriptor becomes an ordinary parameter and mHelpers
    // stays as SetUpMidiHelpers last left it.
    if (first >= 0 && static_cast<std::size_t>(first) + helperCount == vsts.size() &&
        SetUpMidiHelpers(static_cast<uint32>(first), helperCount))
        built = static_cast<std::size_t>(first);
    parameters.init(static_cast<int32>(built));
    for (std::size_t j = 0; j < built; ++j)
        parameters.addParameter(MakeVstParam(static_cast<uint32>(j), vsts[j]));
}

bool BaseController::SetUpMidiHelpers(uint32 inFirst, std::size_t inCount)
{
    const auto& vsts = ParameterDescriptors::GetInstance()->mVstParamDescriptors;
    // The first helper's descriptor is the model. Any difference returns false before anything is
    // changed.
    const ParameterDescriptor& model = vsts[inFirst];
    for (std::size_t i = 1; i < inCount; ++i)
    {
        if (!SameExceptName(model, vsts[inFirst + i]))
            return false;
    }
    // The model carries the first helper's id; getParameterInfo replaces the id and names for each
    // helper.
    mHelperModel = MakeVstParam(inFirst, model);
    mHelpers.assign(inCount, nullptr);
    mFirstHelper = inFirst;
    return true;
}

void BaseController::ReleaseMidiHelpers()
{
    for (VstParam* helper : mHelpers)
    {
        if (helper != nullptr)
            helper->release();
    }
    mHelpers.clear();
    if (mHelperModel != nullptr)
        mHelperModel->release();
    mHelperModel = nullptr;
}

bool BaseController::IsDeferredHelper(uint32 inId) const
{
    // Unsigned arithmetic: ids below mFirstHelper fail the first test. With mHelpers empty, no id
    // is deferred.
    return inId >= mFirstHelper && inId - mFirstHelper < mHelpers.size();
}

VstParam* BaseController::GetMidiHelper(uint32 inId)
{
    // A reference into the slot, so a built helper is kept. If building throws, the slot stays
    // null, null is returned and a later request tries again.
    VstParam*& helper = mHelpers[inId - mFirstHelper];
    if (helper == nullptr)
    {
        try
        {
            helper = MakeVstParam(inId, ParameterDescriptors::GetInstance()->mVstParamDescriptors[inId]);
        }
        catch (const std::exception& e)
        {
            LOG_CATCH("internal", "Velmaro::WrapperLib::BaseController::GetMidiHelper", e);
        }
    }
    return helper;
}

Vst::Parameter* BaseController::FindSdkParameter(uint32 inId)
{
    // Callers hold mParamMutex, since building a helper writes mHelpers.
    if (IsDeferredHelper(inId))
        return GetMidiHelper(inId);
    return parameters.getParameter(inId);
}

Vst::Parameter* BaseController::getParameterObject(ParamID tag)
{
    // The pointer is returned after the lock is released.
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    return FindSdkParameter(tag);
}

BaseParameter* BaseController::GetParameter(uint32 inParamId)
{
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    BaseParameter* param = nullptr;
    // Internal ids are looked up by index in mInternalParameters. Every other id goes to
    // `parameters` or the helpers.
    if (InternalParamIds::IsInternalParam(inParamId))
    {
        const uint32 index = InternalParamIds::GetParamIndex(inParamId);
        if (index < mInternalParameters.size())
            param = mInternalParameters[index];
    }
    else if (Vst::Parameter* sdkParam = FindSdkParameter(inParamId))
    {
        // The cast relies on the SDK parameters being VstParam objects, as MakeVstParam builds
        // them.
        param = static_cast<VstParam*>(sdkParam);
    }
    if (param == nullptr)
    {
        const std::size_t internalCount = mInternalParameters.size();
        // This count includes the helper slots, built or not.
        const int32 vstCount = getParameterCount();
        CLog::LogError("internal", "Error on read parameters ", LOG_NAMED(inParamId),
                       LOG_NAMED(InternalParamIds::GetParamIndex(inParamId)),
                       CLog::Named("mInternalParameters.size()", internalCount),
                       CLog::Named("parameters.getParameterCount()", vstCount));
    }
    return param;
}

VstParam* BaseController::GetVstParameter(uint32 inParamId)
{
    // Refuses internal ids with a logged check; GetInternalParameter refuses the reverse.
    if (InternalParamIds::IsInternalParam(inParamId))
    {
        CLog::Check(false, "This id is Not a vst ParamId", __LINE__, __FILE__, "internal");
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    return static_cast<VstParam*>(GetParameter(inParamId));
}

InternalParam* BaseController::GetInternalParameter(uint32 inParamId)
{
    if (!InternalParamIds::IsInternalParam(inParamId))
    {
        CLog::LogError("internal", "This id is Not a Internal ParamId");
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    return static_cast<InternalParam*>(GetParameter(inParamId));
}

bool BaseController::GetParamValue(uint32 inParamId, ParamValue& outValue)
{
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    BaseParameter* param = GetParameter(inParamId);
    if (param == nullptr)
        return false;
    outValue = param->GetValue();
    return true;
}

bool BaseController::GetInternalParamIdByName(const std::string& inName, uint32& outId) const
{
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    const auto found = mInternalParamIds.find(inName);
    if (found == mInternalParamIds.end())
        return false;
    outId = found->second;
    return true;
}

// ---- the parameter manager

tresult BaseController::BeginEdit(int32 /*token*/, uint32 id)
{
    return beginEdit(id);
}

tresult BaseController::EndEdit(int32 /*token*/, uint32 id)
{
    return endEdit(id);
}

uint32 BaseController::RegisterListener(uint32 id, IParamListener* listener)
{
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    if (BaseParameter* param = GetParameter(id))
        param->AddListener(listener);
    // A token is handed out even when the id has no parameter; the listener is then not added.
    const uint32 token = mNextListenerToken;
    mNextListenerToken = NextListenerToken(token);
    return token;
}

void BaseController::UnregisterListener(uint32 inParamId, IParamListener* listener)
{
    // Waits for a notification in progress: once this returns the listener is never called again.
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    BaseParameter* param = GetParameter(inParamId);
    LOG_CHECK(param != nullptr, "internal", LOG_NAMED(inParamId),
              LOG_NAMED(InternalParamIds::GetParamIndex(inParamId)));
    if (param != nullptr)
        param->RemoveListener(listener);
}

BaseParameter& BaseController::GetParamInterface(uint32 inParamId)
{
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    BaseParameter* param = GetParameter(inParamId);
    // A missing parameter throws std::out_of_range, which CopyParamValue passes on to its caller.
    if (param == nullptr)
    {
        CLog::LogError("internal", "paraminterface is null ", LOG_NAMED(inParamId),
                       LOG_NAMED(InternalParamIds::IsInternalParam(inParamId)));
        throw std::out_of_range(std::to_string(inParamId) + " not found");
    }
    return *param;
}

ParamValue BaseController::CopyParamValue(uint32 inParamId)
{
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    return GetParamInterface(inParamId).GetValue();
}

void BaseController::SelectParameterForMidiLearn(uint32 id, bool unassign, void* context)
{
    SetLastSelectedParameterId(id, unassign, static_cast<juce::Component*>(context));
}

// ---- values

float BaseController::GetVstValue(uint32 inParamId)
{
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    VstParam* param = GetVstParameter(inParamId);
    // -1 stands for a missing parameter; real values are normalized.
    if (param == nullptr)
        return -1.0f;
    return static_cast<float>(param->getNormalized());
}

void BaseController::SetVstValue(uint32 inParamId, float inValue, int32 inSenderToken)
{
    static constexpr const char* kMethod = "Velmaro::WrapperLib::BaseController::SetVstValue";
    const ParameterDescriptor& desc = ParameterDescriptors::GetInstance()->GetDescriptor(inParamId);
    if (desc.mName.empty())
        LOG_AT("internal", CLog::kError, kMethod, "descriptor is not initialized");
    // Only checks that the parameter exists. Type, size, storing and forwarding are left to
    // SendValueToHost.
    if (GetParameter(inParamId) == nullptr)
    {
        LOG_AT("internal", CLog::kError, kMethod, "local value not initialized");
        return;
    }
    ParamValue value;
    value.SetFloat(inValue);
    SendValueToHost(inSenderToken, inParamId, value);
}

void BaseController::GetInternalValue(uint32 inParamId, uint32& outByteSize, const void*& outData)
{
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    outByteSize = 0;
    BaseParameter* param = GetParameter(inParamId);
    // A host-visible id gives null data and size 0.
    if (param == nullptr || !InternalParamIds::IsInternalParam(inParamId))
    {
        outData = nullptr;
        return;
    }
    const ParamValue& value = param->GetValue();
    if (value.IsFloat())
    {
        // The value is copied into a per-index buffer, so the returned pointer stays valid after
        // the lock is released. It does so until the next call for the same id overwrites the
        // buffer.
        float& out = mInternalFloatOut[InternalParamIds::GetParamIndex(inParamId)];
        out = value.GetFloat();
        outByteSize = sizeof(float);
        outData = &out;
    }
    else if (value.IsData())
    {
        std::vector<uint8_t>& out = mInternalDataOut[InternalParamIds::GetParamIndex(inParamId)];
        const uint8_t* bytes = value.GetData();
        if (bytes != nullptr)
            out.assign(bytes, bytes + value.GetDataSize());
        else
            out.clear();
        outByteSize = static_cast<uint32>(out.size());
        outData = out.data();
    }
    else
    {
        CLog::LogError("internal", "type is wrong");
    }
}

bool BaseController::SetInternalValue(uint32 inParamId, uint32 inByteSize, const void* inData, int32 inSenderToken)
{
    static constexpr const char* kMethod = "Velmaro::WrapperLib::BaseController::SetInternalValue";
    const ParameterDescriptor& desc = ParameterDescriptors::GetInstance()->GetDescriptor(inParamId);
    if (desc.mName.empty())
    {
        LOG_AT("internal", CLog::kError, kMethod, "descriptor is not initialized");
        return false;
    }
    // Data longer than the descriptor's is refused. For example, a 16-byte descriptor refuses 20
    // bytes, while shorter data is zero-filled by BuildValue.
    if (inByteSize > desc.mData.GetDataSize())
    {
        LOG_AT("state", CLog::kError, kMethod, " desc size shorter than param size received ", LOG_NAMED(inByteSize),
               LOG_NAMED(desc.mData.GetDataSize()), LOG_NAMED(inParamId));
        return false;
    }
    ParamValue value;
    if (!BuildValue(desc, inData, inByteSize, value))
    {
        LOG_AT("internal", CLog::kError, kMethod, " no float in the data received ", LOG_NAMED(inByteSize),
               LOG_NAMED(inParamId));
        return false;
    }
    return SendValueToHost(inSenderToken, inParamId, value);
}

bool BaseController::ApplyInternalParameter(const void* inData, uint32 inByteSize, uint32 inId)
{
    if (inData == nullptr)
    {
        CLog::LogError("internal", "feedback data parameter of applyprocessing feedback is null");
        return false;
    }
    if (!InternalParamIds::IsInternalParam(inId))
    {
        CLog::LogError("process", "could not apply processing feedback");
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    BaseParameter* param = GetParameter(inId);
    // A missing parameter is logged but answered as handled, unlike bad input.
    if (param == nullptr)
    {
        CLog::LogError("process", "can' t apply param ", LOG_NAMED(inId), " as parameter is not found ",
                       LOG_WHERE("Velmaro::WrapperLib::BaseController::ApplyInternalParameter"));
        return true;
    }
    const ParameterDescriptor& desc = ParameterDescriptors::GetInstance()->GetDescriptor(inId);
    ParamValue value;
    if (!BuildValue(desc, inData, inByteSize, value))
    {
        CLog::LogError("process", "processing feedback too short for a float ", LOG_NAMED(inId), LOG_NAMED(inByteSize));
        return false;
    }
    // Set directly rather than through SendValueToHost: nothing goes back to the host or the
    // processor, and the preset is not marked modified.
    param->SetValueAndNotify(value, kTokenInternal);
    return true;
}

bool BaseController::SendValueToHost(int32 token, uint32 id, const ParamValue& value, bool /*unused*/)
{
    const ParameterDescriptor& desc = ParameterDescriptors::GetInstance()->GetDescriptor(id);
    // The value must have the descriptor's type and be no larger than its data.
    if (value.GetType() != desc.mData.GetType() || value.GetDataSize() > desc.mData.GetDataSize())
        return false;

    {
        std::lock_guard<std::recursive_mutex> lock(mParamMutex);
        BaseParameter* param = GetParameter(id);
        if (param == nullptr)
            return false;
        // The preset counts as modified only for host or MIDI changes to saved parameters, and
        // only when the value really differs. For that reason the comparison comes before
        // SetValueAndNotify.
        if ((token == kTokenHost || token >= kTokenMidiController) && HasPresetFlags(desc) &&
            !desc.HasFlag(kNotSetModified) && mPresetManager != nullptr && param->GetValue() != value)
        {
            mPresetManager->OnParameterChanged(id);
        }
        param->SetValueAndNotify(value, token);
    }

    // Values from the host or at lower tokens, store-only values and anything before initialize
    // are stored and shown but forwarded nowhere.
    if (token <= kTokenHost || token == kTokenStoreOnly || !IsInitialized())
        return true;

    if (!InternalParamIds::IsInternalParam(id))
    {
        // Host-visible values are floats holding the normalized value.
        const float normalized = value.GetFloat();
        CLog::LogInfo("parameters", "send vst ", id, " (", desc.mName, ") to host ", normalized);
        if (token == kTokenPresetLoad)
            PacePresetLoadSend();
        if (performEdit(id, normalized) != kResultOk)
        {
            CLog::LogWarning("message", "could not send vst param perform edit : id ", id, " name ", desc.mName);
            return false;
        }
        return true;
    }

    // Internal values reach the processor only when their descriptor asks for it.
    if (!desc.HasFlag(kTransmittedToProcessor))
        return true;

    // The text is built only when the log would show it. Four-byte data is shown as a float.
    if (CLog::IsEnabled("parameters", CLog::kInfo))
    {
        std::string text = "Data";
        if (value.IsFloat())
            text = Platform::FormatFixed(value.GetFloat(), 6);
        else if (value.IsData() && value.GetDataSize() == 4)
        {
            float held = 0.0f;
            std::memcpy(&held, value.GetData(), sizeof(held));
            text = Platform::FormatFixed(held, 6);
        }
        CLog::LogInfo("parameters", "send internal ", id, " to processor - val = ", text);
    }
    // A float goes as its 4 bytes; data goes as its stored block.
    if (value.IsFloat())
    {
        const float number = value.GetFloat();
        return SendMessageToProcessor(&number, sizeof(number), id);
    }
    return SendMessageToProcessor(value.GetData(), static_cast<uint32>(value.GetDataSize()), id);
}

int32 BaseController::NotifyAllVstParameters()
{
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    const std::size_t count = ParameterDescriptors::GetInstance()->mVstParamDescriptors.size();
    int32 listeners = 0;
    // Iterates the descriptor count, helpers included. Helpers not built yet are skipped because
    // they have no listeners.
    for (std::size_t i = 0; i < count; ++i)
    {
        const uint32 param_id = static_cast<uint32>(i);
        // A helper not built yet has no listener.
        if (IsDeferredHelper(param_id) && mHelpers[param_id - mFirstHelper] == nullptr)
            continue;
        if (Vst::Parameter* sdkParam = FindSdkParameter(param_id))
            listeners += static_cast<VstParam*>(sdkParam)->NotifyListeners(kTokenInternal);
        else
            CLog::LogError("parameters", "Vst parameter notification failed ", LOG_NAMED(param_id));
    }
    CLog::LogNotice("parameters", "Notify all vst parameters (", count, ") - nb listeners = ", listeners);
    return listeners;
}

int32 BaseController::NotifyAllInternalParameters()
{
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    const std::size_t count = ParameterDescriptors::GetInstance()->mInternalParamDescriptors.size();
    int32 listeners = 0;
    for (std::size_t param_idx = 0; param_idx < count; ++param_idx)
    {
        // Descriptors beyond the built internal list are logged, not notified.
        if (param_idx < mInternalParameters.size())
        {
            listeners += mInternalParameters[param_idx]->NotifyListeners(kTokenInternal);
        }
        else
        {
            const uint32 internal_param_id = InternalParamIds::MakeInternalParamId(static_cast<uint32>(param_idx));
            CLog::LogError("parameters", "Internal parameter notification failed ", LOG_NAMED(param_idx),
                           LOG_NAMED(internal_param_id));
        }
    }
    CLog::LogNotice("parameters", "Notify all internal parameters (", count, ") - nb listeners = ", listeners);
    return listeners;
}

std::string BaseController::DumpVstParameters()
{
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    std::string text = "Vst Parameters :\n";
    const int32 first = ParameterDescriptors::GetInstance()->mFirstMIDIHelper;
    for (int32 i = 0; i < parameters.getParameterCount(); ++i)
    {
        auto* param = static_cast<VstParam*>(parameters.getParameterByIndex(i));
        const uint32 id = param->GetId();
        // Skips the helper block of 2048 ids, built or not.
        if (first >= 0 && id >= static_cast<uint32>(first) && id < static_cast<uint32>(first) + 2048u)
            continue;
        const ParamValue& value = param->GetValue();
        const bool isFloat = value.IsFloat();
        LOG_CHECK(isFloat, "internal", "type is wrong");
        const ParameterDescriptor& desc = ParameterDescriptors::GetInstance()->GetDescriptor(id);
        text += "    Name:" + desc.mName + " Id:" + std::to_string(id) +
                " Val:" + Platform::FormatFixed(isFloat ? value.GetFloat() : 0.0f, 6) + "\n";
    }
    return text;
}

// ---- the host's side

tresult PLUGIN_API BaseController::getParameterInfo(int32 paramIndex, Vst::ParameterInfo& info)
{
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    const int32 built = parameters.getParameterCount();
    if (paramIndex < 0 || paramIndex >= getParameterCount())
        return kInvalidArgument;
    // Indexes below the built count go to the SDK table. Beyond it, the index maps to the helpers
    // in order. Since the built count equals mFirstHelper whenever helpers are set apart, index
    // 305 with 300 built gives id 305.
    if (paramIndex < built)
        return EditControllerEx1::getParameterInfo(paramIndex, info);
    // A helper's info is the model's with its own id and name.
    const uint32 id = mFirstHelper + static_cast<uint32>(paramIndex - built);
    const std::string& name = ParameterDescriptors::GetInstance()->mVstParamDescriptors[id].mName;
    info = mHelperModel->getInfo();
    info.id = id;
    // Cleared first so that nothing of the model's title remains past the new name.
    std::fill(std::begin(info.title), std::end(info.title), Vst::TChar(0));
    std::fill(std::begin(info.shortTitle), std::end(info.shortTitle), Vst::TChar(0));
    Utf8ToUtf16(name, info.title, kInfoTextUnits);
    Utf8ToUtf16(name, info.shortTitle, kInfoTextUnits);
    return kResultTrue;
}

int32 PLUGIN_API BaseController::getParameterCount()
{
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    // The built parameters plus every helper slot, so the host sees the full table whether or not
    // helpers are built.
    return parameters.getParameterCount() + static_cast<int32>(mHelpers.size());
}

tresult PLUGIN_API BaseController::getParamStringByValue(ParamID tag, Vst::ParamValue valueNormalized,
                                                         Vst::String128 string)
{
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    // Ids that are not deferred helpers go to the SDK base. Helpers share the model's mapping, so
    // the model answers for them without being built.
    if (!IsDeferredHelper(tag))
        return EditControllerEx1::getParamStringByValue(tag, valueNormalized, string);
    mHelperModel->toString(valueNormalized, string);
    return kResultTrue;
}

tresult PLUGIN_API BaseController::getParamValueByString(ParamID tag, Vst::TChar* string,
                                                         Vst::ParamValue& valueNormalized)
{
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    if (!IsDeferredHelper(tag))
        return EditControllerEx1::getParamValueByString(tag, string, valueNormalized);
    return mHelperModel->fromString(string, valueNormalized) ? kResultTrue : kResultFalse;
}

Vst::ParamValue PLUGIN_API BaseController::normalizedParamToPlain(ParamID tag, Vst::ParamValue valueNormalized)
{
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    if (!IsDeferredHelper(tag))
        return EditControllerEx1::normalizedParamToPlain(tag, valueNormalized);
    return mHelperModel->toPlain(valueNormalized);
}

Vst::ParamValue PLUGIN_API BaseController::plainParamToNormalized(ParamID tag, Vst::ParamValue plainValue)
{
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    if (!IsDeferredHelper(tag))
        return EditControllerEx1::plainParamToNormalized(tag, plainValue);
    return mHelperModel->toNormalized(plainValue);
}

tresult PLUGIN_API BaseController::getUnitInfo(int32 unitIndex, Vst::UnitInfo& info)
{
    // The index is checked against getUnitCount before the SDK call. getProgramListInfo below does
    // the same against getProgramListCount.
    if (unitIndex < 0 || unitIndex >= getUnitCount())
        return kInvalidArgument;
    return EditControllerEx1::getUnitInfo(unitIndex, info);
}

tresult PLUGIN_API BaseController::getProgramListInfo(int32 listIndex, Vst::ProgramListInfo& info)
{
    if (listIndex < 0 || listIndex >= getProgramListCount())
        return kInvalidArgument;
    return EditControllerEx1::getProgramListInfo(listIndex, info);
}

Vst::ParamValue PLUGIN_API BaseController::getParamNormalized(ParamID tag)
{
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    // A helper not built yet still has its starting value.
    if (IsDeferredHelper(tag) && mHelpers[tag - mFirstHelper] == nullptr)
        return static_cast<float>(mHelperModel->getInfo().defaultNormalizedValue);
    VstParam* param = GetVstParameter(tag);
    return param != nullptr ? static_cast<float>(param->getNormalized()) : 0.0;
}

tresult PLUGIN_API BaseController::setParamNormalized(ParamID tag, Vst::ParamValue value)
{
    try
    {
        CLog::LogInfo("parameters", "Velmaro::WrapperLib::BaseController::setParamNormalized", "[", __LINE__,
                      "] receive id : ", tag, " - value : ", value);
        // NaN is refused with the out-of-range values.
        if (!(value >= 0.0 && value <= 1.0))
            return value == -1.0 ? kResultOk : kResultFalse;

        const int32 first = ParameterDescriptors::GetInstance()->mFirstMIDIHelper;
        // A helper's value is never stored; it only drives its assigned parameter.
        if (first >= 0 && tag >= static_cast<uint32>(first) &&
            tag < static_cast<uint32>(first) + static_cast<uint32>(kNbChannels * 128))
            return OnMidiHelperChanged(tag, value, first);

        // A direct change to a parameter resets the helper of the controller assigned to it.
        ResetHelperOfAssignment(tag);

        // The stored value changes only in SendValueToHost, which must still see the old value to tell an
        // edit from a repeat.
        {
            std::lock_guard<std::recursive_mutex> lock(mParamMutex);
            // Only `parameters` is consulted here, so internal ids answer kResultFalse.
            if (parameters.getParameter(tag) == nullptr)
                return kResultFalse;
        }
        ParamValue newValue;
        newValue.SetFloat(static_cast<float>(value));
        // The kTokenHost token keeps the value from being sent back to the host. SendValueToHost's
        // result is not used; kResultOk follows regardless.
        SendValueToHost(kTokenHost, tag, newValue);
        return kResultOk;
    }
    catch (...)
    {
        LOG_ASSERT_QUIETLY(false, "internal");
    }
    return kResultFalse;
}
}
