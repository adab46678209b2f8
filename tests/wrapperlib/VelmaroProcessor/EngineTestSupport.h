#pragma once

// Shared by the engine-hosting tests: a temporary folder, the logger configured for the categories the
// engine hosting writes, with every line recorded, and access to the test engine's control block.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log/CLog.h"
#include "tests/support/LogLine.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"
#include "tests/wrapperlib/VelmaroProcessor/engines/TestEngineControl.h"

namespace EngineTest
{
// The scriptable test engine, and an engine module without the engine export.
inline const char* TestEnginePath()
{
    return lumbra_test::EnvPath("LUMBRA_TEST_ENGINE");
}
inline const char* NoExportEnginePath()
{
    return lumbra_test::EnvPath("LUMBRA_NOEXPORT_ENGINE");
}

using Line = lumbra_test::LogLine;

inline Line ParseLine(const std::string& text)
{
    Line line;
    lumbra_test::ParseLogLine(text, line);
    return line;
}

class RecordingSink : public CLog::Output
{
public:
    void Write(const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mLines.push_back(ParseLine(text));
    }

    std::vector<Line> Lines()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLines;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mLines.clear();
    }

private:
    std::mutex mMutex;
    std::vector<Line> mLines;
};

class EngineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFolder = std::make_unique<lumbra_test::TempFolder>();
        mDir = mFolder->Path();
        const std::string conf = mDir + "/log.conf";
        std::ofstream(conf) << "process debug\ninit debug\ninternal debug\nparameters debug\n"
                               "external debug\nstate debug\n";
        CLog* log = CLog::GetInstance();
        log->ReadConf(conf);
        log->mOutput = &mSink;
    }

    void TearDown() override
    {
        CLog::GetInstance()->mOutput = nullptr;
        mFolder.reset();
    }

    // Messages of one category, in order.
    std::vector<std::string> Messages(const std::string& category)
    {
        std::vector<std::string> messages;
        for (const Line& line : mSink.Lines())
            if (line.category == category)
                messages.push_back(line.message);
        return messages;
    }

    // The first line of any category whose message starts with the text; an empty line when none does.
    Line Find(const std::string& start)
    {
        for (const Line& line : mSink.Lines())
            if (line.message.rfind(start, 0) == 0)
                return line;
        return Line();
    }

    bool Logged(const std::string& part)
    {
        for (const Line& line : mSink.Lines())
            if (line.message.find(part) != std::string::npos)
                return true;
        return false;
    }

    std::unique_ptr<lumbra_test::TempFolder> mFolder;
    std::string mDir;
    RecordingSink mSink;
};

// Hands a control block to the test engine module and keeps the module open while it lives, so that
// the settings hold until the loader under test has opened the same file. Close() drops that extra
// hold; afterwards only the loader keeps the module in memory.
class EngineControl
{
public:
    explicit EngineControl(TestEngine::Control& control, const std::string& path = TestEnginePath())
    {
        mHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (mHandle == nullptr)
            return;
        auto set = reinterpret_cast<TestEngine::SetControlFunction>(dlsym(mHandle, TestEngine::kSetControlName));
        if (set != nullptr)
            set(&control);
    }
    ~EngineControl() { Close(); }

    bool IsOpen() const { return mHandle != nullptr; }

    void Close()
    {
        if (mHandle == nullptr)
            return;
        // Put the module back on its own defaults before it may be unloaded with our pointer.
        auto set = reinterpret_cast<TestEngine::SetControlFunction>(dlsym(mHandle, TestEngine::kSetControlName));
        if (set != nullptr && !mKeepControl)
            set(nullptr);
        dlclose(mHandle);
        mHandle = nullptr;
    }

    // Leaves the control block in the module after Close(), for the loader's later calls.
    void KeepControl() { mKeepControl = true; }

private:
    void* mHandle = nullptr;
    bool mKeepControl = false;
};

// Runs the rest of a scope in another current directory.
class ScopedCurrentPath
{
public:
    explicit ScopedCurrentPath(const std::string& path) : mPrevious(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~ScopedCurrentPath()
    {
        std::error_code ignored;
        std::filesystem::current_path(mPrevious, ignored);
    }

private:
    std::filesystem::path mPrevious;
};

inline bool IsModuleLoaded(const char* path)
{
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}

inline void SetParam(TestEngine::Control& control, int index, const char* name, int valuesNb)
{
    std::snprintf(control.mParamNames[index], sizeof(control.mParamNames[index]), "%s", name);
    control.mParamValuesNb[index] = valuesNb;
}

} // namespace EngineTest
