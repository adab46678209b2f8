/*
 * Routes MIDI control changes to parameters, both for the host and for MIDI learn.
 * getMidiControllerAssignment maps each controller and channel to a helper parameter id. When the
 * host sets such a helper, OnMidiHelperChanged filters by the MIDI-channel internal parameter,
 * finds the current configuration's entry, scales the value into that entry's range and passes it
 * to the assigned parameter through SendValueToHost. Learning has two steps:
 * SetLastSelectedParameterId stores the chosen id in an internal parameter, then
 * MIDICCAssignmentParamChanged assigns the next moved controller to it through SetMIDICCAssigned.
 * Every configuration change is a copy stored back with SetMidiConfig, announced through the
 * assignment-changed internal parameter and restartComponent.
 */
#include <algorithm>
#include <exception>

#include "log/CLog.h"
#include "wrapperlib/src/Params/InternalParam.h"
#include "wrapperlib/src/Params/InternalParamIds.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"
#include "wrapperlib/src/Params/VstParam.h"
#include "wrapperlib/src/VST3/BaseController.h"

namespace Velmaro::WrapperLib
{
using namespace Steinberg;

namespace
{
constexpr const char* kCategory = "midi";
// Helper parameters cover the MIDI control changes 0 to 127 of 16 channels.
constexpr int32 kHelperControllers = 128;
// A MIDI byte of 0 to 127 times this gives about 0 to 1. For example, 127 gives 1.0 and 64 gives
// about 0.504.
constexpr float kMidiToNormalized = 0.007874016f;
}

// ---- the host's questions

tresult PLUGIN_API BaseController::getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                               Vst::CtrlNumber midiControllerNumber, ParamID& id)
{
    CLog::LogInfo(kCategory, "BaseController::getMidiControllerAssignment : Move a midi controller");
    ParameterDescriptors* descriptors = ParameterDescriptors::GetInstance();
    // On bus 0 the descriptors' reserved controllers come before the helpers and give their stored
    // id directly. Other buses never see the reserved table.
    if (busIndex == 0)
    {
        const auto found = descriptors->mReservedControllers.find(midiControllerNumber);
        if (found != descriptors->mReservedControllers.end())
        {
            id = found->second;
            return kResultOk;
        }
        CLog::LogInfo(kCategory,
                      "BaseController::getMidiControllerAssignment : VST reserved not defined in parameter for "
                      "steinberg id ",
                      midiControllerNumber);
    }
    // The casts to uint16 turn a negative controller or channel into a large number, so the range
    // test refuses it too. For example, channel -1 becomes 65535. A negative first helper means
    // there are no helpers to map to.
    const auto controller = static_cast<uint16>(midiControllerNumber);
    const auto chan = static_cast<uint16>(channel);
    const int32 first = descriptors->mFirstMIDIHelper;
    if (controller > 127 || chan > 15 || first < 0)
        return kResultFalse;
    // Helpers are laid out by channel, then controller. For example, with first 1000, channel 2
    // and controller 7 the id is 1000 + 256 + 7 = 1263.
    id = static_cast<ParamID>(first + chan * kHelperControllers + controller);
    return kResultOk;
}

bool BaseController::IsAssignmentTarget(int32 inParamId)
{
    const auto id = static_cast<uint32>(inParamId);
    if (inParamId < 0 || InternalParamIds::IsInternalParam(id))
        return false;
    // The helpers close the host-visible table: they are the controllers' own inputs, nothing to drive.
    const int32 firstHelper = ParameterDescriptors::GetInstance()->mFirstMIDIHelper;
    if (firstHelper >= 0 && inParamId >= firstHelper)
        return false;
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    // Only `parameters` is searched, so an id past the built table answers false, as does any id
    // at or above the first helper refused above.
    return parameters.getParameter(id) != nullptr;
}

// ---- helper parameters

