#pragma once

// Shared by the preset store tests: a captured log, a temporary preset tree, and a listener that records what
// it was told and on which thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <juce_events/juce_events.h>

#include "jucevelmarolib/src/Preset/IPresetManager.h"
#include "log/CLog.h"
#include "wrapperlib/src/VST3/Presets/PresetData.h"

namespace PresetStoreTest
{
using Velmaro::JuceVelmaroLib::IPresetManager;
using Velmaro::JuceVelmaroLib::PresetData;
using Velmaro::JuceVelmaroLib::PresetDataId;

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
        char path[] = "/tmp/presetstoreXXXXXX";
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

inline PresetData MakeRecord(const std::string& bank, const std::string& name, const std::string& type = "Lead",
                             bool factory = false, int mode = 0)
{
    PresetData record;
    record.mId = PresetDataId(name, bank, type, factory);
    record.mMode = mode;
    return record;
}

inline bool FileExists(const std::string& path)
{
    return std::filesystem::is_regular_file(path);
}

// Records the notifications in the order they came and whether each came on the message thread.
class RecordingListener : public IPresetManager::IListener
{
public:
    void OnPresetsChanged() override { Add("list"); }
    void OnCurrentPresetChanged() override { Add("current"); }
    void OnPresetModified(const PresetDataId& inId) override { Add("modified:" + inId.mPresetName); }

    std::vector<std::string> Events() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEvents;
    }
    std::size_t Count() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEvents.size();
    }
    bool AllOnMessageThread() const { return !mOffThread.load(); }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEvents.clear();
    }

private:
    void Add(const std::string& event)
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm == nullptr || !mm->isThisTheMessageThread())
            mOffThread = true;
        std::lock_guard<std::mutex> lock(mMutex);
        mEvents.push_back(event);
    }

    mutable std::mutex mMutex;
    std::vector<std::string> mEvents;
    std::atomic<bool> mOffThread{false};
};

// Captures the "preset" and "init" lines and gives every test its own preset tree.
class StoreTestBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char path[] = "/tmp/presetstorelogXXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        {
            std::ofstream conf(path, std::ios::trunc);
            conf << "preset notice\ninit notice\n";
        }
        CLog::GetInstance()->ReadConf(path);
        std::remove(path);
        CLog::GetInstance()->mOutput = &mSink;
        mRoot = mTemp.Path() + "/preset";
    }

    void TearDown() override
    {
        CLog* log = CLog::GetInstance();
        log->mOutput = nullptr;
        log->ReadConf("");
    }

    bool WasLogged(const std::string& text) const { return mSink.Text().find(text) != std::string::npos; }

    // Pumps the message loop until the listener has heard inCount notifications (or a second passed).
    static void PumpUntil(const RecordingListener& listener, std::size_t inCount)
    {
        for (int i = 0; i < 100 && listener.Count() < inCount; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }

    std::string UserFile(const std::string& bank, const std::string& name) const
    {
        return mRoot + "/User/" + bank + "/" + name;
    }
    std::string FactoryFile(const std::string& bank, const std::string& name) const
    {
        return mRoot + "/Factory/" + bank + "/" + name;
    }

    LogSink mSink;
    TempDir mTemp;
    std::string mRoot;
};
} // namespace PresetStoreTest
