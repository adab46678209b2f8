// Animations of skin components: fades on show and hide, image sequences on button states, the visibility
// veto, the action's errors, and a timer that runs only while an animation plays.
#include "jucevelmarolib/src/DeclarativeUI/Animation.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/jucevelmarolib/LookTestSupport.h"
#include "tests/support/PumpUntil.h"

using namespace Velmaro::JuceVelmaroLib::DeclarativeUI;
using lumbra_test::XmlText;
using Velmaro::JuceVelmaroLib::Button;

using lumbra_test::ExceptionText;

namespace
{
// Emits a skin name, as a skin change does.
struct SkinEmitter : Signals
{
    SignalString mSignal;
    SkinEmitter() { RegisterSignal("Skin", kSignalString, &mSignal); }
};

// Frame k of a sequence is k pixels wide and has its own colour.
juce::Colour FrameColour(int inFrame)
{
    // The red channel is 40 times the frame, so frames 1 to 4 give red 40, 80, 120 and 160, all
    // within 8 bits. The painted pixel therefore tells which frame is shown.
    return juce::Colour(static_cast<juce::uint8>(40 * inFrame), 0, 0);
}

// Each test gets a fresh 8 by 8 plain target and an 8 by 8 button. The plain target is named
// "panel", the component every animation element names, and the on and off types need a button.
class AnimationTest : public lumbra_test::LookTest
{
protected:
    void SetUp() override
    {
        LookTest::SetUp();
        mTarget = std::make_unique<SmartComponent>("panel");
        mTarget->setSize(8, 8);
        // The button has four empty images and its last flag set. It is the target for the on and
        // off types, which are refused on a plain SmartComponent.
        mButton = std::make_unique<Button>("btn", juce::Image(), juce::Image(), juce::Image(), juce::Image(), true);
        mButton->setSize(8, 8);
    }

    void TearDown() override
    {
        // The components are destroyed before the base tear-down. Animations made in a test body
        // are locals, so they are already gone by then.
        mButton.reset();
        mTarget.reset();
        LookTest::TearDown();
    }

    // Builds one element titled "fade" for component "panel" with the given extra attributes, and
    // takes ownership of what Create returns. Create throws on bad attributes, as
    // CreateRefusesBadActions checks.
    std::unique_ptr<Animation> Make(const std::string& inAttributes, SmartComponent* inTarget)
    {
        XmlText xml("<animation title=\"fade\" component=\"panel\" " + inAttributes + "/>");
        return std::unique_ptr<Animation>(Animation::Create(xml.Root(), "fade", inTarget, mContext));
    }

    // The opacity after each tick until the animation ends; the visibility just before the end tick too.
    static std::vector<float> Run(Animation& ioAnimation, SmartComponent& inTarget, bool* outVisibleBeforeEnd = nullptr)
    {
        std::vector<float> opacities;
        // A current step of -1 marks a stopped animation. The guard caps the loop at 100 ticks, so
        // an animation that never ends fails the test instead of hanging it.
        for (int guard = 0; guard < 100 && ioAnimation.GetCurrentStep() >= 0; ++guard)
        {
            // Once the step has reached the step count, the next tick is the end tick. That tick
            // settles visibility instead of setting a new opacity, so its opacity is not recorded.
            const bool last = ioAnimation.GetCurrentStep() >= ioAnimation.GetSteps();
            // Visibility is sampled just before the end tick, because a hide animation keeps the
            // target shown until that tick.
            if (last && outVisibleBeforeEnd != nullptr)
                *outVisibleBeforeEnd = inTarget.isVisible();
            ioAnimation.timerCallback();
            if (!last)
                opacities.push_back(inTarget.getAlpha());
        }
        return opacities;
    }

