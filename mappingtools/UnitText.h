#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Velmaro::MappingTools
{
// A value typed for a parameter whose display shows it in the unit named by unitWord ("Hz", "%", "ms", "dB",
// "semitones", "cents", "octaves"): a number in the "C" locale, alone (in that unit) or followed, with or without
// blanks, by the unit word or one of its scaled forms, in the case the display writes them: "kHz" or "k" for Hz
// (x 1000), "s" for ms (x 1000), "st" for semitones. Sets outPlain to the value in the unit and returns true; text
// in any other unit, or with anything else after the number, gives false and leaves outPlain alone: a value is
// never read at a scale it was not typed in. A parameter without a unit (an empty word or "noUnit") takes the bare
// number only.
bool ReadTypedValue(std::string_view text, std::string_view unitWord, double& outPlain);

// The unit texts ReadTypedValue accepts after the number for the unit word; empty for a parameter without a unit.
std::vector<std::string> TypedUnitTexts(std::string_view unitWord);
}
