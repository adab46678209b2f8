// The editor view inside a host's X11 window: attached into one window and then another, its widgets
// refreshed each time, taken off the window on removed, driven by the host's run loop alone, and left alone
// once the host destroyed its window.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include "jucedwrapperlib/src/JucedViewComponent.h"
#include "jucedwrapperlib/src/RunLoopBridge.h"
#include "log/Resources.h"
#include "tests/jucedwrapperlib/EditorViewTestSupport.h"
#include "tests/jucedwrapperlib/windows/HostRunLoopTestSupport.h"
#include "wrapperlib/src/Params/IParamListener.h"

using EditorViewTest::EditorViewFixture;
using HostRunLoopTest::CountingRunLoop;
using HostRunLoopTest::PumpHostUntil;
using HostRunLoopTest::TestFrame;
using Velmaro::JucedWrapperLib::JucedBaseView;
namespace Bridge = Velmaro::JucedWrapperLib::RunLoopBridge;

namespace
{
constexpr std::uint32_t kVolume = 14;
constexpr std::uint32_t kCutoff = 8;

// Hears one parameter: the tokens it was told with.
class ViewWindowListener : public Velmaro::WrapperLib::IParamListener
{
public:
    void OnParamChanged(std::uint32_t /*id*/, const Velmaro::WrapperLib::ParamValue& /*value*/,
                        std::int32_t token) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mTokens.push_back(token);
    }
    std::vector<std::int32_t> Tokens()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mTokens;
    }

private:
    std::mutex mMutex;
    std::vector<std::int32_t> mTokens;
};

struct ViewWindowTimer : juce::Timer
{
    std::atomic<int> mFired{0};
    void timerCallback() override { ++mFired; }
};

class BaseViewWindowTest : public EditorViewFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through tests/support/xvfb_window.sh";
        EditorViewFixture::SetUp();
        mDisplay = XOpenDisplay(nullptr);
        ASSERT_NE(mDisplay, nullptr);
    }
    void TearDown() override
    {
        EditorViewFixture::TearDown();
        for (const Window window : mWindows)
            XDestroyWindow(mDisplay, window);
        XCloseDisplay(mDisplay);
    }

    // A host's editor window, mapped.
    Window HostWindow()
    {
        const Window window =
            XCreateSimpleWindow(mDisplay, DefaultRootWindow(mDisplay), 0, 0, 600, 400, 0, 0, 0x000000);
        XMapWindow(mDisplay, window);
        XSync(mDisplay, False);
        mWindows.push_back(window);
        return window;
    }

    // The X window the view's own window sits in; 0 when it has none.
    Window ParentOfView(JucedBaseView& inView)
    {
        juce::ComponentPeer* peer = inView.getPeer();
        if (peer == nullptr)
            return 0;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        const auto own = static_cast<Window>(reinterpret_cast<std::uintptr_t>(peer->getNativeHandle()));
        if (XQueryTree(mDisplay, own, &root, &parent, &children, &count) == 0)
            return 0;
        if (children != nullptr)
            XFree(children);
        return parent;
    }

    static void* AsParent(Window inWindow) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(inWindow)); }

    Display* mDisplay = nullptr;
    std::vector<Window> mWindows;
    Steinberg::IPtr<CountingRunLoop> mLoop = Steinberg::owned(new CountingRunLoop());
};
}

