#pragma once

// Shared by the preset store tests: a captured log, a temporary preset tree, and a listener that records what
// it was told and on which thread.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <juce_events/juce_events.h>

#include "tests/support/LogCapture.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TempDir.h"
#include "wrapperlib/src/VST3/PresetStore/IPresetManager.h"
#include "wrapperlib/src/VST3/Presets/PresetData.h"

namespace PresetStoreTest
{
using Velmaro::JuceVelmaroLib::IPresetManager;
using Velmaro::JuceVelmaroLib::PresetData;
using Velmaro::JuceVelmaroLib::PresetDataId;

using LogSink = lumbra_test::LogText;
using TempDir = lumbra_test::TempFolder;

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
class StoreTestBase : public lumbra_test::LoggedTest
{
protected:
    void SetUp() override
    {
        ConfigureLogText("preset notice\ninit notice\n");
        lumbra_test::LoggedTest::SetUp();
        mRoot = mTemp.Path() + "/preset";
    }

    // Pumps the message loop until the listener has heard inCount notifications (or a hang ends the wait).
    static void PumpUntil(const RecordingListener& listener, std::size_t inCount)
    {
        lumbra_test::PumpUntil([&] { return listener.Count() >= inCount; });
    }

    std::string UserFile(const std::string& bank, const std::string& name) const
    {
        return mRoot + "/User/" + bank + "/" + name;
    }
    std::string FactoryFile(const std::string& bank, const std::string& name) const
    {
        return mRoot + "/Factory/" + bank + "/" + name;
    }

    TempDir mTemp;
    std::string mRoot;
};
} // namespace PresetStoreTest
