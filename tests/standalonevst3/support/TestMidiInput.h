#pragma once

// One MIDI input of a test's own for the standalone device manager: listed as the only input, and played by
// the test, each message from a thread of its own as the system's inputs deliver them.

#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <juce_audio_devices/juce_audio_devices.h>

#include "standalonevst3/src/HostIOManager.h"

namespace lumbra_test
{
class TestMidiInput : public Velmaro::Standalone::MidiInputPorts
{
public:
    explicit TestMidiInput(juce::String inName) : mName(std::move(inName)) {}

    class TestPort : public Port
    {
    public:
        explicit TestPort(TestMidiInput& inOwner) : mOwner(inOwner) {}
        ~TestPort() override { mOwner.mCallback = nullptr; }
        TestPort(const TestPort&) = delete;
        TestPort& operator=(const TestPort&) = delete;
        // Only compared by the streamer, never followed.
        const juce::MidiInput* GetSource() const override
        {
            return static_cast<const juce::MidiInput*>(static_cast<const void*>(this));
        }
        void Start() override { mOwner.mStarted = true; }

    private:
        TestMidiInput& mOwner;
    };

    juce::Array<juce::MidiDeviceInfo> GetDevices() override { return {juce::MidiDeviceInfo(mName, "test:" + mName)}; }
    std::unique_ptr<Port> Open(const juce::MidiDeviceInfo&, juce::MidiInputCallback& inCallback) override
    {
        auto port = std::make_unique<TestPort>(*this);
        mSource = port->GetSource();
        mCallback = &inCallback;
        return port;
    }

    // False when the manager has not opened the input.
    bool Play(const juce::MidiMessage& inMessage)
    {
        if (mCallback == nullptr)
            return false;
        // The callback's source parameter is not const; the streamer only compares it.
        auto* source = const_cast<juce::MidiInput*>(mSource); // NOLINT(cppcoreguidelines-pro-type-const-cast)
        std::thread([&] { mCallback->handleIncomingMidiMessage(source, inMessage); }).join();
        return true;
    }
    bool IsOpen() const { return mCallback != nullptr; }
    bool IsStarted() const { return mStarted; }

private:
    juce::String mName;
    juce::MidiInputCallback* mCallback = nullptr;
    const juce::MidiInput* mSource = nullptr;
    bool mStarted = false;
};
} // namespace lumbra_test