tresult BaseController::OnMidiHelperChanged(uint32 inHelperId, double inValue, int32 inFirstHelper)
{
    // Logs under setParamNormalized's name because that is the only caller.
    static constexpr const char* kMethod = "Velmaro::WrapperLib::BaseController::setParamNormalized";
    // This splits the helper offset back into channel and controller. For example, offset 263
    // gives channel 2 and controller 7.
    const int32 offset = static_cast<int32>(inHelperId) - inFirstHelper;
    const int32 channel = offset / kHelperControllers;
    const int32 controller = offset % kHelperControllers;
    CLog::LogInfo(kCategory, kMethod, "[", __LINE__, "] MidiAssignment Parameter: midi cc ", controller, " chan ",
                  channel, " val ", inValue);

    const ParameterDescriptor& channelDesc =
        ParameterDescriptors::GetInstance()->GetDescriptor(InternalParamIds::kParamIdMidiChannel);
    // When the MIDI-channel parameter has items, item 0 accepts every channel and item k accepts
    // only channel k - 1. The stored value is normalized, so it is scaled by the item count and
    // capped at the last item. For example, with 17 items and 0.1, 1.7 gives item 1, which accepts
    // channel 0 only. A filtered message still answers kResultOk.
    const auto itemCount = static_cast<int32>(channelDesc.mItems.size());
    if (itemCount > 0)
    {
        float filter = 0.0f;
        {
            std::lock_guard<std::recursive_mutex> lock(mParamMutex);
            InternalParam* param = GetInternalParameter(InternalParamIds::kParamIdMidiChannel);
            if (param != nullptr && param->GetValue().IsFloat())
                filter = param->GetValue().GetFloat();
        }
        const float scaled = static_cast<float>(itemCount) * filter;
        const int32 item = scaled > 0.0f ? std::min(static_cast<int32>(scaled), itemCount - 1) : 0;
        if (item != 0 && item - 1 != channel)
        {
            CLog::LogWarning(kCategory, kMethod, "[", __LINE__, "] MidiChannel not enabled : received = ", channel,
                             " midichannel activated : ", item);
            return kResultOk;
        }
    }

    // Bank select is swallowed before the configuration look-up. It neither drives a parameter nor
    // takes part in learning.
    if (IsBankSelectController(controller))
    {
        CLog::LogNotice(kCategory, " Midi message catch to select a bank ", controller, " chan ", channel, " val ",
                        inValue);
        return kResultOk;
    }

    // Works on a copy of the current configuration. A controller with no entry answers
    // kResultFalse. Only the low byte of mMin and mMax counts.
    const MidiAssignmentConfig config = GetCurrentMidiConfig();
    const MidiControllerEntry* entry = config.GetEntry(controller, channel);
    if (entry == nullptr)
        return kResultFalse;
    const float lo = static_cast<float>(entry->mMin & 0xFF) * kMidiToNormalized;
    const float hi = static_cast<float>(entry->mMax & 0xFF) * kMidiToNormalized;
    const int32 target = entry->mAssigned ? entry->mParamId : -1;
    const bool relative = entry->mRelative == 1;

    // The learn step runs before the target check, so a controller that is not assigned yet can
    // still be learned.
    MIDICCAssignmentParamChanged(controller, channel);

    if (target == -1)
    {
        CLog::LogInfo(kCategory, " Param midi ", inHelperId, " not assigned");
        return kResultOk;
    }

    const auto v = static_cast<float>(inValue);
    // In absolute mode the value is scaled linearly into the range, and hi below lo inverts it.
    // For example, lo 1.0, hi 0.0 and v 0.25 give 0.75.
    float newValue = v * (hi - lo) + lo;
    {
        // A configuration may name a parameter that does not exist (logged by the look-up).
        std::lock_guard<std::recursive_mutex> lock(mParamMutex);
        BaseParameter* param = GetParameter(static_cast<uint32>(target));
        if (param == nullptr)
            return kResultFalse;
        // In relative mode 0.5 means no change and the offset from it moves the current value,
        // clamped to the range. For example, current 0.4, v 0.6 and range 0 to 1 give 0.5.
        if (relative)
        {
            if (!param->GetValue().IsFloat())
                return kResultFalse;
            const float current = param->GetValue().GetFloat();
            newValue = std::clamp(current + (v - 0.5f) * (hi - lo), std::min(lo, hi), std::max(lo, hi));
        }
    }
    ParamValue value;
    value.SetFloat(newValue);
    // The lock is released first. This token passes SendValueToHost's token >=
    // kTokenMidiController test, so a change marks the preset modified like a host edit.
    SendValueToHost(kTokenMidiController, static_cast<uint32>(target), value);
    return kResultOk;
}

// When the host sets an ordinary parameter directly, the helper of its assigned controller is set
// to -1. The helper's listeners are told, but nothing goes to the host; setParamNormalized accepts
// -1 without acting. GetParameter builds a deferred helper if needed.
void BaseController::ResetHelperOfAssignment(uint32 inParamId)
{
    int32 controller = -1;
    int32 channel = -1;
    if (FindAssignment(static_cast<int32>(inParamId), controller, channel) == -1)
        return;
    CLog::LogInfo(kCategory, "Velmaro::WrapperLib::BaseController::setParamNormalized", "[", __LINE__,
                  "] Unassigned param id ", inParamId, " cc ", controller, " chan ", channel);
    // Aftertouch and pitch bend have no helper parameter.
    const int32 first = ParameterDescriptors::GetInstance()->mFirstMIDIHelper;
    if (first < 0 || controller >= kHelperControllers)
        return;
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    if (BaseParameter* helper = GetParameter(static_cast<uint32>(first + channel * kHelperControllers + controller)))
    {
        ParamValue none;
        none.SetFloat(-1.0f);
        helper->SetValueAndNotify(none, kTokenInternal);
    }
}