TEST_F(BaseViewWindowTest, AttachesIntoOneWindowAndThenAnotherAndLeavesOnRemoved)
{
    Start(WriteSkin("small_gui.xml", EditorViewTest::SmallSkin()));
    ViewWindowListener listener;
    mController->RegisterListener(kVolume, &listener);
    JucedBaseView* view = Open();
    ASSERT_NE(view, nullptr);
    TestFrame frame(mLoop);
    EXPECT_EQ(view->setFrame(&frame), Steinberg::kResultTrue);
    EXPECT_TRUE(mLoop->LiveFds().empty());

    const Window first = HostWindow();
    ASSERT_EQ(view->attached(AsParent(first), "X11EmbedWindowID"), Steinberg::kResultOk);
    EXPECT_TRUE(view->isOnDesktop());
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(ParentOfView(*view), first);
    // Every widget takes the controller's present state (token 2).
    EXPECT_EQ(listener.Tokens(), std::vector<std::int32_t>{2});
    // The framework's descriptors, the X connection among them, each once with the frame's run loop.
    EXPECT_EQ(Bridge::GetUserCount(mLoop), 1);
    EXPECT_EQ(Bridge::GetRegisteredFds(mLoop).size(), Bridge::GetFrameworkFds().size());
    EXPECT_GE(mLoop->LiveFds().size(), 2u);

    // A second attach, without removed: taken off the first window first, refreshed again.
    const Window second = HostWindow();
    ASSERT_EQ(view->attached(AsParent(second), "X11EmbedWindowID"), Steinberg::kResultOk);
    EXPECT_EQ(ParentOfView(*view), second);
    EXPECT_EQ(listener.Tokens(), (std::vector<std::int32_t>{2, 2}));
    EXPECT_EQ(Bridge::GetUserCount(mLoop), 1);
    for (const auto& [fd, count] : mLoop->mRegistrations)
        EXPECT_EQ(count, 1) << fd;

    // The host's loop alone runs the framework's timers while the editor is open.
    ViewWindowTimer timer;
    timer.startTimer(5);
    EXPECT_TRUE(PumpHostUntil(*mLoop, [&] { return timer.mFired >= 3; }));
    timer.stopTimer();

    EXPECT_EQ(view->removed(), Steinberg::kResultOk);
    EXPECT_FALSE(view->isOnDesktop());
    EXPECT_TRUE(mLoop->LiveFds().empty());
    EXPECT_TRUE(mLog->Contains("JucedBaseView::removed()"));

    // Open again in a new window after removed.
    const Window third = HostWindow();
    ASSERT_EQ(view->attached(AsParent(third), "X11EmbedWindowID"), Steinberg::kResultOk);
    EXPECT_EQ(ParentOfView(*view), third);
    EXPECT_EQ(Bridge::GetUserCount(mLoop), 1);
    EXPECT_EQ(view->removed(), Steinberg::kResultOk);
    view->setFrame(nullptr);
    mController->UnregisterListener(kVolume, &listener);
}

TEST_F(BaseViewWindowTest, TwoEditorsOnOneRunLoopRegisterEachDescriptorOnce)
{
    Start(WriteSkin("small_gui.xml", EditorViewTest::SmallSkin()));
    JucedBaseView* firstView = Open();
    ASSERT_NE(firstView, nullptr);
    Steinberg::IPlugView* firstHandle = mPlugView;
    mPlugView = nullptr;
    JucedBaseView* secondView = Open();
    ASSERT_NE(secondView, nullptr);
    TestFrame frame(mLoop);
    firstView->setFrame(&frame);
    secondView->setFrame(&frame);
    ASSERT_EQ(firstView->attached(AsParent(HostWindow()), "X11EmbedWindowID"), Steinberg::kResultOk);
    ASSERT_EQ(secondView->attached(AsParent(HostWindow()), "X11EmbedWindowID"), Steinberg::kResultOk);
    EXPECT_EQ(Bridge::GetUserCount(mLoop), 2);
    for (const auto& [fd, count] : mLoop->mRegistrations)
        EXPECT_EQ(count, 1) << fd;

    // Destroyed without removed: its share goes with it, the other editor keeps the registration.
    firstHandle->release();
    EXPECT_EQ(Bridge::GetUserCount(mLoop), 1);
    EXPECT_FALSE(mLoop->LiveFds().empty());
    secondView->removed();
    EXPECT_TRUE(mLoop->LiveFds().empty());
}

TEST_F(BaseViewWindowTest, AFrameWithoutRunLoopIsAnErrorAndAFailedSkinShowsNothing)
{
    Start(sFolder->Path() + "/resources/missing_gui.xml");
    JucedBaseView* view = Open();
    ASSERT_NE(view, nullptr);
    TestFrame frame(nullptr);
    view->setFrame(&frame);
    EXPECT_TRUE(mLog->Contains("the host's frame has no run loop"));
    ASSERT_EQ(view->attached(AsParent(HostWindow()), "X11EmbedWindowID"), Steinberg::kResultOk);
    EXPECT_TRUE(view->isOnDesktop());
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(view->GetRunLoop(), nullptr);
    EXPECT_EQ(view->removed(), Steinberg::kResultOk);

    // No frame at all.
    view->setFrame(nullptr);
    EXPECT_FALSE(mLog->Contains("attached without a frame"));
    ASSERT_EQ(view->attached(AsParent(HostWindow()), "X11EmbedWindowID"), Steinberg::kResultOk);
    EXPECT_TRUE(mLog->Contains("attached without a frame"));
    EXPECT_EQ(view->removed(), Steinberg::kResultOk);
}

