#pragma once

#include <cstdint>
#include <string>

namespace Velmaro::WrapperLib
{
using int32 = int32_t;
using uint32 = uint32_t;

// Controller numbers 0 to 127 are MIDI control changes, 128 channel aftertouch, 129 pitch bend.
constexpr int32 kNbControllersPerChannel = 130;
constexpr int32 kNbChannels = 16;
constexpr int32 kNbAssignableControllers = kNbControllersPerChannel * kNbChannels;

// Index of (controller, channel) in a configuration's table: controller + channel * 130. Out-of-range
// arguments are reported through the "internal" assertion form (which throws when that category is
// configured to) and give -1: no caller may write with them.
int32 GetMidiControllerIndex(int32 inMidiCC, int32 channel);

// One controller entry. Minimum and maximum are MIDI values 0 to 127.
struct MidiControllerEntry
{
    bool mAssigned = false;
    int32 mParamId = 0;
    int32 mRelative = 0;
    int32 mMin = 0;
    int32 mMax = 0;
};

// One named MIDI configuration: a fixed-size record, all zeros when new or cleared. Every accessor
// takes (controller, channel); an entry outside the table is refused (false, -1 or 0, logged).
class MidiAssignmentConfig
{
public:
    static constexpr std::size_t kNameCapacity = 128;

    MidiAssignmentConfig() { Clear(); }
    explicit MidiAssignmentConfig(const std::string& name);

    std::string GetName() const;
    bool HasName(const std::string& name) const;
    // Longer names keep their first 127 characters.
    void SetName(const std::string& name);
    void Clear();

    bool IsAssigned(int32 controller, int32 channel) const;
    // -1 when the entry is not assigned.
    int32 GetParamId(int32 controller, int32 channel) const;
    bool IsRelative(int32 controller, int32 channel) const;
    // Stored value / 127.
    float GetMin(int32 controller, int32 channel) const;
    float GetMax(int32 controller, int32 channel) const;

    // Normalized bounds, clamped into 0..1 and stored as round(value * 127).
    bool SetRange(int32 controller, int32 channel, float min, float max);
    bool SetRelative(int32 controller, int32 channel, bool relative);
    bool SetAssigned(int32 controller, int32 channel, bool assigned);
    // Assigned to the parameter, absolute, full range 0..127.
    bool Assign(int32 controller, int32 channel, int32 paramId);

    // The entry itself; null outside the table.
    const MidiControllerEntry* GetEntry(int32 controller, int32 channel) const;
    MidiControllerEntry* GetEntry(int32 controller, int32 channel);

    // Entry by table index 0 .. kNbAssignableControllers - 1 (no check: for loops over the table).
    const MidiControllerEntry& EntryAt(int32 index) const { return mEntries[index]; }

    // round(value * 127) with halves away from zero, value clamped into 0..1 (NaN gives 0).
    static int32 ToMidiValue(float normalized);

private:
    char mName[kNameCapacity];
    MidiControllerEntry mEntries[kNbAssignableControllers];
};
}
