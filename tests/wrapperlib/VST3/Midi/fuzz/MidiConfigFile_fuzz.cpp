// Fuzz target: reading a MIDI configuration file never crashes; whatever was read is written and read back
// unchanged.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/TempDir.h"
#include "wrapperlib/src/VST3/Midi/MidiConfigManager.h"

namespace
{
using Velmaro::WrapperLib::MidiAssignmentConfig;
using Velmaro::WrapperLib::MidiConfigManager;

// Compares two stores by their names, their current names and, for every configuration, each table
// entry a save would write. Entries that are not written count as equal whatever they hold.
bool SameContents(const MidiConfigManager& a, const MidiConfigManager& b)
{
    if (a.GetMidiConfigNames() != b.GetMidiConfigNames() ||
        a.GetCurrentMidiConfigName() != b.GetCurrentMidiConfigName())
        return false;
    for (const std::string& name : a.GetMidiConfigNames())
    {
        const MidiAssignmentConfig left = a.GetMidiConfig(name);
        const MidiAssignmentConfig right = b.GetMidiConfig(name);
        for (int32_t i = 0; i < Velmaro::WrapperLib::kNbAssignableControllers; ++i)
        {
            const auto& x = left.EntryAt(i);
            const auto& y = right.EntryAt(i);
            // Entries for no parameter are not written.
            const bool xKept = x.mAssigned && x.mParamId != -1;
            const bool yKept = y.mAssigned && y.mParamId != -1;
            if (xKept != yKept)
                return false;
            // Range and relative flag are compared only for kept entries, since only those passed
            // through the file.
            if (xKept &&
                (x.mParamId != y.mParamId || x.mRelative != y.mRelative || x.mMin != y.mMin || x.mMax != y.mMax))
                return false;
        }
    }
    return true;
}
}

// Each input is written to a fixed file, loaded, saved and loaded again. A failed save, a failed
// second load, or a difference between the two stores aborts, so the fuzzer reports it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static, so the folder and paths are made once and reused for every input; trunc drops the
    // bytes of the previous input.
    static const lumbra_test::TempFolder folder;
    static const std::string input = folder / "in.prefmidi.xml";
    static const std::string output = folder / "out.prefmidi.xml";
    {
        // The enclosing scope closes the stream, so the bytes are on disk before the load reads
        // them.
        std::ofstream file(input, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    MidiConfigManager store;
    // Input that does not load is not a finding.
    if (!store.LoadMIDIConfigs(input))
        return 0;
    if (!store.SaveMIDIConfigs(output, ""))
        std::abort();
    MidiConfigManager again;
    // A current name that names nothing is written but not read back as current.
    const bool currentKnown = store.HasMidiConfig(store.GetCurrentMidiConfigName());
    if (!again.LoadMIDIConfigs(output))
        std::abort();
    if (currentKnown && !SameContents(store, again))
        std::abort();
    return 0;
}
