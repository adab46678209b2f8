#pragma once

// The live map the live map's tests and its fuzz target build: lists of preset slots with their step buttons,
// and the presets the slots are filled with.

#include <string>
#include <vector>

#include "wrapperlib/src/VST3/Presets/PresetData.h"

namespace LiveMapTest
{
// One list item: a button holding the slot, the mode text and the row number.
inline std::string LiveMapItem(const std::string& inList, int inNumber)
{
    const std::string item = inList + "_Item_" + std::to_string(inNumber);
    return "<button title=\"" + item + "\" x=\"0\" y=\"" + std::to_string(30 * (inNumber - 1)) +
           "\" w=\"200\" h=\"30\"><presetloader title=\"" + item +
           "_Preset\" mode=\"all\" x=\"30\" y=\"0\" w=\"100\" h=\"30\"/><label title=\"" + item +
           "_Mode\" x=\"130\" y=\"0\" w=\"40\" h=\"30\"/><label title=\"" + item +
           "_Id\" x=\"0\" y=\"0\" w=\"30\" h=\"30\"/></button>";
}

// A live map "LiveMap" over lists of the given sizes, with its step buttons; inAttributes follow the title.
inline std::string LiveMapSkin(const std::vector<int>& inListSizes, const std::string& inAttributes)
{
    std::string lists;
    for (std::size_t i = 0; i < inListSizes.size(); ++i)
    {
        const std::string list = "LiveMap_List_" + std::to_string(i + 1);
        lists += "<sclist title=\"" + list + "\" x=\"" + std::to_string(200 * i) + "\" y=\"0\" w=\"200\" h=\"300\">";
        for (int n = 1; n <= inListSizes[i]; ++n)
            lists += LiveMapItem(list, n);
        lists += "</sclist>";
    }
    return "<rootnode><components x=\"0\" y=\"0\" w=\"400\" h=\"400\"><presetlivemap title=\"LiveMap\" " +
           inAttributes + " x=\"0\" y=\"0\" w=\"400\" h=\"400\">" + lists +
           "<button title=\"LiveMap_Previous\" monostable=\"1\" x=\"0\" y=\"350\" w=\"40\" h=\"30\"/>"
           "<button title=\"LiveMap_Next\" monostable=\"1\" x=\"50\" y=\"350\" w=\"40\" h=\"30\"/>"
           "</presetlivemap></components></rootnode>";
}

// A user preset of type "Keys"; mode 1 makes it a multi.
inline Velmaro::JuceVelmaroLib::PresetData LiveMapRecord(const std::string& inBank, const std::string& inName,
                                                         int inMode)
{
    Velmaro::JuceVelmaroLib::PresetData record;
    record.mId = Velmaro::JuceVelmaroLib::PresetDataId(inName, inBank, "Keys", false);
    record.mMode = inMode;
    return record;
}

// The presets a live map's store holds: two singles and a multi.
inline std::vector<Velmaro::JuceVelmaroLib::PresetData> LiveMapPresets()
{
    return {LiveMapRecord("Keys", "Piano", 0), LiveMapRecord("Keys", "Organ", 0), LiveMapRecord("Sets", "Split", 1)};
}
} // namespace LiveMapTest