// ---- MIDI learn

void BaseController::SetInternalFloat(uint32 inParamId, float inValue, int32 inSenderToken)
{
    // Does nothing beyond GetParameter's log when the id has no parameter.
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    if (BaseParameter* param = GetParameter(inParamId))
    {
        ParamValue value;
        value.SetFloat(inValue);
        param->SetValueAndNotify(value, inSenderToken);
    }
}

bool BaseController::IsMidiAssignModeOn()
{
    std::lock_guard<std::recursive_mutex> lock(mParamMutex);
    InternalParam* param = GetInternalParameter(InternalParamIds::kParamIdMidiAssign);
    // The mode counts as on only for a float value above 0. A missing parameter or a data value
    // means off.
    return param != nullptr && param->GetValue().IsFloat() && param->GetValue().GetFloat() > 0.0f;
}

int32 BaseController::GetParamIdAssignedTo(int32 inController, int32 inChannel)
{
    // Any exception from the configuration look-up reads as no assignment.
    try
    {
        return GetCurrentMidiConfig().GetParamId(inController, inChannel);
    }
    catch (...)
    {
        return -1;
    }
}

bool BaseController::IsMidiCCAssignable(int32 /*inController*/, int32 /*inChannel*/)
{
    return true;
}

bool BaseController::IsBankSelectController(int32 inController)
{
    // Controllers 0 and 32 are the MIDI bank select pair, most and least significant byte.
    return inController == 0 || inController == 32;
}

int32 BaseController::FindAssignment(int32 inParamId, int32& outController, int32& outChannel)
{
    // Callers treat -1 as not found and leave the out-values as they were before the call.
    return FindAssignmentInCurrent(inParamId, outController, outChannel);
}

bool BaseController::EnableAssignment(bool inOn, int32 inController, int32 inChannel)
{
    try
    {
        return EnableAssignmentInCurrent(inOn, inController, inChannel);
    }
    catch (...)
    {
        return false;
    }
}

