#pragma once

// Captures the logger's written lines for the parameter and string tests. Categories are configured
// at "debug": every line is written, and every failed assertion of those categories throws.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>

#include "log/CLog.h"

namespace ParamsTest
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

    // Writes every category at "debug" (assertions of these categories then throw).
    void LogCategories(std::initializer_list<const char*> categories)
    {
        char path[] = "/tmp/paramslogXXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        {
            std::ofstream conf(path, std::ios::trunc);
            for (const char* category : categories)
                conf << category << " debug\n";
        }
        CLog::GetInstance()->ReadConf(path);
        std::remove(path);
        mSink.Clear();
    }

    // No category configured: nothing is written and no assertion throws.
    void LogNothing() { CLog::GetInstance()->ReadConf(""); }

    std::string Logged() const { return mSink.Text(); }
    bool WasLogged(const std::string& text) const { return Logged().find(text) != std::string::npos; }
    void ClearLog() { mSink.Clear(); }

    LogSink mSink;
};
}
