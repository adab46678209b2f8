/*
 * Keeps one named MIDI configuration as a fixed table of 16 × 130 controller entries and converts
 * between normalized 0..1 bounds and stored MIDI values 0..127. Every per-entry accessor and
 * setter first maps (controller, channel) to a table index through GetMidiControllerIndex, so an
 * out-of-range pair is logged once and answered with null, false, -1 or 0 rather than touching the
 * table.
 */
#include "wrapperlib/src/VST3/Midi/MidiAssignmentConfig.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "log/CLog.h"

namespace Velmaro::WrapperLib
{
namespace
{
constexpr const char* kCategory = "internal";
}

int32 GetMidiControllerIndex(int32 inMidiCC, int32 channel)
{
    // Controllers and channels come from files, hosts and MIDI input: a bad one is refused, never asserted.
    if (inMidiCC < 0 || inMidiCC >= kNbControllersPerChannel || channel < 0 || channel >= kNbChannels)
    {
        CLog::LogError(kCategory, "midi controller or channel out of range ", LOG_NAMED(inMidiCC), LOG_NAMED(channel));
        return -1;
    }
    // Channel-major layout: controller 7 on channel 2 is 7 + 2 * 130 = 267, and the last pair
    // (129, channel 15) is 2079, one below kNbAssignableControllers.
    return inMidiCC + channel * kNbControllersPerChannel;
}

MidiAssignmentConfig::MidiAssignmentConfig(const std::string& name)
{
    Clear();
    SetName(name);
}

std::string MidiAssignmentConfig::GetName() const
{
    // Reads at most 127 bytes; SetName and Clear keep the final byte zero, so the name ends at its
    // first zero byte.
    return std::string(mName, strnlen(mName, kNameCapacity - 1));
}

bool MidiAssignmentConfig::HasName(const std::string& name) const
{
    return GetName() == name;
}

void MidiAssignmentConfig::SetName(const std::string& name)
{
    std::memset(mName, 0, sizeof(mName));
    // The memset before the copy leaves the terminating zero in place: a 200-character name keeps
    // its first 127 characters.
    std::memcpy(mName, name.data(), std::min(name.size(), kNameCapacity - 1));
}

void MidiAssignmentConfig::Clear()
{
    std::memset(mName, 0, sizeof(mName));
    for (auto& entry : mEntries)
        entry = MidiControllerEntry();
}

const MidiControllerEntry* MidiAssignmentConfig::GetEntry(int32 controller, int32 channel) const
{
    const int32 index = GetMidiControllerIndex(controller, channel);
    // Every accessor and setter below goes through GetEntry, so a refused pair becomes null here
    // and then false, -1 or 0 in the caller.
    return index < 0 ? nullptr : &mEntries[index];
}

MidiControllerEntry* MidiAssignmentConfig::GetEntry(int32 controller, int32 channel)
{
    const int32 index = GetMidiControllerIndex(controller, channel);
    return index < 0 ? nullptr : &mEntries[index];
}

bool MidiAssignmentConfig::IsAssigned(int32 controller, int32 channel) const
{
    const MidiControllerEntry* entry = GetEntry(controller, channel);
    return entry != nullptr && entry->mAssigned;
}

int32 MidiAssignmentConfig::GetParamId(int32 controller, int32 channel) const
{
    const MidiControllerEntry* entry = GetEntry(controller, channel);
    // SetAssigned(false) keeps mParamId, so the stored id is reported only while the entry is
    // still marked assigned.
    return entry != nullptr && entry->mAssigned ? entry->mParamId : -1;
}

bool MidiAssignmentConfig::IsRelative(int32 controller, int32 channel) const
{
    const MidiControllerEntry* entry = GetEntry(controller, channel);
    // Only a stored 1 counts as relative; any other value reads as absolute.
    return entry != nullptr && entry->mRelative == 1;
}

float MidiAssignmentConfig::GetMin(int32 controller, int32 channel) const
{
    const MidiControllerEntry* entry = GetEntry(controller, channel);
    // Example: a stored 64 gives 64 / 127 ≈ 0.504; a pair outside the table gives 0.
    return entry != nullptr ? static_cast<float>(entry->mMin & 0xFF) / 127.0f : 0.0f;
}

float MidiAssignmentConfig::GetMax(int32 controller, int32 channel) const
{
    const MidiControllerEntry* entry = GetEntry(controller, channel);
    return entry != nullptr ? static_cast<float>(entry->mMax & 0xFF) / 127.0f : 0.0f;
}

int32 MidiAssignmentConfig::ToMidiValue(float normalized)
{
    // Written as a negated test so NaN, for which every comparison is false, falls here with the
    // negatives and gives 0.
    if (!(normalized > 0.0f))
        return 0;
    if (normalized >= 1.0f)
        return 127;
    // Example: 0.5 * 127 = 63.5, which lround takes away from zero to 64.
    return static_cast<int32>(std::lround(normalized * 127.0f)) & 0xFF;
}

bool MidiAssignmentConfig::SetRange(int32 controller, int32 channel, float min, float max)
{
    MidiControllerEntry* entry = GetEntry(controller, channel);
    if (entry == nullptr)
        return false;
    entry->mMin = ToMidiValue(min);
    entry->mMax = ToMidiValue(max);
    return true;
}

bool MidiAssignmentConfig::SetRelative(int32 controller, int32 channel, bool relative)
{
    MidiControllerEntry* entry = GetEntry(controller, channel);
    if (entry == nullptr)
        return false;
    entry->mRelative = relative ? 1 : 0;
    return true;
}

bool MidiAssignmentConfig::SetAssigned(int32 controller, int32 channel, bool assigned)
{
    MidiControllerEntry* entry = GetEntry(controller, channel);
    if (entry == nullptr)
        return false;
    entry->mAssigned = assigned;
    return true;
}

bool MidiAssignmentConfig::Assign(int32 controller, int32 channel, int32 paramId)
{
    MidiControllerEntry* entry = GetEntry(controller, channel);
    if (entry == nullptr)
        return false;
    entry->mAssigned = true;
    entry->mParamId = paramId;
    // Assigning discards any earlier relative mode and range: 0.0 and 1.0 give the full 0..127.
    entry->mRelative = 0;
    entry->mMin = ToMidiValue(0.0f);
    entry->mMax = ToMidiValue(1.0f);
    return true;
}
}
