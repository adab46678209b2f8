/*
 * Reads a number the user typed for a parameter, optionally followed by a unit. ReadTypedValue
 * trims the text and reads the leading number. It then trims what follows and asks ScaleOf for the
 * factor that text stands for under the parameter's unit word. TypedUnitTexts lists the same
 * accepted texts from the same table.
 */
#include "mappingtools/UnitText.h"

#include <cmath>

#include "platform/NumberText.h"

namespace Velmaro::MappingTools
{
namespace
{
struct ScaledUnit
{
    const char* unitWord;
    const char* text;
    // The typed number times this factor gives the value in unitWord's unit.
    double scale;
};

// The forms of a unit the user may type beside the word the display shows.
constexpr ScaledUnit kScaledUnits[] = {
    {"Hz", "kHz", 1000.0},
    {"Hz", "k", 1000.0},
    {"ms", "s", 1000.0},
    {"semitones", "st", 1.0},
};

bool HasUnit(std::string_view unitWord)
{
    return !unitWord.empty() && unitWord != "noUnit";
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The factor of a unit text for the unit word; 0 when the text is no form of it.
double ScaleOf(std::string_view unitText, std::string_view unitWord)
{
    // A bare number has factor 1 for every unit word, including no unit.
    if (unitText.empty())
        return 1.0;
    if (!HasUnit(unitWord))
        return 0.0;
    if (unitText == unitWord)
        return 1.0;
    for (const ScaledUnit& unit : kScaledUnits)
    {
        // Matching is exact and case-sensitive: "KHZ" or "Khz" gives 0.
        if (unitWord == unit.unitWord && unitText == unit.text)
            return unit.scale;
    }
    return 0.0;
}
}

bool ReadTypedValue(std::string_view text, std::string_view unitWord, double& outPlain)
{
    // Copied into a std::string so ParseDouble gets a terminated buffer.
    const std::string number(Trimmed(text));
    double value = 0.0;
    std::size_t used = 0;
    if (Platform::ParseDouble(number.c_str(), value, &used) != Platform::ParseStatus::Ok || !std::isfinite(value))
        return false;
    // Example: "2.5 kHz" with "Hz": the number covers "2.5", the rest " kHz" trims to "kHz", and
    // the scale 1000 gives 2500.
    const double scale = ScaleOf(Trimmed(std::string_view(number).substr(used)), unitWord);
    // A finite number can still overflow once scaled, e.g. "1e308 k".
    if (scale == 0.0 || !std::isfinite(value * scale))
        return false;
    outPlain = value * scale;
    return true;
}

std::vector<std::string> TypedUnitTexts(std::string_view unitWord)
{
    std::vector<std::string> texts;
    if (!HasUnit(unitWord))
        return texts;
    // The unit word comes first, then the table forms in table order: "Hz" gives {"Hz", "kHz",
    // "k"}.
    texts.emplace_back(unitWord);
    for (const ScaledUnit& unit : kScaledUnits)
    {
        if (unitWord == unit.unitWord)
            texts.emplace_back(unit.text);
    }
    return texts;
}
}
