#pragma once

// Capturing what the logger writes, for tests: as lines (LogCapture), as one text (LogText), or through a
// fixture that owns a LogText (LoggedTest).

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "log/CLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace lumbra_test
{
// Writes a logger configuration into a file of the folder and makes the logger read it.
inline void ReadLogConf(const TempFolder& inFolder, const std::string& inConf)
{
    WriteFile(inFolder / "log.conf", inConf);
    CLog::GetInstance()->ReadConf(inFolder / "log.conf");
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
        ReadLogConf(mConfFolder, conf);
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

    // Waits until a line containing the text was written; false only after a hang.
    bool WaitFor(const std::string& inText)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, kHangBound, [&] {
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

// Everything the logger writes, as one text.
class LogText : public CLog::Output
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
    bool Contains(const std::string& part) const { return Text().find(part) != std::string::npos; }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mText.clear();
    }

private:
    mutable std::mutex mMutex;
    std::string mText;
};

// Sends the logger's lines to mSink during each test and leaves the logger unconfigured afterwards.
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

    // Makes the logger use the configuration text and forgets what was captured so far.
    void ConfigureLogText(const std::string& conf)
    {
        ReadLogConf(mLogDir, conf);
        mSink.Clear();
    }

    std::string Logged() const { return mSink.Text(); }
    bool WasLogged(const std::string& text) const { return mSink.Contains(text); }
    void ClearLog() { mSink.Clear(); }

    TempFolder mLogDir;
    LogText mSink;
};
} // namespace lumbra_test
