// A knob in a real (virtual) window: moving it, by a drag or by a parameter change, paints the knob's
// bounds again and nothing else; its siblings are not painted and the editor behind paints only inside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucevelmarolib/src/widgets/Slider.h"
#include "tests/jucevelmarolib/widgets/SliderTestSupport.h"
#include "tests/support/PumpUntil.h"

using Velmaro::JuceVelmaroLib::Slider;

namespace
{
constexpr std::uint32_t kParam = 1;
constexpr std::uint32_t kOtherParam = 2;

// Remembers the area of every paint it gets, in its own coordinates.
struct Paints
{
    std::vector<juce::Rectangle<int>> mAreas;
    void Record(juce::Graphics& ioGraphics) { mAreas.push_back(ioGraphics.getClipBounds()); }
};

class Editor : public juce::Component
{
public:
    void paint(juce::Graphics& ioGraphics) override
    {
        mPaints.Record(ioGraphics);
        ioGraphics.fillAll(juce::Colours::darkgrey);
    }
    Paints mPaints;
};

class Panel : public juce::Component
{
public:
    void paint(juce::Graphics& ioGraphics) override
    {
        mPaints.Record(ioGraphics);
        ioGraphics.fillAll(juce::Colours::navy);
    }
    Paints mPaints;
};

class PaintedKnob : public Slider
{
public:
    using Slider::Slider;
    void paint(juce::Graphics& ioGraphics) override
    {
        mPaints.Record(ioGraphics);
        Slider::paint(ioGraphics);
    }
    Paints mPaints;
};

juce::Image Strip()
{
    juce::Image strip(juce::Image::ARGB, 40, 40 * 16, true);
    for (int frame = 0; frame < 16; ++frame)
        strip.clear({0, frame * 40, 40, 40},
                    juce::Colour::fromHSV(static_cast<float>(frame) / 16.0f, 1.0f, 1.0f, 1.0f));
    return strip;
}

class KnobRepaintTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through tests/support/xvfb_window.sh";
        mEditor.setBounds(0, 0, 300, 200);
        mKnob.setBounds(100, 60, 40, 40);
        mOtherKnob.setBounds(160, 60, 40, 40);
        mPanel.setBounds(20, 120, 260, 60);
        mEditor.addAndMakeVisible(mKnob);
        mEditor.addAndMakeVisible(mOtherKnob);
        mEditor.addAndMakeVisible(mPanel);
        mEditor.addToDesktop(0);
        mEditor.setVisible(true);
        ASSERT_TRUE(PumpUntil([&] {
            return !mEditor.mPaints.mAreas.empty() && !mKnob.mPaints.mAreas.empty() &&
                   !mOtherKnob.mPaints.mAreas.empty() && !mPanel.mPaints.mAreas.empty();
        }));
    }

    void TearDown() override { mEditor.removeFromDesktop(); }

    // Runs the message loop until the condition holds; false only after a hang.
    static bool PumpUntil(const std::function<bool()>& inCondition) { return lumbra_test::PumpUntil(inCondition); }

    // Forgets every paint so far, once everything posted to the message loop (a repaint among it) was handled.
    void Settle()
    {
        ASSERT_TRUE(lumbra_test::PumpPosted());
        ASSERT_NE(mEditor.getPeer(), nullptr);
        mEditor.getPeer()->performAnyPendingRepaintsNow();
        for (Paints* paints : {&mEditor.mPaints, &mKnob.mPaints, &mOtherKnob.mPaints, &mPanel.mPaints})
            paints->mAreas.clear();
    }

    // Moves the knob (from where inPrepare put it) and checks that only the knob's area was painted. The server
    // exposes a new window more than once, and a busy one may do so long after it was mapped: that paints the
    // whole editor, and such a round proves nothing either way, so it is run again until a round has none. A
    // knob that repaints everything paints only part of the editor nowhere and fails the first clean round.
    void ExpectOnlyTheKnobPaintedAfter(const std::function<void()>& inPrepare, const std::function<void()>& inMove)
    {
        bool exposed = true;
        const bool clean = lumbra_test::WaitUntil([&] {
            inPrepare();
            Settle();
            inMove();
            if (!PumpUntil([&] { return !mKnob.mPaints.mAreas.empty(); }))
                return true; // reported below
            mEditor.getPeer()->performAnyPendingRepaintsNow();
            exposed = std::any_of(mEditor.mPaints.mAreas.begin(), mEditor.mPaints.mAreas.end(),
                                  [&](const auto& inArea) { return inArea == mEditor.getLocalBounds(); });
            return !exposed;
        });
        ASSERT_FALSE(mKnob.mPaints.mAreas.empty()) << "the knob was not painted";
        ASSERT_TRUE(clean) << "every round was exposed again";
        EXPECT_TRUE(mOtherKnob.mPaints.mAreas.empty());
        EXPECT_TRUE(mPanel.mPaints.mAreas.empty());
        for (const juce::Rectangle<int>& area : mEditor.mPaints.mAreas)
            EXPECT_TRUE(mKnob.getBounds().contains(area)) << area.toString();
        for (const juce::Rectangle<int>& area : mKnob.mPaints.mAreas)
            EXPECT_TRUE(mKnob.getLocalBounds().contains(area)) << area.toString();
    }

    juce::ScopedJuceInitialiser_GUI mGui;
    lumbra_test::SliderControllerGenerator mGenerator{{}};
    Editor mEditor;
    PaintedKnob mKnob{"knob", Strip(), 16, &mGenerator, kParam, Slider::kRotaryKnob, false};
    PaintedKnob mOtherKnob{"other", Strip(), 16, &mGenerator, kOtherParam, Slider::kRotaryKnob, false};
    Panel mPanel;
};

TEST_F(KnobRepaintTest, ADragPaintsOnlyTheKnob)
{
    const int left = juce::ModifierKeys::leftButtonModifier;
    const juce::Point<float> down(20.0f, 20.0f);
    float start = 0.0f;
    // Each round drags up from the same low value.
    ExpectOnlyTheKnobPaintedAfter(
        [&] { mKnob.SetValue(kParam, 0.2, true); },
        [&] {
            start = mGenerator.Parameter(kParam).mValue;
            mKnob.mouseDown(lumbra_test::SliderMouse(mKnob, down.x, down.y, left, down));
            mKnob.mouseDrag(lumbra_test::SliderMouse(mKnob, down.x, down.y - 30.0f, left, down));
            mKnob.mouseUp(lumbra_test::SliderMouse(mKnob, down.x, down.y - 30.0f, left, down));
        });
    EXPECT_GT(mGenerator.Parameter(kParam).mValue, start);
}

TEST_F(KnobRepaintTest, AParameterChangePaintsOnlyTheKnob)
{
    // A new frame each round: from a quarter to three quarters.
    ExpectOnlyTheKnobPaintedAfter([&] { mKnob.SetValue(kParam, 0.25, true); },
                                  [&] { mKnob.SetValue(kParam, 0.75, true); });
}
} // namespace
