#pragma once

// Fixture for logger tests: a private data folder (so the fixed "log.conf" path is a temporary file), a
// private Desktop, standard output captured in memory, and a fresh logger per test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "log/CLog.h"
#include "tests/support/LogLine.h"
#include "tests/support/TempDir.h"

namespace LogTest
{
using lumbra_test::ReadFile;
using lumbra_test::WriteFile;

// Lines of a text, without their line feeds.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The message part of every "[LOG] " line of the given category.
inline std::vector<std::string> Messages(const std::string& text, const std::string& category)
{
    std::vector<std::string> messages;
    for (const std::string& line : Lines(text))
    {
        lumbra_test::LogLine parsed;
        if (line.rfind("[LOG] ", 0) == 0 && lumbra_test::ParseLogLine(line, parsed) && parsed.category == category)
            messages.push_back(parsed.message);
    }
    return messages;
}

class LoggerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CLog::Kill();
        mDir = mTemp.Path();
        setenv("XDG_DATA_HOME", (mDir + "/data").c_str(), 1);
        setenv("XDG_DESKTOP_DIR", (mDir + "/Desktop").c_str(), 1);
        std::filesystem::create_directories(mDir + "/Desktop");
        std::lock_guard<std::mutex> lock(CLogBuffers::OutputMutex());
        mSavedStdout = std::cout.rdbuf(&mCaptured);
    }

    void TearDown() override
    {
        CLog::Kill();
        {
            std::lock_guard<std::mutex> lock(CLogBuffers::OutputMutex());
            std::cout.rdbuf(mSavedStdout);
        }
    }

    std::string FixedConfPath() const { return mDir + "/data/Velmaro/log.conf"; }

    // Creates the logger after writing the fixed "log.conf" (none when conf is null).
    CLog* StartLogger(const char* conf)
    {
        if (conf != nullptr)
            WriteFile(FixedConfPath(), conf);
        return CLog::GetInstance();
    }

    std::string WriteConf(const std::string& name, const std::string& text)
    {
        const std::string path = mDir + "/" + name;
        WriteFile(path, text);
        return path;
    }

    // Everything printed so far, after the logger's rings have been emptied.
    std::string Output()
    {
        CLog::GetInstance()->StopThread();
        return Captured();
    }

    // Everything printed so far, without flushing the rings.
    std::string Captured()
    {
        std::lock_guard<std::mutex> lock(CLogBuffers::OutputMutex());
        return mCaptured.str();
    }

    void ClearCaptured()
    {
        std::lock_guard<std::mutex> lock(CLogBuffers::OutputMutex());
        mCaptured.str("");
    }

    lumbra_test::TempFolder mTemp;
    std::string mDir;
    std::stringbuf mCaptured;
    std::streambuf* mSavedStdout = nullptr;
};
} // namespace LogTest
