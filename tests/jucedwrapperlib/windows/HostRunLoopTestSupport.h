#pragma once

// A host's side of an editor on Linux, for the window tests: the platform's run loop counting what is
// registered with it, a plug-in frame that hands it out (or not), and pumping that loop alone.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucedwrapperlib/src/RunLoopBridge.h"

#include "platform/vst3/RunLoop.h"
#include "pluginterfaces/gui/iplugview.h"

#include "tests/support/WaitUntil.h"

namespace HostRunLoopTest
{
using namespace Steinberg;

// The platform's run loop; remembers every registration and how many times each descriptor was registered.
class CountingRunLoop : public Velmaro::Platform::RunLoop
{
public:
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        const tresult result = RunLoop::registerEventHandler(handler, fd);
        if (result == kResultOk)
        {
            ++mRegistrations[fd];
            mLive[handler] = fd;
        }
        return result;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override
    {
        mLive.erase(handler);
        return RunLoop::unregisterEventHandler(handler);
    }

    // Descriptors registered now, each with the number of handlers on it.
    std::map<int, int> LiveFds() const
    {
        std::map<int, int> fds;
        for (const auto& [handler, fd] : mLive)
            ++fds[fd];
        return fds;
    }

    std::map<int, int> mRegistrations;
    std::map<Linux::IEventHandler*, int> mLive;
};

// A plug-in frame of a host; hands out its run loop when it has one. Lives on the test's stack.
class TestFrame : public IPlugFrame
{
public:
    explicit TestFrame(Linux::IRunLoop* inRunLoop) : mRunLoop(inRunLoop) {}
    virtual ~TestFrame() = default;

    tresult PLUGIN_API resizeView(IPlugView* /*view*/, ViewRect* /*newSize*/) override { return kResultOk; }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (mRunLoop != nullptr && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid))
        {
            mRunLoop->addRef();
            *obj = mRunLoop;
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid))
        {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    Linux::IRunLoop* mRunLoop;
};

// Pumps only the host's run loop until the condition holds; false only after a hang.
inline bool PumpHostUntil(Velmaro::Platform::RunLoop& ioLoop, const std::function<bool()>& inCondition)
{
    return lumbra_test::WaitUntil(inCondition, lumbra_test::kHangBound, [&] { ioLoop.Pump(20); });
}

// The framework started for a test, and the host's run loop given back to the bridge as often as the test
// took it, before the framework ends.
class BridgeFixture : public ::testing::Test
{
protected:
    void SetUp() override { mJuce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override
    {
        while (Velmaro::JucedWrapperLib::RunLoopBridge::GetUserCount(mLoop) > 0)
            Velmaro::JucedWrapperLib::RunLoopBridge::Release(mLoop);
        mJuce.reset();
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> mJuce;
    IPtr<CountingRunLoop> mLoop = owned(new CountingRunLoop());
};
}