TEST_F(BaseViewWindowTest, AttachedOnAnotherThreadMakesItTheMessageThread)
{
    Start(WriteSkin("small_gui.xml", EditorViewTest::SmallSkin()));
    JucedBaseView* view = Open();
    ASSERT_NE(view, nullptr);
    TestFrame frame(mLoop);
    view->setFrame(&frame);
    const Window parent = HostWindow();
    Steinberg::tresult attached = Steinberg::kResultFalse;
    bool messageThread = false;
    std::thread host([&] {
        attached = view->attached(AsParent(parent), "X11EmbedWindowID");
        messageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        view->removed();
    });
    host.join();
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    EXPECT_EQ(attached, Steinberg::kResultOk);
    EXPECT_TRUE(messageThread);
    EXPECT_FALSE(view->isOnDesktop());
}

TEST_F(BaseViewWindowTest, TheDemoSkinBuildsStrictlyAndShowsInTheHostWindow)
{
    // The skin's fonts are found through the product's folders and its sub-files beside the contents file, as
    // in the bundle.
    const std::string resources = Velmaro::Resources::GetInstance()->GetUserDataFolder() + "resources";
    std::filesystem::create_directories(resources);
    std::filesystem::copy(std::string(lumbra_test::EnvPath("LUMBRA_BINARY_DIR")) + "/demo/skin/resources", resources,
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(lumbra_test::DemoResource("lumbra_vst3.xml"), resources + "/lumbra_vst3.xml");
    Start(resources + "/lumbra_vst3_gui.xml", resources + "/lumbra_vst3.xml");
    JucedBaseView* view = Open();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->IsGuiLoaded());
    Steinberg::ViewRect size;
    ASSERT_EQ(view->getSize(&size), Steinberg::kResultOk);
    EXPECT_EQ(size.getWidth(), 960);
    EXPECT_EQ(size.getHeight(), 640);

    TestFrame frame(mLoop);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(AsParent(HostWindow()), "X11EmbedWindowID"), Steinberg::kResultOk);
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(view->GetRootComponent()->isVisible());
    // The window's first exposure is painted from the host's loop.
    EXPECT_TRUE(PumpHostUntil(*mLoop, [&] { return view->getPeer() != nullptr && view->isShowing(); }));
    EXPECT_EQ(view->removed(), Steinberg::kResultOk);
    view->setFrame(nullptr);
}

namespace
{
int gXErrors = 0;

int CountXError(Display* /*inDisplay*/, XErrorEvent* /*inError*/)
{
    ++gXErrors;
    return 0;
}

// What the editor logs for each request of its own that the server refused on a window that is gone...
constexpr const char* kRefused = "on the editor's window";
// ...and for each refused on a GC or pixmap made for such a window.
constexpr const char* kIgnored = "that is gone: ignored";

// A host that destroys its window while the editor is still in it (the editor's window dies with it) and goes
// on: repaints asked from another thread, a resize, the run loop, removed(). The editor learns that its window
// is gone from the destruction event (or, for a request already on its way, from the error that names it),
// sends nothing more on it and leaves the desktop; no X error reaches the host's handler. The editor's
// connection is asynchronous, as it is in a host: a request made before the destruction may reach the server
// after it.
struct ParentGoneCase
{
    const char* mName;
    bool mResizedFirst;     // onSize before the editor could see the event: one request reaches the dead window
    bool mRemovedAtOnce;    // removed() straight after the destruction, without a turn of the run loop
    bool mParamsFromThread; // the knob's parameter set from another thread before and after removed()
    // The new window's first paint still unsent in the editor's connection: the GC it made for the window is
    // created only after the window's destruction, so it never exists, and freeing it fails.
    bool mPaintUnsent = false;
};

void PrintTo(const ParentGoneCase& inCase, std::ostream* outStream)
{
    *outStream << inCase.mName;
}

class ParentGoneTest : public BaseViewWindowTest, public testing::WithParamInterface<ParentGoneCase>
{
protected:
    void TearDown() override
    {
        if (mPreviousHandler != nullptr)
            XSetErrorHandler(mPreviousHandler);
        BaseViewWindowTest::TearDown();
    }