bool BaseController::SetMIDICCRelative(bool inRelative, int32 inController, int32 inChannel)
{
    try
    {
        // Edits a copy and stores it under the current name. It answers false when the entry
        // refuses the change, the store fails or anything throws.
        MidiAssignmentConfig config = GetCurrentMidiConfig();
        if (!config.SetRelative(inController, inChannel, inRelative))
            return false;
        return SetMidiConfig(GetCurrentMidiConfigName(), config);
    }
    catch (const std::exception& e)
    {
        LOG_CATCH(kCategory, "Velmaro::WrapperLib::BaseController::SetMIDICCRelative", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN(kCategory, "Velmaro::WrapperLib::BaseController::SetMIDICCRelative");
    }
    return false;
}

void BaseController::MIDICCAssignmentParamChanged(int32 inController, int32 inChannel)
{
    // The selection is read under the lock, which is released before the calls below take it
    // again.
    int32 selected = -1;
    {
        std::lock_guard<std::recursive_mutex> lock(mParamMutex);
        InternalParam* param =
            GetInternalParameter(InternalParamIds::kParamIdCurrentParamIdSelectedForMidiCCAssignment);
        if (param == nullptr)
            return;
        const ParamValue& value = param->GetValue();
        if (value.IsFloat())
        {
            const float number = value.GetFloat();
            // Anything that is not a plain id counts as no selection.
            selected = number >= -1.0f && number < 2147483648.0f ? static_cast<int32>(number) : -1;
        }
        else
        {
            // A value that is not a float ends the learn step without assigning.
            if (!value.IsData())
                CLog::LogError("internal", "type is wrong");
            CLog::LogDebug(kCategory,
                           "MIDICCAssignmentParamChanged - current id selected has a size which is different of 4");
            return;
        }
    }

    if (!IsMidiAssignModeOn() || selected == -1 || !IsMidiCCAssignable(inController, inChannel))
        return;

    int32 oldController = -1;
    int32 oldChannel = -1;
    // If the selected parameter already holds this exact controller and channel, there is nothing
    // to do.
    FindAssignment(selected, oldController, oldChannel);
    if (oldController == inController && oldChannel == inChannel)
        return;

    // A controller drives one parameter only, so another parameter holding it is unassigned first.
    const int32 former = GetParamIdAssignedTo(inController, inChannel);
    if (former != -1 && former != selected)
        SetMIDICCAssigned(former, -1, -1);
    // Releases the selected parameter's previous controller before the new assignment is made.
    if ((oldController != -1 && oldController != inController) || oldChannel != inChannel)
        SetMIDICCAssigned(selected, -1, -1);
    SetMIDICCAssigned(selected, inController, inChannel);
}

void BaseController::SetLastSelectedParameterId(uint32 inParamId, bool inUnassign, juce::Component* inComponent)
{
    try
    {
        // GetDescriptor may throw for an unknown id; that is caught and logged below.
        const ParameterDescriptor& desc = ParameterDescriptors::GetInstance()->GetDescriptor(inParamId);
        // Internal descriptors are never MIDI-assignable: the refusal is told first so that it shows.
        if (InternalParamIds::IsInternalParam(inParamId))
        {
            CLog::LogError(kCategory,
                           "SetLastSelectedParameterId::Framework does not allow to perform MIDI assignement on a "
                           "internal parameter ",
                           desc.mName);
            return;
        }
        if (!desc.mMidiAssignable)
            return;
        if (!IsMidiAssignModeOn())
            return;
        if (inUnassign)
        {
            SetMIDICCAssigned(static_cast<int32>(inParamId), -1, -1);
            return;
        }
        // Stored as a float so MIDICCAssignmentParamChanged can read it back when a controller
        // moves.
        SetInternalFloat(InternalParamIds::kParamIdCurrentParamIdSelectedForMidiCCAssignment,
                         static_cast<float>(inParamId), kTokenInternal);
        ShowMidiAssignDialog(inParamId, inComponent);
    }
    catch (const std::exception& e)
    {
        LOG_CATCH(kCategory, "Velmaro::WrapperLib::BaseController::SetLastSelectedParameterId", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN(kCategory, "Velmaro::WrapperLib::BaseController::SetLastSelectedParameterId");
    }
}

void BaseController::TellHostAssignmentsChanged()
{
    // restartComponent with kMidiCCAssignmentChanged tells the host to ask
    // getMidiControllerAssignment again.
    if (componentHandler != nullptr)
        componentHandler->restartComponent(Vst::kMidiCCAssignmentChanged);
}

bool BaseController::SetMIDICCAssigned(int32 inParamId, int32 inController, int32 inChannel)
{
    try
    {
        CLog::LogInfo(kCategory, "BaseController::SetMIDICCAssigned [CC ", inController, ",Ch", inChannel, "]");
        const auto id = static_cast<uint32>(inParamId);
        if (InternalParamIds::IsInternalParam(id))
        {
            CLog::LogError(kCategory,
                           "SetMIDICCAssigned::Framework does not allow to perform MIDI assignement on a internal "
                           "parameter ",
                           ParameterDescriptors::GetInstance()->GetDescriptor(id).mName);
            return false;
        }

        // Controller -1 means unassign. The answer is true and the host is told even when nothing
        // was assigned. The assignment-changed parameter is only set when the stored configuration
        // really changed.
        if (inController == -1)
        {
            int32 oldController = -1;
            int32 oldChannel = -1;
            if (FindAssignment(inParamId, oldController, oldChannel) != -1)
            {
                MidiAssignmentConfig config = GetCurrentMidiConfig();
                if (config.SetAssigned(oldController, oldChannel, false) &&
                    SetMidiConfig(GetCurrentMidiConfigName(), config))
                    SetInternalFloat(InternalParamIds::kParamIdMidiAssignmentChanged, static_cast<float>(inParamId),
                                     kTokenInternal);
            }
            TellHostAssignmentsChanged();
            return true;
        }

        // Only -1 may stand outside the table: it would otherwise index a neighbouring entry.
        if (inController < -1 || inController >= kNbControllersPerChannel || inChannel < 0 || inChannel >= kNbChannels)
        {
            LOG_ASSERT_QUIETLY(false, "internal");
            return false;
        }

        // The assignment is made in a copy with the full 0 to 1 range, so OnMidiHelperChanged
        // passes the value unchanged. Only after the store succeeds does the assignment-changed
        // parameter carry the parameter id to its listeners and the host get told.
        MidiAssignmentConfig config = GetCurrentMidiConfig();
        if (!config.Assign(inController, inChannel, inParamId))
            return false;
        config.SetRange(inController, inChannel, 0.0f, 1.0f);
        if (!SetMidiConfig(GetCurrentMidiConfigName(), config))
        {
            CLog::LogError(kCategory, "no current midi configuration to store the assignment in");
            return false;
        }
        SetInternalFloat(InternalParamIds::kParamIdMidiAssignmentChanged, static_cast<float>(inParamId),
                         kTokenInternal);
        TellHostAssignmentsChanged();
        return true;
    }
    catch (const std::exception& e)
    {
        LOG_CATCH(kCategory, "Velmaro::WrapperLib::BaseController::SetMIDICCAssigned", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN(kCategory, "Velmaro::WrapperLib::BaseController::SetMIDICCAssigned");
    }
    return false;
}
}
