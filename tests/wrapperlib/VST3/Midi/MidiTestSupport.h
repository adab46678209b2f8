#pragma once

// Shared by the MIDI configuration and controller tests: a captured log with chosen categories, a private
// folder and small file helpers.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>

#include "log/CLog.h"

namespace MidiTest
{
class LogSink : public CLog::Output
{
public:
    void Write(const std::string& line) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mText += line;
    }
    std::string Text() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mText;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mText.clear();
    }

private:
    mutable std::mutex mMutex;
    std::string mText;
};

// A private folder, removed with everything in it.
class TempDir
{
public:
    TempDir()
    {
        char path[] = "/tmp/lumbramidiXXXXXX";
        const char* made = mkdtemp(path);
        mPath = made != nullptr ? made : "";
    }
    ~TempDir()
    {
        std::error_code error;
        std::filesystem::remove_all(mPath, error);
    }
    const std::string& Path() const { return mPath; }

private:
    std::string mPath;
};

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Configures the logger with (category, level name) pairs and captures what it writes.
class LoggedTest : public ::testing::Test
{
protected:
    void SetUp() override { CLog::GetInstance()->mOutput = &mSink; }
    void TearDown() override
    {
        CLog* log = CLog::GetInstance();
        log->mOutput = nullptr;
        log->ReadConf("");
    }

    void ConfigureLog(std::initializer_list<std::pair<const char*, const char*>> categories)
    {
        const std::string path = mLogDir.Path() + "/log.conf";
        {
            std::ofstream conf(path, std::ios::trunc);
            for (const auto& [category, level] : categories)
                conf << category << " " << level << "\n";
        }
        CLog::GetInstance()->ReadConf(path);
        mSink.Clear();
    }

    std::string Logged() const { return mSink.Text(); }
    bool WasLogged(const std::string& text) const { return Logged().find(text) != std::string::npos; }
    void ClearLog() { mSink.Clear(); }

    TempDir mLogDir;
    LogSink mSink;
};
}
