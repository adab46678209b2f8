// Fuzz target: reading a MIDI configuration file never crashes; whatever was read is written and read back
// unchanged.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "wrapperlib/src/VST3/Midi/MidiConfigManager.h"

namespace
{
class TempFile
{
public:
    explicit TempFile(const char* pattern) : mPath(pattern)
    {
        const int file = ::mkstemp(&mPath[0]);
        if (file < 0)
            std::abort();
        ::close(file);
    }
    ~TempFile() { ::unlink(mPath.c_str()); }
    const std::string& Path() const { return mPath; }

private:
    std::string mPath;
};

using Velmaro::WrapperLib::MidiAssignmentConfig;
using Velmaro::WrapperLib::MidiConfigManager;

bool SameContents(const MidiConfigManager& a, const MidiConfigManager& b)
{
    if (a.GetMidiConfigNames() != b.GetMidiConfigNames() || a.GetCurrentMidiConfigName() != b.GetCurrentMidiConfigName())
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
            if (xKept && (x.mParamId != y.mParamId || x.mRelative != y.mRelative || x.mMin != y.mMin || x.mMax != y.mMax))
                return false;
        }
    }
    return true;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const TempFile input("/tmp/midiconfig_fuzz_in_XXXXXX");
    static const TempFile output("/tmp/midiconfig_fuzz_out_XXXXXX");
    {
        std::ofstream file(input.Path(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    MidiConfigManager store;
    if (!store.LoadMIDIConfigs(input.Path()))
        return 0;
    if (!store.SaveMIDIConfigs(output.Path(), ""))
        std::abort();
    MidiConfigManager again;
    // A current name that names nothing is written but not read back as current.
    const bool currentKnown = store.HasMidiConfig(store.GetCurrentMidiConfigName());
    if (!again.LoadMIDIConfigs(output.Path()))
        std::abort();
    if (currentKnown && !SameContents(store, again))
        std::abort();
    return 0;
}
