#pragma once

// Small fixtures shared by the file-handling tests: a temporary folder and a log capture.

#include "log/CLog.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace lumbra_test
{
// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumbra_test_XXXXXX").string();
        if (::mkdtemp(&pattern[0]) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        mPath = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return mPath; }
    std::string operator/(const std::string& inName) const { return mPath + "/" + inName; }

private:
    std::string mPath;
};

inline void WriteFile(const std::string& inPath, const std::string& inContent)
{
    std::filesystem::create_directories(std::filesystem::path(inPath).parent_path());
    std::ofstream file(inPath, std::ios::binary | std::ios::trunc);
    file << inContent;
}

inline std::string ReadFile(const std::string& inPath)
{
    std::ifstream file(inPath, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Configures the logger for the given categories (all levels) and collects the lines written while alive.
class LogCapture : public CLog::Output
{
public:
    explicit LogCapture(const std::vector<std::string>& inCategories)
    {
        std::string conf;
        for (const std::string& category : inCategories)
            conf += category + " debug\n";
        WriteFile(mConfFolder / "log.conf", conf);
        CLog::GetInstance()->ReadConf(mConfFolder / "log.conf");
        CLog::GetInstance()->mOutput = this;
    }
    ~LogCapture() override { CLog::GetInstance()->mOutput = nullptr; }

    void Write(const std::string& inLine) override
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mLines.push_back(inLine);
        }
        mChanged.notify_all();
    }

    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLines;
    }

    // Lines containing the text.
    size_t Count(const std::string& inText) const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        size_t count = 0;
        for (const std::string& line : mLines)
            count += line.find(inText) != std::string::npos ? 1 : 0;
        return count;
    }

    bool Contains(const std::string& inText) const { return Count(inText) > 0; }

    // Waits until a line containing the text was written; false after a generous time (a hang, not speed).
    bool WaitFor(const std::string& inText)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(20), [&] {
            for (const std::string& line : mLines)
                if (line.find(inText) != std::string::npos)
                    return true;
            return false;
        });
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mLines.clear();
    }

private:
    TempFolder mConfFolder;
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mLines;
};
}
