#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "wrapperlib/src/VST3/Midi/MidiAssignmentConfig.h"

namespace Velmaro::WrapperLib
{
// The named MIDI configurations, one of them current, read from and written to "plugin.prefmidi.xml".
//
// Names are stored only when they could serve as file names (a configuration may be exported under its
// name): refused names are logged and nothing is stored. Every operation may be called from any thread;
// each one is atomic on its own.
class MidiConfigManager
{
public:
    // Upper bound of stored configurations, so a hostile file cannot make the store grow without end.
    static constexpr std::size_t kMaxMidiConfigs = 256;

    MidiConfigManager() = default;
    virtual ~MidiConfigManager() = default;

    MidiConfigManager(const MidiConfigManager&) = delete;
    MidiConfigManager& operator=(const MidiConfigManager&) = delete;

    // Removes the configuration of that name. When it was current, the one that takes its place in the
    // list becomes current; when it was the last of the list the current name stays (naming nothing).
    virtual void DeleteMidiConfig(const std::string& name);
    // Copies the configuration over the one of that name (its stored name included), or appends it.
    // False, nothing stored, when the configuration's name is not a valid name or the store is full.
    virtual bool SetMidiConfig(const std::string& name, const MidiAssignmentConfig& config);
    virtual bool HasMidiConfig(const std::string& name) const;
    // A copy of the configuration of that name, else an empty configuration.
    virtual MidiAssignmentConfig GetMidiConfig(const std::string& name) const;
    virtual std::vector<std::string> GetMidiConfigNames() const;
    virtual int32 GetMidiConfigNb() const;
    virtual MidiAssignmentConfig GetCurrentMidiConfig() const;
    virtual std::string GetCurrentMidiConfigName() const;
    // The name becomes current when a configuration has it; otherwise the current name becomes empty.
    virtual void SetCurrentMidiConfig(const std::string& name);
    // Writes the current name and every configuration (or only the one named inOnlyName, when not
    // empty). The file is replaced through a temporary file: a failed write keeps the old one.
    virtual bool SaveMIDIConfigs(const std::string& path, const std::string& inOnlyName);
    // Reads configurations from the file; each replaces the stored one of its name or is appended. An
    // assignment that cannot be read (an attribute that is no number, a controller or channel out of range,
    // no parameter or one the parameter check refuses) is skipped alone with a log line naming it.
    // False on any other error; configurations read before the error stay stored.
    virtual bool LoadMIDIConfigs(const std::string& path);
    // Index of the first configuration of exactly that name, or -1.
    virtual int32 FindMidiConfig(const std::string& name) const;

    static int32 GetControllerIndex(int32 inMidiCC, int32 channel) { return GetMidiControllerIndex(inMidiCC, channel); }

    // Counts every change of the configurations or the current name.
    uint64_t GetChangeCount() const;

protected:
    // Everything the store holds, to put back after a failed load.
    struct Snapshot
    {
        std::vector<MidiAssignmentConfig> mConfigs;
        std::string mCurrentName;
    };
    Snapshot TakeSnapshot() const;
    void RestoreSnapshot(const Snapshot& snapshot);

    // Which parameter ids an assignment read from a file may name; without a check, any id but -1. Set by
    // the owner that knows the parameters, before any load.
    void SetParamIdCheck(std::function<bool(int32)> check) { mIsKnownParam = std::move(check); }

    // The first assigned entry of the current configuration driving the parameter (channels outer,
    // controllers inner): answers the id and sets controller and channel; else -1 and both -1.
    int32 FindAssignmentInCurrent(int32 paramId, int32& outController, int32& outChannel) const;
    // Sets or clears one entry's assigned mark in the current configuration (the parameter id stays).
    bool EnableAssignmentInCurrent(bool on, int32 controller, int32 channel);

private:
    int32 FindLocked(const std::string& name) const;
    const MidiAssignmentConfig* CurrentLocked() const;

    MidiAssignmentConfig mEmptyConfig;
    std::string mCurrentName;
    std::vector<MidiAssignmentConfig> mConfigs;
    uint64_t mChangeCount = 0;
    mutable std::mutex mMutex;
    std::function<bool(int32)> mIsKnownParam;
};
}
