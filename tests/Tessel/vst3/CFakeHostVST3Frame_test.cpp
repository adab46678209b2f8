// The editor frame: its reference count, the interfaces it answers (the run loop on Linux) and the size
// requests it carries to the AAX view container.

#include <gtest/gtest.h>

#include "Tessel/src/vst3/CPlugFrame.h"
#include "platform/vst3/RunLoop.h"
#include "pluginterfaces/base/smartpointer.h"
#include "tests/support/LogCapture.h"

using namespace Steinberg;

namespace
{
// Records each size the frame forwards and counts the calls. It reports itself as an X11 window
// with no native pointer.
class SizeContainer : public Velmaro::Aax::IViewContainer
{
public:
    Velmaro::Aax::ViewContainerType GetType() override { return Velmaro::Aax::ViewContainerType::kX11Window; }
    void* GetPtr() override { return nullptr; }
    Velmaro::Aax::Result SetViewSize(Velmaro::Aax::Point& size) override
    {
        last = size;
        ++calls;
        return Velmaro::Aax::kSuccess;
    }
    Velmaro::Aax::Point last;
    int calls = 0;
};

// Counts its deletion through a flag the test owns.
class WatchedFrame : public CPlugFrame
{
public:
    // Keeps a reference to the caller's flag, so the flag must outlive the frame. The destructor
    // is protected, so only release() can delete the frame.
    WatchedFrame(Velmaro::Aax::IViewContainer* container, Linux::IRunLoop* runLoop, bool& deleted)
        : CPlugFrame(container, runLoop), mDeleted(deleted)
    {
    }

protected:
    ~WatchedFrame() override { mDeleted = true; }

private:
    bool& mDeleted;
};

TEST(PlugFrame, CountsReferencesAndDeletesAtZero)
{
    bool deleted = false;
    auto* frame = new WatchedFrame(nullptr, nullptr, deleted);
    // Creation gives the frame one reference, so the first addRef returns 2.
    EXPECT_EQ(frame->addRef(), 2u);
    EXPECT_EQ(frame->release(), 1u);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(frame->release(), 0u);
    EXPECT_TRUE(deleted);
}

TEST(PlugFrame, AnswersItsInterfacesAndTheRunLoop)
{
    auto runLoop = owned(new Velmaro::Platform::RunLoop());
    bool deleted = false;
    auto* frame = new WatchedFrame(nullptr, runLoop.get(), deleted);

    struct Case
    {
        const TUID& iid;
        void* expected;
    };
    // FUnknown and IPlugFrame both answer with the frame as an IPlugFrame pointer. The run-loop
    // IID answers with the run loop that was passed to the constructor.
    const Case cases[] = {{FUnknown::iid, static_cast<IPlugFrame*>(frame)},
                          {IPlugFrame::iid, static_cast<IPlugFrame*>(frame)},
                          {Linux::IRunLoop::iid, static_cast<Linux::IRunLoop*>(runLoop.get())}};
    for (const Case& c : cases)
    {
        void* obj = nullptr;
        ASSERT_EQ(frame->queryInterface(c.iid, &obj), kResultOk);
        EXPECT_EQ(obj, c.expected);
        // Each successful query added a reference. It is dropped here so that the final release
        // can reach zero.
        static_cast<FUnknown*>(obj)->release();
    }
    // Preset to a non-null value, to show that a failed query writes null.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(frame->queryInterface(IPlugView::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);

    // Every reference handed out came back: only the creator's is left.
    EXPECT_EQ(frame->release(), 0u);
    EXPECT_TRUE(deleted);
    // The run loop outlives the frame's hold on it.
    EXPECT_EQ(runLoop->addRef(), 2u);
    runLoop->release();
}

TEST(PlugFrame, WithoutRunLoopAnswersNoRunLoop)
{
    bool deleted = false;
    auto* frame = new WatchedFrame(nullptr, nullptr, deleted);
    void* obj = nullptr;
    EXPECT_EQ(frame->queryInterface(Linux::IRunLoop::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    frame->release();
}

TEST(PlugFrame, ResizeGoesToTheContainer)
{
    lumbra_test::LogCapture log({"gui"});
    SizeContainer container;
    bool deleted = false;
    auto* frame = new WatchedFrame(&container, nullptr, deleted);
    // The rectangle runs from (10, 20) to (410, 320). Width is 410 - 10 = 400 and height is 320 -
    // 20 = 300, as the container and the log then show.
    ViewRect rect(10, 20, 410, 320);
    EXPECT_EQ(frame->resizeView(nullptr, &rect), kResultOk);
    EXPECT_EQ(container.calls, 1);
    EXPECT_FLOAT_EQ(container.last.horizontal, 400.f);
    EXPECT_FLOAT_EQ(container.last.vertical, 300.f);
    EXPECT_TRUE(log.Contains("Plugin ask to resize width=400 height=300"));
    // A null rectangle is refused before the container is called, so the call count stays at 1.
    EXPECT_EQ(frame->resizeView(nullptr, nullptr), kInvalidArgument);
    EXPECT_EQ(container.calls, 1);
    frame->release();
}
} // namespace