    // The knob's parameter moved by a host thread; its widget asks for a repaint through the message queue.
    void SetCutoffFromThread(double inValue)
    {
        if (GetParam().mParamsFromThread)
            std::thread([&] { mController->setParamNormalized(kCutoff, inValue); }).join();
    }

    XErrorHandler mPreviousHandler = nullptr;
};

std::string KnobSkin()
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rootnode><components x=\"0\" y=\"0\" w=\"500\" h=\"250\">\n"
           "  <knob title=\"Cutoff\" param=\"FilterCutoff\" x=\"20\" y=\"30\" w=\"60\" h=\"60\"/>\n"
           "</components></rootnode>\n";
}
}

TEST_P(ParentGoneTest, NothingMoreGoesToTheDeadWindow)
{
    const ParentGoneCase& c = GetParam();
    Start(WriteSkin("knob_gui.xml", KnobSkin()));
    JucedBaseView* view = Open();
    ASSERT_NE(view, nullptr);
    TestFrame frame(mLoop);
    view->setFrame(&frame);
    const Window parent = HostWindow();
    ASSERT_EQ(view->attached(AsParent(parent), "X11EmbedWindowID"), Steinberg::kResultOk);
    if (c.mPaintUnsent)
    {
        juce::ComponentPeer* peer = view->getPeer();
        ASSERT_NE(peer, nullptr);
        view->repaint();
        peer->performAnyPendingRepaintsNow();
    }
    else
    {
        ASSERT_TRUE(PumpHostUntil(*mLoop, [&] { return view->getPeer() != nullptr && view->isShowing(); }));
    }

    gXErrors = 0;
    mPreviousHandler = XSetErrorHandler(&CountXError);
    XDestroyWindow(mDisplay, parent);
    // The server sends the destruction's events out before it answers the next request: after the second
    // round trip they wait on the editor's connection too.
    XSync(mDisplay, False);
    XSync(mDisplay, False);
    mWindows.clear();

    SetCutoffFromThread(0.2);
    if (c.mResizedFirst)
    {
        Steinberg::ViewRect smaller(0, 0, 320, 200);
        view->onSize(&smaller);
    }
    if (!c.mRemovedAtOnce)
    {
        EXPECT_TRUE(PumpHostUntil(*mLoop, [&] { return !view->isOnDesktop(); }));
    }
    const size_t refused = mLog->Count(kRefused);
    if (!c.mPaintUnsent)
    {
        EXPECT_EQ(refused > 0, c.mResizedFirst) << refused;
    }

    SetCutoffFromThread(0.8);
    EXPECT_EQ(view->removed(), Steinberg::kResultOk);
    EXPECT_FALSE(view->isOnDesktop());
    SetCutoffFromThread(0.3);
    view->setFrame(nullptr);
    Close();
    if (c.mPaintUnsent)
    {
        EXPECT_GT(mLog->Count(kIgnored), 0u) << "the GC's free reached the server before the window went";
    }
    else
    {
        EXPECT_EQ(mLog->Count(kRefused), refused);
    }
    EXPECT_EQ(gXErrors, 0);
}

INSTANTIATE_TEST_SUITE_P(HostsThatDestroyTheirWindowFirst, ParentGoneTest,
                         testing::Values(ParentGoneCase{"Pumped", false, false, false},
                                         ParentGoneCase{"PumpedWithParams", false, false, true},
                                         ParentGoneCase{"ResizedFirst", true, false, false},
                                         ParentGoneCase{"ResizedFirstWithParams", true, false, true},
                                         ParentGoneCase{"RemovedAtOnce", false, true, false},
                                         ParentGoneCase{"RemovedAtOnceWithParams", false, true, true},
                                         ParentGoneCase{"PaintUnsent", false, false, false, true},
                                         ParentGoneCase{"PaintUnsentRemovedAtOnce", false, true, false, true}),
                         [](const testing::TestParamInfo<ParentGoneCase>& inInfo) {
                             return std::string(inInfo.param.mName);
                         });
