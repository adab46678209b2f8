// The editor object: the hosted editor opened into each view the host gives and closed with it, size queries
// and the timer passed on while a view is open, and nothing reached without a plug-in.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Tessel/src/aax/CWrapperGUI.h"
#include "tests/Tessel/aax/unit/TesselFakes.h"
#include "tests/Tessel/support/AaxTestHost.h"

namespace TesselTest
{
namespace
{
using ::testing::ElementsAre;

class WrapperGUITest : public TesselFixture
{
protected:
    void ClearJournal()
    {
        std::lock_guard<std::mutex> lock(world.mutex);
        world.journal.clear();
    }
    static std::string Opened(AaxTest::FakeViewContainer& container)
    {
        return "OpenEditor " + std::to_string(reinterpret_cast<uintptr_t>(static_cast<IViewContainer*>(&container)));
    }
};

TEST_F(WrapperGUITest, OpenCloseAndReopen)
{
    auto parameters = MakeInitialised();
    std::unique_ptr<EffectGUI> gui(CWrapperGUI::Create());
    ASSERT_NE(gui, nullptr);
    ASSERT_EQ(gui->Initialize(parameters.get()), kSuccess);
    ClearJournal();

    // A size query before any view leaves the point as given.
    Point size;
    size.horizontal = 11.f;
    size.vertical = 22.f;
    EXPECT_EQ(gui->GetViewSize(&size), kSuccess);
    EXPECT_EQ(size.horizontal, 11.f);
    EXPECT_EQ(size.vertical, 22.f);
    EXPECT_EQ(gui->TimerWakeup(), kSuccess);
    EXPECT_TRUE(world.Journal().empty());

    AaxTest::FakeViewContainer first(0x1234);
    AaxTest::FakeViewContainer second(0x5678);
    ASSERT_EQ(gui->SetViewContainer(&first), kSuccess);
    EXPECT_EQ(gui->GetViewSize(&size), kSuccess);
    EXPECT_EQ(size.horizontal, 640.f);
    EXPECT_EQ(size.vertical, 480.f);
    EXPECT_EQ(gui->TimerWakeup(), kSuccess);
    ASSERT_EQ(gui->SetViewContainer(nullptr), kSuccess);
    EXPECT_EQ(gui->TimerWakeup(), kSuccess);
    ASSERT_EQ(gui->SetViewContainer(&second), kSuccess);
    ASSERT_EQ(gui->Uninitialize(), kSuccess);
    EXPECT_THAT(world.Journal(),
                ElementsAre(Opened(first), "GetViewSize", "OnIdle", "CloseEditor", Opened(second), "CloseEditor"));

    gui.reset();
    EXPECT_THAT(Messages("gui", "debug"),
                ElementsAre("create gui aax callback", "CWrapperGUI::CTOR", "CWrapperGUI::CreateViewContents",
                            "CWrapperGUI::GetViewSize", "CWrapperGUI::CreateViewContainer", "CWrapperGUI::GetViewSize",
                            "CWrapperGUI::DeleteViewContainer", "CWrapperGUI::CreateViewContainer",
                            "CWrapperGUI::DeleteViewContainer", "CWrapperGUI::DTOR"));
}

TEST_F(WrapperGUITest, WithoutAPlugInTheViewStaysEmpty)
{
    // An instance whose plug-in was refused, and an effect of another kind.
    world.knobs.vendor = "Other";
    auto refused = MakeInitialised();
    EffectParameters other;
    for (EffectParameters* effect : {static_cast<EffectParameters*>(refused.get()), &other})
    {
        ClearJournal();
        CWrapperGUI gui;
        ASSERT_EQ(gui.Initialize(effect), kSuccess);
        AaxTest::FakeViewContainer container(0x42);
        ASSERT_EQ(gui.SetViewContainer(&container), kSuccess);
        Point size;
        size.horizontal = 3.f;
        EXPECT_EQ(gui.GetViewSize(&size), kSuccess);
        EXPECT_EQ(size.horizontal, 3.f);
        EXPECT_EQ(gui.TimerWakeup(), kSuccess);
        ASSERT_EQ(gui.Uninitialize(), kSuccess);
        EXPECT_TRUE(world.Journal().empty());
    }
    // No parameters object at all.
    CWrapperGUI alone;
    AaxTest::FakeViewContainer container(0x43);
    EXPECT_EQ(alone.SetViewContainer(&container), kSuccess);
    EXPECT_EQ(alone.GetViewSize(nullptr), kSuccess);
}
} // namespace
} // namespace TesselTest
