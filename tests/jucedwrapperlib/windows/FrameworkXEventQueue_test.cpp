// The framework's run loop and events that its X connection has read already: a call that waits for a reply
// takes in the events sent before it, and the connection's descriptor then no longer signals them. A window
// manager's close that arrived that way is handled without anything more from the server, also where a host's
// run loop calls the framework (a plug-in's editor).
#include <gtest/gtest.h>

#include <ostream>

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "jucedwrapperlib/src/RunLoopBridge.h"
#include "jucedwrapperlib/src/X11Window.h"
#include "platform/vst3/RunLoop.h"
#include "tests/support/WaitUntil.h"

// Last: the X headers define short macro names.
#include <X11/Xlib.h>

namespace
{
struct ClosableWindow : juce::Component
{
    bool mCloseAsked = false;
    void userTriedToCloseWindow() override { mCloseAsked = true; }
};

// The window given a peer (never shown) with a title bar and a close button; its X window in `outId`.
void PutOnTheDesktop(ClosableWindow& ioWindow, ::Window& outId)
{
    ioWindow.setBounds(0, 0, 200, 100);
    ioWindow.addToDesktop(juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasCloseButton);
    auto* const peer = ioWindow.getPeer();
    ASSERT_NE(peer, nullptr);
    outId = static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()));
}

// A window manager's close, sent from a connection of its own; processed by the server once this returns.
bool SendClose(::Window inWindow)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = inWindow;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, inWindow, False, NoEventMask, &event) != 0;
    XSync(display, False);
    XCloseDisplay(display);
    return sent;
}

// A call of the framework that waits for the server's reply (a pointer query), as paints and syncs do.
void RoundTrip()
{
    [[maybe_unused]] const juce::Point<int> pointer = juce::Desktop::getMousePosition();
}

struct QueueCase
{
    const char* mName;
    bool mInsideAMessage; // in a message the loop runs, not between two of its passes
};

void PrintTo(const QueueCase& inCase, std::ostream* outStream)
{
    *outStream << inCase.mName;
}

class FrameworkXEventQueueTest : public ::testing::TestWithParam<QueueCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI mJuce;
};

TEST_P(FrameworkXEventQueueTest, ACloseReadInByAReplyIsHandledWithoutMoreTraffic)
{
    // Never shown: nothing is painted and the server sends nothing of its own after the close.
    ClosableWindow window;
    ::Window id = 0;
    ASSERT_NO_FATAL_FAILURE(PutOnTheDesktop(window, id));
    const auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil(10); };
    // What the new window posted has run, and a round trip took in the events its requests made: the server
    // has nothing more to send.
    bool settled = false;
    juce::MessageManager::callAsync([&settled] { settled = true; });
    ASSERT_TRUE(lumbra_test::WaitUntil([&settled] { return settled; }, lumbra_test::kHangBound, pump));
    RoundTrip();

    // The close arrives while a call waits for its reply, so it is read in with the reply.
    const auto closeDuringARoundTrip = [id] {
        const bool sent = SendClose(id);
        RoundTrip();
        return sent;
    };
    if (GetParam().mInsideAMessage)
    {
        bool ran = false;
        bool sent = false;
        juce::MessageManager::callAsync([&] {
            sent = closeDuringARoundTrip();
            ran = true;
        });
        ASSERT_TRUE(lumbra_test::WaitUntil([&ran] { return ran; }, lumbra_test::kHangBound, pump));
        ASSERT_TRUE(sent);
    }
    else
    {
        ASSERT_TRUE(closeDuringARoundTrip());
    }
    // The close waits in the connection's queue alone; the bound only ends a hang.
    EXPECT_TRUE(lumbra_test::WaitUntil([&window] { return window.mCloseAsked; }, lumbra_test::kHangBound, pump));
    window.removeFromDesktop();
}

// A host's run loop calls the framework for a descriptor only when it is readable: a close read in with a reply
// during a message is handled after that message.
TEST(HostRunLoopXEventQueueTest, ACloseReadInByAReplyDuringAMessageIsHandledAfterIt)
{
    juce::ScopedJuceInitialiser_GUI juceGui;
    ClosableWindow window;
    ::Window id = 0;
    ASSERT_NO_FATAL_FAILURE(PutOnTheDesktop(window, id));
    Velmaro::JucedWrapperLib::X11Window::WatchWindows();
    const Steinberg::IPtr<Velmaro::Platform::RunLoop> loop = Steinberg::owned(new Velmaro::Platform::RunLoop);
    Velmaro::JucedWrapperLib::RunLoopBridge::Acquire(loop);
    const auto pump = [&loop] { loop->Pump(10); };

    bool settled = false;
    juce::MessageManager::callAsync([&settled] { settled = true; });
    ASSERT_TRUE(lumbra_test::WaitUntil([&settled] { return settled; }, lumbra_test::kHangBound, pump));
    bool ran = false;
    bool sent = false;
    juce::MessageManager::callAsync([&] {
        sent = SendClose(id);
        RoundTrip();
        ran = true;
    });
    ASSERT_TRUE(lumbra_test::WaitUntil([&ran] { return ran; }, lumbra_test::kHangBound, pump));
    ASSERT_TRUE(sent);
    // The bound only ends a hang.
    EXPECT_TRUE(lumbra_test::WaitUntil([&window] { return window.mCloseAsked; }, lumbra_test::kHangBound, pump));
    window.removeFromDesktop();
    Velmaro::JucedWrapperLib::RunLoopBridge::Release(loop);
}

INSTANTIATE_TEST_SUITE_P(EitherMoment, FrameworkXEventQueueTest,
                         ::testing::Values(QueueCase{"BetweenPasses", false}, QueueCase{"InsideAMessage", true}),
                         [](const ::testing::TestParamInfo<QueueCase>& inInfo) { return inInfo.param.mName; });
}
