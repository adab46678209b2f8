#pragma once

// Shared by the contents-file and message tests: a sink that keeps the logger's messages, a logger
// configuration for the categories these readers use, and fresh process-wide tables per test.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "log/CLog.h"
#include "tests/support/LogLine.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"
#include "wrapperlib/src/VelmaroProcessor/ContentLoader.h"
#include "wrapperlib/src/VelmaroProcessor/ProcessorDescriptors.h"

namespace ContentTest
{
// Keeps the message part of every written line (the text after the fourth " | ").
class MessageSink : public CLog::Output
{
public:
    void Write(const std::string& line) override
    {
        lumbra_test::LogLine parsed;
        std::string message = line;
        if (lumbra_test::ParseLogLine(line, parsed))
            message = parsed.message;
        else if (!message.empty() && message.back() == '\n')
            message.pop_back();
        std::lock_guard<std::mutex> lock(mMutex);
        mMessages.push_back(message);
    }

    std::vector<std::string> Messages() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mMessages;
    }

    // True when a message starts with the text.
    bool HasMessageStartingWith(const std::string& text) const
    {
        for (const std::string& message : Messages())
            if (message.rfind(text, 0) == 0)
                return true;
        return false;
    }

    // True when a message contains the text.
    bool HasMessageContaining(const std::string& text) const
    {
        for (const std::string& message : Messages())
            if (message.find(text) != std::string::npos)
                return true;
        return false;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mMessages.clear();
    }

private:
    mutable std::mutex mMutex;
    std::vector<std::string> mMessages;
};

// Reads a file straight through the read routine, without the once-per-path bookkeeping. The read's
// limits are small so that files exceeding them stay small and fast.
class TestContentLoader : public Velmaro::WrapperLib::ContentLoader
{
public:
    static constexpr std::size_t kTestVstParams = 1000;
    static constexpr std::size_t kTestInternalParams = 1000;
    static constexpr std::size_t kTestElementVisits = 20000;
    static constexpr std::size_t kTestContentBytes = 1 << 20;

    TestContentLoader()
    {
        mLimits.mVstParams = kTestVstParams;
        mLimits.mInternalParams = kTestInternalParams;
        mLimits.mElementVisits = kTestElementVisits;
        mLimits.mContentBytes = kTestContentBytes;
    }

    unsigned ParseFile(const std::string& path)
    {
        mContentPath = path;
        return Parse();
    }
};

inline std::string DataPath(const std::string& name)
{
    const std::string tests = lumbra_test::EnvPath("LUMBRA_TEST_DATA_DIR");
    return tests + "/wrapperlib/VelmaroProcessor/data/contents/" + name;
}

inline std::string DemoContentsPath()
{
    return lumbra_test::DemoResource("lumbra_vst3.xml");
}

class LoggedFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const lumbra_test::TempFolder folder;
        const std::string path = folder / "log.conf";
        std::ofstream(path, std::ios::trunc) << "description notice\nmessage debug\ninternal info\n";
        CLog* log = CLog::GetInstance();
        log->ReadConf(path);
        log->mOutput = &mSink;

        Velmaro::WrapperLib::ParameterDescriptors::Kill();
        Velmaro::WrapperLib::ProcessorDescriptors::Kill();
    }

    void TearDown() override
    {
        CLog::GetInstance()->mOutput = nullptr;
        Velmaro::WrapperLib::ParameterDescriptors::Kill();
        Velmaro::WrapperLib::ProcessorDescriptors::Kill();
    }

    MessageSink mSink;
};
}
