// The demo skin's oscillator tabs and output level meter, built in-process through the skin build code, and
// the frame at rest: once the meter's level is down, no timer of the component tree runs.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <string>
#include <vector>

#include "jucevelmarolib/src/widgets/Button.h"
#include "jucevelmarolib/src/widgets/TabbedGroup.h"
#include "jucevelmarolib/src/widgets/VuMeter.h"
#include "tests/support/ContentsTestBuilder.h"
#include "tests/support/PumpUntil.h"
#include "tests/tools/skinbuild/DemoSkinTestSupport.h"

namespace
{
using Velmaro::JuceVelmaroLib::Button;
using Velmaro::JuceVelmaroLib::TabbedGroup;
using Velmaro::JuceVelmaroLib::VuMeter;

// Where the skin puts the meter in the 960 x 640 frame, and its background.
const juce::Rectangle<int> kMeterArea(906, 478, 14, 100);
const juce::Colour kMeterBackground(0xff0d0f12U);

// The names of the components under inComponent (itself included) whose timer runs.
void RunningTimers(juce::Component& inComponent, std::vector<std::string>& ioNames)
{
    if (const auto* timer = dynamic_cast<juce::Timer*>(&inComponent); timer != nullptr && timer->isTimerRunning())
        ioNames.push_back(inComponent.getName().toStdString());
    for (juce::Component* child : inComponent.getChildren())
        RunningTimers(*child, ioNames);
}

class DemoSkinTabsMeterTest : public lumbra_test::DemoSkinFixture
{
protected:
    void SetUp() override
    {
        DemoSkinFixture::SetUp();
        if (HasFatalFailure())
            return;
        mMeter = dynamic_cast<VuMeter*>(mBuild->Builder().GetComponent("LevelMeter"));
        ASSERT_NE(mMeter, nullptr);
    }

    bool Visible(const char* inName) const { return mBuild->Builder().GetComponent(inName)->isVisible(); }

    VuMeter* mMeter = nullptr;
};

// The two oscillator rows share one place under the tab bar; the first shows after the build, a click on
// the second tab shows the second row instead.
TEST_F(DemoSkinTabsMeterTest, TabsShowOneOscillatorRowAtATime)
{
    auto* group = dynamic_cast<TabbedGroup*>(mBuild->Builder().GetListener("OscTabs"));
    ASSERT_NE(group, nullptr);
    auto* first = dynamic_cast<Button*>(mBuild->Builder().GetComponent("OscTab1"));
    auto* second = dynamic_cast<Button*>(mBuild->Builder().GetComponent("OscTab2"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(mBuild->Builder().GetComponent("Osc1Row")->getBounds(),
              mBuild->Builder().GetComponent("Osc2Row")->getBounds());
    EXPECT_TRUE(first->GetToggleState());
    EXPECT_FALSE(second->GetToggleState());
    EXPECT_TRUE(Visible("Osc1Row"));
    EXPECT_FALSE(Visible("Osc2Row"));
    const juce::Image before = Paint();

    // A click: the button toggles itself, then tells its listeners.
    const juce::Time now = juce::Time::getCurrentTime();
    const juce::MouseEvent click(juce::Desktop::getInstance().getMainMouseSource(), {5.0f, 5.0f},
                                 juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, second, second, now, {5.0f, 5.0f}, now, 1, false);
    second->SetToggleState(true);
    group->onSmartComponentClicked(second, click);
    EXPECT_FALSE(first->GetToggleState());
    EXPECT_TRUE(second->GetToggleState());
    EXPECT_FALSE(Visible("Osc1Row"));
    EXPECT_TRUE(Visible("Osc2Row"));

    // The row's caption changed its text: "Osc 2" over "Osc 1".
    const juce::Image after = Paint();
    int changed = 0;
    for (int y = 144 + 28; y < 144 + 28 + 24; ++y)
        for (int x = 20; x < 20 + 120; ++x)
            changed += before.getPixelAt(x, y) != after.getPixelAt(x, y) ? 1 : 0;
    EXPECT_GT(changed, 10);
}

// The meter reads the engine's output level: at 0 dB it reveals the picture's rows from 34 down after its
// first tick, over its opaque background; back at silence it falls to nothing and its timer stops.
TEST_F(DemoSkinTabsMeterTest, LevelMeterShowsTheOutputLevel)
{
    auto* builder = dynamic_cast<lumbra_test::ContentsTestBuilder*>(&mBuild->Builder());
    ASSERT_NE(builder, nullptr);
    const std::uint32_t level = builder->FindId("OutputLevel", true);
    ASSERT_NE(level, lumbra_test::ContentsTestBuilder::kUnknownId);
    ASSERT_EQ(mMeter->getBoundsInParent(), kMeterArea);
    EXPECT_TRUE(mMeter->isOpaque());
    const juce::Image picture = juce::ImageFileFormat::loadFrom(
        juce::File(juce::String::fromUTF8((mResources / "bitmap/meter/level.png").c_str())));
    ASSERT_EQ(picture.getBounds(), juce::Rectangle<int>(0, 0, 14, 100));

    mMeter->GetParamId(level)->SetValue(1.0f, true);
    EXPECT_TRUE(mMeter->isTimerRunning());
    mMeter->timerCallback();
    const juce::Image loud = Paint();
    for (const int row : {0, 33, 34, 50, 99})
    {
        SCOPED_TRACE(row);
        const juce::Colour shown = loud.getPixelAt(kMeterArea.getX() + 7, kMeterArea.getY() + row);
        const juce::Colour lit = picture.getPixelAt(7, row);
        if (row < 34 || lit.getAlpha() == 0)
            EXPECT_EQ(shown, kMeterBackground);
        else
            EXPECT_EQ(shown, lit.withAlpha(1.0f));
    }

    mMeter->GetParamId(level)->SetValue(0.0f, true);
    for (int tick = 0; tick < 20 && mMeter->isTimerRunning(); ++tick)
        mMeter->timerCallback();
    EXPECT_FALSE(mMeter->isTimerRunning());
    const juce::Image quiet = Paint();
    for (int row = 0; row < kMeterArea.getHeight(); ++row)
        EXPECT_EQ(quiet.getPixelAt(kMeterArea.getX() + 7, kMeterArea.getY() + row), kMeterBackground) << row;
}

// Through the real message loop: after the build no component of the frame runs a timer; a burst of output
// wakes the meter, which ticks until its level is down and then sleeps again.
TEST_F(DemoSkinTabsMeterTest, NoTimerRunsOnceTheFrameIsAtRest)
{
    std::vector<std::string> running;
    RunningTimers(mBuild->Root(), running);
    EXPECT_EQ(running, std::vector<std::string>{});

    auto* builder = dynamic_cast<lumbra_test::ContentsTestBuilder*>(&mBuild->Builder());
    ASSERT_NE(builder, nullptr);
    const std::uint32_t level = builder->FindId("OutputLevel", true);
    mMeter->GetParamId(level)->SetValue(0.5f, true);
    EXPECT_TRUE(lumbra_test::PumpUntil([&] { return mMeter->GetLevel() > 0.0f; }));
    mMeter->GetParamId(level)->SetValue(0.0f, true);
    EXPECT_TRUE(lumbra_test::PumpUntil([&] { return !mMeter->isTimerRunning(); }));
    EXPECT_EQ(mMeter->GetLevel(), 0.0f);
    RunningTimers(mBuild->Root(), running);
    EXPECT_EQ(running, std::vector<std::string>{});
}
} // namespace
