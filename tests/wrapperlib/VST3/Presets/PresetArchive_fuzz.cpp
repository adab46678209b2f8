// Preset texts come from files, host states and exchange archives: any bytes must give a record or an
// archive exception, never a crash, a hang or a huge allocation.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "wrapperlib/src/VST3/Presets/PresetData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Velmaro::JuceVelmaroLib::PresetData record;
    try
    {
        Velmaro::JuceVelmaroLib::ReadPresetDataArchiveText(record, text);
        // What was read writes and reads back.
        Velmaro::JuceVelmaroLib::PresetData again;
        Velmaro::JuceVelmaroLib::ReadPresetDataArchiveText(again,
                                                           Velmaro::JuceVelmaroLib::PresetDataToArchiveText(record));
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
