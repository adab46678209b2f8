#pragma once

// Temporary folders, log capture and sample records shared by the preset tests.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "wrapperlib/src/VST3/Presets/PresetData.h"

namespace PresetTest
{

namespace fs = std::filesystem;

using TempDir = lumbra_test::TempFolder;

inline void WriteText(const std::string& inPath, const std::string& inText)
{
    lumbra_test::WriteFile(inPath, inText);
}

inline std::string ReadText(const std::string& inPath)
{
    return lumbra_test::ReadFile(inPath);
}

// Collects the log lines of the categories the preset code writes to.
class LogCapture : public lumbra_test::LogCapture
{
public:
    LogCapture() : lumbra_test::LogCapture({"preset", "gui"}) {}

    // True when a line of that level holds the text.
    bool Has(const std::string& inText, const char* inLevel = nullptr) const
    {
        for (const std::string& line : Lines())
            if (line.find(inText) != std::string::npos &&
                (inLevel == nullptr || line.find(std::string("| ") + inLevel) != std::string::npos))
                return true;
        return false;
    }
};

inline Velmaro::JuceVelmaroLib::PresetData MakeRecord(const std::string& inName, const std::string& inBank,
                                                      bool inFactory = false, const std::string& inType = "Unknown")
{
    Velmaro::JuceVelmaroLib::PresetData record;
    record.mId = Velmaro::JuceVelmaroLib::PresetDataId(inName, inBank, inType, inFactory);
    record.mVstValues = {{"Cutoff", 0.25f}, {"Resonance", 0.3f}};
    record.mInternalValues = {{"Wave", "0.500000"}, {"Sample", "kick 01.wav"}};
    return record;
}

} // namespace PresetTest

namespace Velmaro
{
namespace JuceVelmaroLib
{
// Readable failures.
inline void PrintTo(const PresetData& inRecord, std::ostream* outStream)
{
    *outStream << "{" << inRecord.ToString() << "}";
}
inline void PrintTo(const PresetDataId& inId, std::ostream* outStream)
{
    *outStream << "{" << inId.ToString() << "}";
}
} // namespace JuceVelmaroLib
} // namespace Velmaro
