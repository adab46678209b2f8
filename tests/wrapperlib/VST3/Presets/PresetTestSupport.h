#pragma once

// Temporary folders, log capture and sample records shared by the preset tests.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/CLog.h"
#include "wrapperlib/src/VST3/Presets/PresetData.h"

namespace PresetTest
{

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it at the end of the test.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "presets-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        mPath = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        fs::permissions(mPath, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(mPath, ignored);
    }
    const std::string& Path() const { return mPath; }
    std::string operator/(const std::string& inRelative) const { return mPath + "/" + inRelative; }

private:
    std::string mPath;
};

inline void WriteText(const std::string& inPath, const std::string& inText)
{
    fs::create_directories(fs::path(inPath).parent_path());
    std::ofstream file(inPath, std::ios::binary | std::ios::trunc);
    file << inText;
}

inline std::string ReadText(const std::string& inPath)
{
    std::ifstream file(inPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Collects the log lines of the categories the preset code writes to.
class LogCapture : public CLog::Output
{
public:
    LogCapture()
    {
        WriteText(mDir / "log.conf", "preset debug\ngui debug\n");
        CLog::GetInstance()->ReadConf(mDir / "log.conf");
        CLog::GetInstance()->mOutput = this;
    }
    ~LogCapture() override { CLog::GetInstance()->mOutput = nullptr; }

    void Write(const std::string& inLine) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mLines.push_back(inLine);
    }

    // True when a line of that level holds the text.
    bool Has(const std::string& inText, const char* inLevel = nullptr) const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const std::string& line : mLines)
            if (line.find(inText) != std::string::npos &&
                (inLevel == nullptr || line.find(std::string("| ") + inLevel) != std::string::npos))
                return true;
        return false;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mLines.clear();
    }

private:
    TempDir mDir;
    mutable std::mutex mMutex;
    std::vector<std::string> mLines;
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
