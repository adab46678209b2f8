// The module's editor object through dlopen, over the test modules' views (headless: a made-up window id, which
// the test views only record): a size query before the view container, open, close and reopen, the GUI timer,
// and an instance without a plug-in.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/Tessel/aax/module/TesselSandbox.h"
#include "tests/support/WaitUntil.h"

namespace AaxTest
{
namespace
{
constexpr uintptr_t kWindow = 0x5a5a5a;

class EditorTest : public HostedModuleTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LoadModule(Place::kVelmaroX86));
        instance = std::make_unique<AaxInstance>(*module);
        ASSERT_TRUE(instance->IsValid()) << instance->Error();
    }
    void TearDown() override
    {
        instance.reset();
        HostedModuleTest::TearDown();
    }

    // The editor calls the plug-in saw, in order.
    std::vector<std::string> EditorCalls() const
    {
        std::vector<std::string> calls;
        if (Kind() == "vst")
        {
            for (const auto& line : knobs.vst2.Lines())
                if (line.call == "effEditOpen")
                    calls.push_back("open " + line.Value("window"));
                else if (line.call == "effEditClose")
                    calls.push_back("close");
            return calls;
        }
        for (const auto& line : knobs.vst3.Lines())
            if (line.call == "View::attached")
                calls.push_back("open 0x" + line.Value("parent"));
            else if (line.call == "View::removed")
                calls.push_back("close");
        return calls;
    }
    float ExpectedWidth() const { return Kind() == "vst" ? 400.f : static_cast<float>(FakeVst3::kDefaultViewWidth); }
    float ExpectedHeight() const { return Kind() == "vst" ? 300.f : static_cast<float>(FakeVst3::kDefaultViewHeight); }

    std::unique_ptr<AaxInstance> instance;
};

TEST_P(EditorTest, OpensClosesAndReopensThePlugInsEditor)
{
    AaxEditor editor(*module, *instance, nullptr, kWindow);
    ASSERT_TRUE(editor.IsValid()) << editor.Error();

    // Before the container: the point stays as given.
    Velmaro::Aax::Point size;
    size.horizontal = 123.f;
    size.vertical = 45.f;
    EXPECT_EQ(editor.GetViewSize(size), 0);
    EXPECT_EQ(size.horizontal, 123.f);
    EXPECT_EQ(size.vertical, 45.f);

    knobs.vst2.Clear();
    knobs.vst3.Clear();
    ASSERT_EQ(editor.Open(), 0);
    EXPECT_EQ(editor.GetViewSize(size), 0);
    EXPECT_EQ(size.horizontal, ExpectedWidth());
    EXPECT_EQ(size.vertical, ExpectedHeight());
    ASSERT_EQ(editor.Close(), 0);
    ASSERT_EQ(editor.Open(), 0);
    ASSERT_EQ(editor.Close(), 0);
    EXPECT_EQ(EditorCalls(), (std::vector<std::string>{"open 0x5a5a5a", "close", "open 0x5a5a5a", "close"}));
}

TEST_P(EditorTest, TheGuiTimerDrivesTheEditor)
{
    if (Kind() != "vst3")
        GTEST_SKIP() << "the VST3 test view counts its timer";
    AaxEditor editor(*module, *instance, nullptr, kWindow);
    ASSERT_EQ(editor.Open(), 0);
    // The view's timer runs on the run loop the GUI timer pumps: wait for its first tick.
    EXPECT_TRUE(lumbra_test::WaitUntil([&] { return knobs.vst3.ViewTimerTicks() > 0; }, lumbra_test::kHangBound,
                                       [&] { editor.RunTimer(10, 5); }));
    ASSERT_EQ(editor.Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, EditorTest, ::testing::Values("vst3", "vst"));

// An instance without a plug-in: an empty view whose every call only answers.
TEST(EditorWithoutPlugInTest, EveryCallAnswers)
{
    FakeKnobs knobs;
    TesselSandbox sandbox("vst3");
    AaxModule module(sandbox.ModulePath());
    AaxInstance instance(module);
    ASSERT_TRUE(instance.IsValid()) << instance.Error();
    ASSERT_EQ(instance.ParameterIDs(), ExpectedIDs(0));
    AaxEditor editor(module, instance, nullptr, kWindow);
    ASSERT_TRUE(editor.IsValid()) << editor.Error();
    ASSERT_EQ(editor.Open(), 0);
    Velmaro::Aax::Point size;
    size.horizontal = 7.f;
    EXPECT_EQ(editor.GetViewSize(size), 0);
    EXPECT_EQ(size.horizontal, 7.f);
    editor.RunTimer(1, 1);
    EXPECT_EQ(editor.Close(), 0);
    EXPECT_TRUE(knobs.vst3.Calls("View::attached").empty());
}
} // namespace
} // namespace AaxTest
