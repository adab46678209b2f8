/*
 * Closing steps run on the ParameterDescriptors singleton after the contents file is read. They
 * bind the reserved MIDI controller names to parameter ids, check the names and flags of the
 * mandatory internal parameters, and append the MIDI CC helper parameters to the host-visible
 * table.
 */
#include "wrapperlib/src/VelmaroProcessor/ParamTableChecks.h"

#include <string>

#include "log/CLog.h"
#include "wrapperlib/src/Params/InternalParamIds.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"

namespace Velmaro::WrapperLib
{
namespace
{
constexpr const char* kCategory = "description";
// The number of mandatory names, six.
constexpr std::size_t kMandatoryCount = sizeof(kMandatoryInternalParamNames) / sizeof(kMandatoryInternalParamNames[0]);
}

void BindVSTReservedMidiControllers()
{
    ParameterDescriptors* descriptors = ParameterDescriptors::GetInstance();
    for (const ReservedController& reserved : kReservedControllers)
    {
        // Names missing from mParamNames are skipped and leave that controller's entry untouched.
        const auto found = descriptors->mParamNames.find(reserved.mName);
        if (found != descriptors->mParamNames.end())
            descriptors->mReservedControllers[reserved.mController] = found->second;
    }
}

bool CheckInternalVelmaroMandatoryParameterDescriptors()
{
    const ParameterDescriptors* descriptors = ParameterDescriptors::GetInstance();
    const auto& internals = descriptors->mInternalParamDescriptors;
    // A shorter table would make the indexed reads below run past its end.
    if (internals.size() < kMandatoryCount)
    {
        CLog::LogError(kCategory, "[XML] Missing Internal Params mandatory");
        return false;
    }

    // A name mismatch stops the loop but not the function, so the flag checks still run and log
    // their own faults.
    bool result = true;
    for (std::size_t i = 0; i < kMandatoryCount; ++i)
    {
        if (internals[i].mName != kMandatoryInternalParamNames[i])
        {
            CLog::LogError(kCategory, "[XML] Internal Params Mandatory (",
                           InternalParamIds::MakeInternalParamId(static_cast<uint32_t>(i)), ") shoud be ",
                           kMandatoryInternalParamNames[i], " but is ", internals[i].mName);
            result = false;
            break;
        }
    }

    const ParameterDescriptor& changed =
        internals[InternalParamIds::GetParamIndex(InternalParamIds::kParamIdMidiAssignmentChanged)];
    // Either flag fault returns false at once, whatever the name check gave.
    if (!changed.HasFlag(kNotSetModified))
    {
        CLog::LogError(kCategory, "[XML] Internal Params Mandatory kParamIdMidiAssignmentChanged shoud have the flag "
                                  "notPresetModified = 1");
        return false;
    }
    if (changed.HasFlag(kTransmittedToProcessor))
    {
        CLog::LogError(kCategory, "[XML] Internal Params Mandatory kParamIdMidiAssignmentChanged shoud have the flag "
                                  "kTransmittedToProcessor = 0");
        return false;
    }
    return result;
}

bool InitVSTVelmaroReservedParameterDescriptors()
{
    ParameterDescriptors* descriptors = ParameterDescriptors::GetInstance();
    // Every helper is this one under its own name.
    ParameterDescriptor model;
    model.mData.SetFloat(-1.0f);
    model.mResetValue = -1.0f;
    model.mVstFlags = kVstFlagMidiCCHelper;
    model.mFlags.reset(kSavedInState);
    model.mFlags.reset(kSavedInPreset);
    model.mFlags.reset(kTransmittedToProcessor);
    model.mNotBoundToEngine = true;
    // Channels run from 1 to 16 and controllers from 0 to 127, which gives 2048 helpers named, for
    // example, "MIDI CC helper 7 [3]".
    for (int32_t channel = 1; channel <= kMidiHelperChannels; ++channel)
    {
        const std::string channelText = " [" + std::to_string(channel) + "]";
        for (int32_t controller = 0; controller < kMidiHelperControllers; ++controller)
        {
            ParameterDescriptor helper(model);
            // The longest name, "MIDI CC helper 127 [16]", has 23 characters, so 24 covers every
            // helper.
            helper.mName.reserve(24);
            helper.mName.append("MIDI CC helper ").append(std::to_string(controller)).append(channelText);
            // The first helper's index is recorded by the table itself.
            descriptors->AddVstDescriptor(std::move(helper), true);
        }
    }
    return true;
}
}