    // Returns evenly spaced values from inFirst to inLast, both included. For example, 1 to 0 over
    // 4 steps gives 1, 0.667, 0.333, 0. inSteps must be at least 2: with 1 the divisor is zero,
    // which is why the single-step case lists its value by hand.
    static std::vector<float> Ramp(float inFirst, float inLast, int inSteps)
    {
        std::vector<float> ramp;
        ramp.reserve(static_cast<std::size_t>(inSteps));
        for (int s = 0; s < inSteps; ++s)
            ramp.push_back(inFirst + (inLast - inFirst) * static_cast<float>(s) / static_cast<float>(inSteps - 1));
        return ramp;
    }

    static void ExpectNear(const std::vector<float>& inActual, const std::vector<float>& inExpected)
    {
        // The assert ends the helper on a size mismatch, so the loop never indexes past the
        // shorter vector.
        ASSERT_EQ(inActual.size(), inExpected.size());
        for (std::size_t i = 0; i < inActual.size(); ++i)
            EXPECT_NEAR(inActual[i], inExpected[i], 0.005f) << "tick " << i; // opacity is kept in 8 bits
    }

    // The context handed to every Create call; the tests leave it at its defaults.
    UIBuilderContext mContext;
    std::unique_ptr<SmartComponent> mTarget;
    std::unique_ptr<Button> mButton;
};

TEST_F(AnimationTest, ShowingFadesTheTargetInOneStepPerTick)
{
    // 500 ms over 10 steps gives the 50 ms interval checked after the first tick.
    auto animation = Make(R"(time-ms="500" nb-step="10" type="show" alpha-fading="1")", mTarget.get());
    mTarget->setVisible(false); // the first notification is only recorded
    EXPECT_FALSE(animation->isTimerRunning());

    mTarget->setVisible(true);
    EXPECT_TRUE(mTarget->isVisible()); // at once, the fade runs over it
    EXPECT_TRUE(animation->isTimerRunning());
    // The first tick is due after 1 ms, so the fade starts at once. From the first callback on,
    // the interval is time-ms / nb-step, here 500 / 10 = 50.
    EXPECT_EQ(animation->getTimerInterval(), 1);
    animation->timerCallback();
    EXPECT_EQ(animation->getTimerInterval(), 50);

    // The first tick's opacity is read here because Run starts from the second tick. Together they
    // make ten values, rising from 0 to 1.
    std::vector<float> opacities{mTarget->getAlpha()};
    const std::vector<float> rest = Run(*animation, *mTarget);
    opacities.insert(opacities.end(), rest.begin(), rest.end());
    ExpectNear(opacities, Ramp(0.0f, 1.0f, 10));
    EXPECT_TRUE(mTarget->isVisible());
    EXPECT_EQ(animation->GetCurrentStep(), -1);
    EXPECT_FALSE(animation->isTimerRunning());
    // Exactly one matching line is expected in the captured log for the whole fade.
    EXPECT_EQ(mLog->Count("I'm visible 1 :panel for animation fade"), 1u);
}

TEST_F(AnimationTest, HidingWaitsForTheEndOfTheAnimation)
{
    struct Case
    {
        const char* attributes;
        std::vector<float> opacities;
    };
    const Case cases[] = {
        {R"(time-ms="90" nb-step="4" type="hide" alpha-fading="")", Ramp(1.0f, 0.0f, 4)},
        // Without fading the opacity stays: only the hiding is delayed by the steps.
        {R"(time-ms="90" nb-step="3" type="hide")", {1.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        // Alpha is reset and the target is shown through juce::Component directly, bypassing
        // SmartComponent's setVisible. No animation hears this, so every case starts from the same
        // shown, opaque target.
        mTarget->setAlpha(1.0f);
        mTarget->juce::Component::setVisible(true);
        auto animation = Make(c.attributes, mTarget.get());
        mTarget->setVisible(true); // recorded
        // The hide is held back: the target stays shown while the steps play, and the end tick
        // hides it.
        mTarget->setVisible(false);
        EXPECT_TRUE(mTarget->isVisible()) << c.attributes;
        bool visibleBeforeEnd = false;
        ExpectNear(Run(*animation, *mTarget, &visibleBeforeEnd), c.opacities);
        EXPECT_TRUE(visibleBeforeEnd) << c.attributes;
        EXPECT_FALSE(mTarget->isVisible()) << c.attributes;
        EXPECT_FALSE(animation->isTimerRunning());
    }
}

TEST_F(AnimationTest, OpacityOverridesAndASingleStep)
{
    struct Case
    {
        const char* attributes;
        std::vector<float> opacities;
    };
    const Case cases[] = {
        {R"(nb-step="4" alpha-begin="0.2" alpha-end="0.8")", Ramp(0.2f, 0.8f, 4)},
        {R"(nb-step="3" alpha-begin="1" alpha-end="0")", Ramp(1.0f, 0.0f, 3)},
        // Falling ranges run from 1 - begin + end down to 1 - begin.
        {R"(nb-step="5" alpha-begin="0.9" alpha-end="0.5")", Ramp(0.5f, 0.1f, 5)},
        {R"(nb-step="3" alpha-fading="1" alpha-end="0.5")", Ramp(0.0f, 0.5f, 3)},
        // One step shows the final opacity.
        {R"(nb-step="1" alpha-fading="1")", {1.0f}},
    };
    for (const Case& c : cases)
    {
        // Each case starts hidden through the base setter. The following setVisible(false) is then
        // the first notification, which is only recorded, and the show after it plays.
        mTarget->juce::Component::setVisible(false);
        mTarget->setAlpha(1.0f);
        auto animation = Make(std::string(R"(time-ms="10" type="show" )") + c.attributes, mTarget.get());
        mTarget->setVisible(false);
        mTarget->setVisible(true);
        SCOPED_TRACE(c.attributes);
        ExpectNear(Run(*animation, *mTarget), c.opacities);
    }
}

TEST_F(AnimationTest, ImageSequencesPlayOnTheButtonStateInEitherOrder)
{
    // Frame k is written as a k by 1 image. The widths of the loaded images therefore show that
    // img-path "knob/frame_" loads one file per step, in the order reverse asks for.
    for (int k = 1; k <= 4; ++k)
        lumbra_test::WritePng(Resource("knob/frame_" + std::to_string(k) + ".png"), k, 1, FrameColour(k));
    struct Case
    {
        const char* attributes;
        bool startsOn; // the state that plays it
        std::vector<int> frames;
    };
    const Case cases[] = {
        {R"(type="on" img-path="knob/frame_")", true, {1, 2, 3, 4}},
        {R"(type="on" img-path="knob/frame_" reverse="1")", true, {4, 3, 2, 1}},
        {R"(type="off" img-path="knob/frame_" reverse="0")", false, {1, 2, 3, 4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        // nb-step 4 matches the four frame files.
        auto animation = Make(std::string(R"(time-ms="40" nb-step="4" )") + c.attributes, mButton.get());
        std::vector<int> widths;
        for (const juce::Image& image : animation->GetImages())
            widths.push_back(image.getWidth());
        EXPECT_EQ(widths, c.frames);

        // The first state change, into the opposite state, must not start the animation. Only the
        // change into the case's state plays it.
        mButton->SetToggleState(!c.startsOn);
        EXPECT_FALSE(animation->isTimerRunning());
        mButton->SetToggleState(c.startsOn);
        ASSERT_TRUE(animation->isTimerRunning());
        for (int frame : c.frames)
        {
            animation->timerCallback();
            // While the animation plays, the button holds an offscreen image with the current
            // frame, which painting scales over the whole 8 by 8 area.
            ASSERT_TRUE(mButton->HasOffscreenImage());
            // The frame is scaled over the whole target.
            const juce::Image shown =
                lumbra_test::Paint(8, 8, [&](juce::Graphics& g) { mButton->paintEntireComponent(g, true); });
            // Pixel (4, 4) lies inside the scaled frame for every width from 1 to 4, so its colour
            // names the frame being shown.
            EXPECT_EQ(shown.getPixelAt(4, 4), FrameColour(frame));
        }
        // The tick after the last frame ends the animation. It drops the offscreen image and stops
        // the timer.
        animation->timerCallback();
        EXPECT_FALSE(mButton->HasOffscreenImage());
        EXPECT_FALSE(animation->isTimerRunning());
    }

    // Missing files give null frames; the skin name is substituted, and a skin change reloads them.
    lumbra_test::WritePng(Resource("blue/f1.png"), 2, 2, FrameColour(1));
    // "__SKIN__" in img-path is replaced by the skin name. With no skin set, no file is found, yet
    // one null image per step is still kept.
    auto skinned = Make(R"(time-ms="40" nb-step="2" type="on" img-path="__SKIN__/f")", mButton.get());
    ASSERT_EQ(skinned->GetImages().size(), 2u);
    EXPECT_FALSE(skinned->GetImages()[0].isValid());
    SkinEmitter emitter;
    // The connection passes each emitted skin name to the animation's ReloadSkin. After "blue",
    // only blue/f1.png exists, so only the first frame becomes valid.
    ASSERT_TRUE(SignalConnector(emitter, *skinned).Connect("Skin", "ReloadSkin"));
    emitter.mSignal("blue");
    ASSERT_EQ(skinned->GetImages().size(), 2u);
    EXPECT_TRUE(skinned->GetImages()[0].isValid());
    EXPECT_FALSE(skinned->GetImages()[1].isValid());
}

TEST_F(AnimationTest, TheVisibilityVeto)
{
    auto animation = Make(R"(time-ms="10" nb-step="2" type="on")", mButton.get());
    // First notification: recorded and allowed; the same state again: refused.
    EXPECT_TRUE(animation->onSmartComponentVisibilityChange(mButton.get(), false));
    EXPECT_FALSE(animation->onSmartComponentVisibilityChange(mButton.get(), false));
    // Shown at once with full opacity, without playing.
    mButton->setAlpha(0.3f);
    mButton->setVisible(true);
    EXPECT_TRUE(mButton->isVisible());
    EXPECT_EQ(mButton->getAlpha(), 1.0f);
    EXPECT_FALSE(animation->isTimerRunning());
    // Other types than "hide" let the hiding happen.
    mButton->setVisible(false);
    EXPECT_FALSE(mButton->isVisible());

    // Without a notification, the end of an animation keeps the target as it was.
    mButton->juce::Component::setVisible(true);
    auto fresh = Make(R"(time-ms="10" nb-step="2" type="on")", mButton.get());
    mButton->SetToggleState(false);
    mButton->SetToggleState(true);
    Run(*fresh, *mButton);
    EXPECT_TRUE(mButton->isVisible());
}

TEST_F(AnimationTest, CreateRefusesBadActions)
{
    // Only the type errors are compared up to the line in this source location. The other cases
    // check only the start of their text.
    const std::string where = "(Velmaro::JuceVelmaroLib::DeclarativeUI::Animation::Create::Line ";
    struct Case
    {
        const char* attributes;
        bool button;
        std::string error; // the start of the text
    };
    const Case cases[] = {
        {R"(nb-step="2" type="show")", false, "Attribute (time-ms) required not defined("},
        {R"(time-ms="2" type="show")", false, "Attribute (nb-step) required not defined("},
        {R"(time-ms="2" nb-step="2")", false, "Attribute (type) required not defined("},
        {R"(time-ms="2" nb-step="2" type="blink")", true,
         "Type not known for animation fade. Enabled are show or hide" + where + "203)"},
        {R"(time-ms="2" nb-step="2" type="on")", false,
         "panel should be a button to have access to type on or off" + where + "200)"},
        {R"(time-ms="2" nb-step="2" type="off")", false,
         "panel should be a button to have access to type on or off" + where + "200)"},
        {R"(time-ms="2" nb-step="2" type="show" reverse="yes")", false,
         "Invalid argument for attribute reverse in node fade: required 0 or 1("},
        {R"(time-ms="2" nb-step="10001" type="show")", false, "Animation fade has 10001 steps, at most 10000"},
    };
    for (const Case& c : cases)
    {
        // The unknown-type case uses the button. The on and off cases use the plain target, to get
        // the error that asks for a button.
        SmartComponent* target = c.button ? mButton.get() : mTarget.get();
        const std::string error = ExceptionText([&] { Make(c.attributes, target); });
        // rfind(text, 0) == 0 holds only when the error starts with the expected text.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.attributes << ": " << error;
        // A refused animation leaves no listener behind.
        EXPECT_TRUE(target->GetListeners().empty()) << c.attributes;
    }
    // Numbers are read as far as they go.
    auto animation =
        Make(R"(time-ms="250ms" nb-step=" 5 steps" type="hide" alpha-begin="0.75x" alpha-end="abc")", mTarget.get());
    // "250ms" reads as 250, " 5 steps" as 5, "0.75x" as 0.75 and "abc" as 0. A leading space and
    // any trailing text are ignored.
    EXPECT_EQ(animation->GetTime(), 250);
    EXPECT_EQ(animation->GetSteps(), 5);
    EXPECT_EQ(animation->GetAlphaBegin(), 0.75f);
    EXPECT_EQ(animation->GetAlphaEnd(), 0.0f);
    // With no reverse attribute, the frames play forward.
    EXPECT_FALSE(animation->IsReverse());
}

TEST_F(AnimationTest, TheTimerRunsOnlyWhileTheAnimationPlays)
{
    // 8 ms over 4 steps gives 2 ms ticks, so the message loop finishes the fade quickly.
    auto animation = Make(R"(time-ms="8" nb-step="4" type="show" alpha-fading="1")", mTarget.get());
    mTarget->setVisible(false);
    mTarget->setVisible(true);
    ASSERT_TRUE(animation->isTimerRunning());
    // The message loop is pumped until the timer has stopped on its own after the end tick.
    EXPECT_TRUE(lumbra_test::PumpUntil([&] { return !animation->isTimerRunning(); }));
    EXPECT_EQ(animation->GetCurrentStep(), -1);
    EXPECT_EQ(mTarget->getAlpha(), 1.0f);

    // A new start while playing begins again at the first step.
    mTarget->setVisible(false);
    // These two ticks advance the step if anything is playing. The show that follows must put it
    // back to 0 instead of carrying on.
    animation->timerCallback();
    animation->timerCallback();
    mTarget->setVisible(true);
    EXPECT_EQ(animation->GetCurrentStep(), 0);
}

TEST_F(AnimationTest, EitherSideMayGoFirst)
{
    // The animation first: the target no longer knows it.
    auto animation = Make(R"(time-ms="8" nb-step="4" type="hide")", mTarget.get());
    // Creating the animation registers it as the target's only listener. Destroying it removes
    // that listener, so the visibility changes that follow reach nothing.
    EXPECT_EQ(mTarget->GetListeners().size(), 1u);
    animation.reset();
    EXPECT_TRUE(mTarget->GetListeners().empty());
    mTarget->setVisible(true);
    mTarget->setVisible(false);

    // The target first: the animation stops and later ticks do nothing.
    mTarget->juce::Component::setVisible(true);
    animation = Make(R"(time-ms="8" nb-step="4" type="hide")", mTarget.get());
    mTarget->setVisible(true);
    mTarget->setVisible(false);
    ASSERT_TRUE(animation->isTimerRunning());
    // Destroying the target first stops the animation's timer and clears its target. The tick
    // after that must do nothing.
    mTarget.reset();
    EXPECT_FALSE(animation->isTimerRunning());
    EXPECT_EQ(animation->GetTarget(), nullptr);
    animation->timerCallback();
    animation.reset();
}
} // namespace
