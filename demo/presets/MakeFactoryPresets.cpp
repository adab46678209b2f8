// Writes the demo instrument's factory presets: demo_preset_maker <contents file> <preset root>
// Each preset is given as plain values (list parameters as item numbers) by parameter name; the contents
// file converts them to the normalized values a preset holds, and refuses names or values it does not know,
// so the presets stay in step with the parameter table. Parameters a preset does not name keep their
// defaults. The files are written under <preset root>/Factory/<bank>/<name>.
// A multi preset names singles of the table, one per oscillator part: part i plays the single's oscillator 1
// settings on oscillator i + 1, and the multi's own settings give the shared parameters.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "basictools/MultiThreadLoader.h"
#include "basictools/SafeFile.h"
#include "log/CLog.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"
#include "wrapperlib/src/VST3/Presets/PresetData.h"
#include "wrapperlib/src/VelmaroProcessor/ContentLoader.h"

namespace
{
using Velmaro::JuceVelmaroLib::PresetData;
using Velmaro::JuceVelmaroLib::PresetDataId;
using Velmaro::WrapperLib::ParameterDescriptor;
using Velmaro::WrapperLib::ParameterDescriptors;

struct Setting
{
    const char* mName;
    double mPlain; // plain value, or the item number of a list parameter
};

struct FactoryPreset
{
    const char* mBank;
    const char* mName;
    const char* mType;
    std::vector<Setting> mSettings;
    // 0 single; 1 multi grouped by preset; 2 multi with a group per voice.
    int mKind = 0;
    std::vector<const char*> mParts{};
};

// Waveform items: 0 sine, 1 saw, 2 square, 3 triangle. Polyphony item k allows k + 1 voices.
// clang-format off
const std::vector<FactoryPreset> kPresets = {
    {"Demo", "Soft Pad", "Pad",
     {{"Osc1_Wave", 3}, {"Osc1_Level", 70}, {"Osc2_Wave", 0}, {"Osc2_Coarse", 12}, {"Osc2_Fine", 4},
      {"Osc2_Level", 35}, {"FilterCutoff", 2500}, {"FilterResonance", 0.8}, {"AmpAttack", 350},
      {"AmpDecay", 900}, {"AmpSustain", 80}, {"AmpRelease", 1500}, {"Volume", 45}, {"Polyphony", 7}}},
    {"Demo", "Bright Lead", "Lead",
     {{"Osc1_Wave", 1}, {"Osc1_Level", 80}, {"Osc2_Wave", 1}, {"Osc2_Fine", 7}, {"Osc2_Level", 60},
      {"FilterCutoff", 6000}, {"FilterResonance", 2}, {"AmpAttack", 5}, {"AmpDecay", 300}, {"AmpSustain", 70},
      {"AmpRelease", 180}, {"Volume", 50}, {"Polyphony", 3}, {"BendRange", 12}}},
    {"Demo", "Square Bass", "Bass",
     {{"Osc1_Wave", 2}, {"Osc1_Coarse", -12}, {"Osc1_Level", 80}, {"Osc2_Wave", 0}, {"Osc2_Coarse", -24},
      {"Osc2_Level", 50}, {"FilterCutoff", 700}, {"FilterResonance", 3}, {"AmpAttack", 2}, {"AmpDecay", 250},
      {"AmpSustain", 55}, {"AmpRelease", 90}, {"Volume", 55}, {"Polyphony", 0}}},
    {"Keys", "Pluck", "Keys",
     {{"Osc1_Wave", 3}, {"Osc1_Level", 90}, {"Osc2_Wave", 2}, {"Osc2_Coarse", 12}, {"Osc2_Level", 20},
      {"FilterCutoff", 3200}, {"FilterResonance", 1.2}, {"AmpAttack", 1}, {"AmpDecay", 450}, {"AmpSustain", 0},
      {"AmpRelease", 350}, {"Volume", 50}, {"VelocitySens", 80}}},
};

const std::vector<FactoryPreset> kMultis = {
    {"Demo", "Pad Over Lead", "Multi",
     {{"FilterCutoff", 4200}, {"FilterResonance", 1}, {"AmpAttack", 120}, {"AmpDecay", 700}, {"AmpSustain", 75},
      {"AmpRelease", 900}, {"Volume", 45}, {"Polyphony", 7}},
     1, {"Soft Pad", "Bright Lead"}},
    {"Demo", "Bass Under Pluck", "Multi",
     {{"FilterCutoff", 1800}, {"FilterResonance", 1.5}, {"AmpAttack", 2}, {"AmpDecay", 350}, {"AmpSustain", 40},
      {"AmpRelease", 200}, {"Volume", 50}, {"Polyphony", 5}},
     2, {"Square Bass", "Pluck"}},
};
// clang-format on

// The singles, then the multis with their parts' oscillator settings added; a part that names no single of
// the table is an error.
bool MakeAllPresets(std::vector<FactoryPreset>& outPresets, std::string& outError)
{
    static std::deque<std::string> names;
    outPresets = kPresets;
    for (FactoryPreset multi : kMultis)
    {
        for (std::size_t part = 0; part < multi.mParts.size(); ++part)
        {
            const auto single = std::find_if(kPresets.begin(), kPresets.end(), [&](const FactoryPreset& inPreset) {
                return std::string(inPreset.mName) == multi.mParts[part];
            });
            if (single == kPresets.end())
            {
                outError = std::string(multi.mName) + ": no single " + multi.mParts[part];
                return false;
            }
            const std::string oscillator = "Osc1_";
            for (const Setting& setting : single->mSettings)
            {
                const std::string name = setting.mName;
                if (name.compare(0, oscillator.size(), oscillator) != 0)
                    continue;
                names.push_back("Osc" + std::to_string(part + 1) + "_" + name.substr(oscillator.size()));
                multi.mSettings.push_back({names.back().c_str(), setting.mPlain});
            }
        }
        outPresets.push_back(multi);
    }
    return true;
}

int Fail(const std::string& inText)
{
    std::fprintf(stderr, "demo_preset_maker: %s\n", inText.c_str());
    CLog::Kill();
    return 1;
}

const ParameterDescriptor* FindVst(const std::string& inName)
{
    for (const ParameterDescriptor& descriptor : ParameterDescriptors::GetInstance()->mVstParamDescriptors)
        if (descriptor.mName == inName)
            return &descriptor;
    return nullptr;
}

// The normalized value of a setting, or a negative number (with inError set) when it is not valid.
float Normalized(const ParameterDescriptor& inDescriptor, double inPlain, std::string& outError)
{
    if (inDescriptor.mIsList)
    {
        const double count = static_cast<double>(inDescriptor.mItems.size());
        if (count < 1 || inPlain < 0 || inPlain > count - 1 || inPlain != std::floor(inPlain))
        {
            outError = "item " + std::to_string(inPlain) + " is not one of the " +
                       std::to_string(inDescriptor.mItems.size()) + " items of " + inDescriptor.mName;
            return -1.0f;
        }
        return count < 2 ? 0.0f : static_cast<float>(inPlain / (count - 1));
    }
    const double low = std::min(inDescriptor.mMapping.GetMin(), inDescriptor.mMapping.GetMax());
    const double high = std::max(inDescriptor.mMapping.GetMin(), inDescriptor.mMapping.GetMax());
    if (!(inPlain >= low && inPlain <= high))
    {
        outError = std::to_string(inPlain) + " is outside " + inDescriptor.mName + "'s range " + std::to_string(low) +
                   " .. " + std::to_string(high);
        return -1.0f;
    }
    const float value = inDescriptor.mMapping.ToNormalized(static_cast<float>(inPlain));
    if (!(value >= 0.0f && value <= 1.0f))
    {
        outError = "no normalized value for " + inDescriptor.mName;
        return -1.0f;
    }
    return value;
}
}

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <contents file> <preset root>\n", argv[0]);
        return 2;
    }
    const std::string contents = argv[1];
    const std::string root = argv[2];

    Velmaro::WrapperLib::ContentLoader loader;
    if (Velmaro::MultiThreadLoader::Load(&loader, contents) == Velmaro::MultiThreadLoader::kResultFailed)
        return Fail("cannot read the contents file " + contents);
    const auto& table = ParameterDescriptors::GetInstance()->mVstParamDescriptors;

    std::vector<FactoryPreset> presets;
    std::string problem;
    if (!MakeAllPresets(presets, problem))
        return Fail(problem);
    for (const FactoryPreset& preset : presets)
    {
        PresetData record;
        record.mId = PresetDataId(preset.mName, preset.mBank, preset.mType, true);
        const std::string where = std::string(preset.mBank) + "/" + preset.mName;
        if (!Velmaro::IsValidPathName(preset.mBank) || !Velmaro::IsValidPathName(preset.mName))
            return Fail("not a valid bank or preset name: " + where);

        // What the preset store saves: every host-visible parameter that belongs in a preset.
        for (const ParameterDescriptor& descriptor : table)
        {
            if (descriptor.HasFlag(Velmaro::WrapperLib::kSavedInPreset) && descriptor.mData.IsFloat() &&
                !(descriptor.mVstFlags & Velmaro::WrapperLib::kVstFlagMidiCCHelper))
                record.mVstValues[descriptor.mName] = descriptor.mData.GetFloat();
        }
        for (const Setting& setting : preset.mSettings)
        {
            const ParameterDescriptor* descriptor = FindVst(setting.mName);
            if (descriptor == nullptr)
                return Fail(where + ": no host-visible parameter " + setting.mName);
            if (!descriptor->HasFlag(Velmaro::WrapperLib::kSavedInPreset))
                return Fail(where + ": " + setting.mName + " is not saved in presets");
            std::string error;
            const float value = Normalized(*descriptor, setting.mPlain, error);
            if (value < 0.0f)
                return Fail(where + ": " + error);
            record.mVstValues[descriptor->mName] = value;
        }
        record.mMode = preset.mKind;
        for (const char* part : preset.mParts)
        {
            const auto single = std::find_if(kPresets.begin(), kPresets.end(), [&](const FactoryPreset& inPreset) {
                return std::string(inPreset.mName) == part;
            });
            record.mParts.emplace_back(single->mName, single->mBank, single->mType, true);
        }
        if (!record.SaveToFile(root))
            return Fail("could not write " + record.GetFilePath(root));
        std::printf("%s\n", record.GetFilePath(root).c_str());
    }
    CLog::Kill();
    return 0;
}
