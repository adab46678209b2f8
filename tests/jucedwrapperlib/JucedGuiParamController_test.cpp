/*
 * Tests of the controller that binds one editor widget to one parameter of a real edit controller.
 * An edit goes from a widget to the host and to the other widgets bound to the same parameter.
 * Changes made on another thread reach widgets only through posted messages, which run when the
 * message loop does. MIDI-learn mode shows each parameter's assignment as a label and a tint. The
 * fixture's RecordingParamManager records the view hooks, the handler records what reaches the
 * host, and PumpPosted drains the queue before any check that depends on posted work.
 */
#include "jucedwrapperlib/src/JucedGuiParamController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "jucevelmarolib/src/widgets/ButtonControlled.h"
#include "tests/jucedwrapperlib/EditorBindingTestSupport.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"
#include "wrapperlib/src/VST3/Midi/IMidiAssignmentManager.h"

using Velmaro::JucedWrapperLib::JucedGuiParamController;
using Velmaro::JucedWrapperLib::JucedMessage;

namespace
{
using namespace EditorBindingTest;

class ParamControllerTest : public EditorBindingFixture
{
protected:
    // Throws if the widget's binding for inId is missing or is not the editor's controller type,
    // so a wrong binding fails the test as an exception instead of dereferencing null.
    static JucedGuiParamController& Of(IViewControlled& inWidget, std::uint32_t inId)
    {
        auto* controller = dynamic_cast<JucedGuiParamController*>(inWidget.FindController(inId));
        if (controller == nullptr)
            throw std::runtime_error("not bound to the editor's controller");
        return *controller;
    }

    // Blending rounds a little differently in the renderer.
    static bool Near(juce::Colour inActual, juce::Colour inExpected)
    {
        // The tolerance is 2 out of 255 on each channel, alpha included.
        auto close = [](int inA, int inB) { return std::abs(inA - inB) <= 2; };
        return close(inActual.getAlpha(), inExpected.getAlpha()) && close(inActual.getRed(), inExpected.getRed()) &&
               close(inActual.getGreen(), inExpected.getGreen()) && close(inActual.getBlue(), inExpected.getBlue());
    }
};

TEST_F(ParamControllerTest, AnEditReachesTheHostAndEveryOtherWidgetButNotItsOwn)
{
    auto a = Widget({kCutoff});
    auto b = Widget({kCutoff});
    // With notify false, the editing widget gets no UpdateView, the other widget on the same id
    // gets one, and the handler sees exactly one perform edit carrying 0.25.
    Of(*a, kCutoff).SetValue(0.25f, false);
    EXPECT_TRUE(a->mViews.empty());
    EXPECT_EQ(b->mViews, std::vector<std::uint32_t>{kCutoff});
    EXPECT_FLOAT_EQ(static_cast<float>(Controller().getParamNormalized(kCutoff)), 0.25f);
    const std::vector<lumbra_test::HostEdit> edits = Handler().Edits();
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].mKind, "perform");
    EXPECT_EQ(edits[0].mId, kCutoff);
    EXPECT_NEAR(edits[0].mValue, 0.25, 1e-6);

    // Notifying: the view's hook, then the widget itself, at once.
    Of(*a, kCutoff).SetValue(0.5f, true);
    // A has a single entry because the first, silent call added none.
    EXPECT_EQ(a->mViews, std::vector<std::uint32_t>{kCutoff});
    EXPECT_EQ(mManager->mHooks, std::vector<std::string>{"value 8"});
}

TEST_F(ParamControllerTest, AChangeOnAnotherThreadTouchesNoWidgetBeforeTheLoopRuns)
{
    auto widget = Widget({kDecay});
    SetInternal(Ids::kParamIdMidiAssign, 1.0f);
    ASSERT_TRUE(Of(*widget, kDecay).IsMidiAssignMode());
    widget->mViews.clear();

    // This thread changes the value, assigns controller 74 on channel index 0 and turns learn off.
    // None of it may touch the widget until PumpPosted, so right after join the widget still shows
    // learn mode and the old empty label.
    std::thread host([this] {
        Controller().setParamNormalized(kDecay, 0.75);
        Controller().SetMIDICCAssigned(static_cast<int32_t>(kDecay), 74, 0);
        SetInternal(Ids::kParamIdMidiAssign, 0.0f);
    });
    host.join();
    JucedGuiParamController& controller = Of(*widget, kDecay);
    EXPECT_TRUE(widget->mViews.empty());
    EXPECT_TRUE(controller.IsMidiAssignMode());
    EXPECT_EQ(controller.GetMidiCCLabel().GetText(), "");
    EXPECT_TRUE(controller.GetMidiCCLabel().isVisible());

    PumpPosted();
    EXPECT_EQ(widget->mViews, std::vector<std::uint32_t>{kDecay});
    EXPECT_FALSE(controller.IsMidiAssignMode());
    EXPECT_FALSE(controller.GetMidiCCLabel().isVisible());
    // The label is the controller number, then the channel in brackets counted from one: channel
    // index 0 reads "[1]".
    EXPECT_EQ(controller.GetMidiCCLabel().GetText(), "74[1]");
}

TEST_F(ParamControllerTest, MidiAssignModeShowsTheAssignmentAndTintsTheWidget)
{
    auto widget = Widget({kDecay});
    JucedGuiParamController& controller = Of(*widget, kDecay);
    const juce::Colour white = juce::Colours::white;
    // (20, 20) is the middle of the 40 x 40 widget. Without learn mode paint leaves it plain
    // white.
    EXPECT_PRED2(Near, widget->PixelAt(20, 20), white);

    SetInternal(Ids::kParamIdMidiAssign, 1.0f);
    EXPECT_TRUE(controller.GetMidiCCLabel().isVisible());
    // In learn mode paint lays a half-alpha colour over the white. An unassigned parameter gets
    // one colour and an assigned one gets another.
    const juce::Colour unassigned = white.overlaidWith(juce::Colour(0xFF8A2BE2u).withAlpha(0.5f));
    EXPECT_PRED2(Near, widget->PixelAt(20, 20), unassigned);

    ASSERT_TRUE(Controller().SetMIDICCAssigned(static_cast<int32_t>(kDecay), 74, 0));
    PumpPosted();
    EXPECT_EQ(controller.GetMidiCCLabel().GetText(), "74[1]");
    EXPECT_EQ(controller.GetMidiCC(), 74);
    const juce::Colour assigned = white.overlaidWith(juce::Colour(0xFFFF0000u).withAlpha(0.5f));
    EXPECT_PRED2(Near, widget->PixelAt(20, 20), assigned);

    // Selected for learning: a black frame under the tint.
    Controller().SetLastSelectedParameterId(kDecay, false, widget.get());
    EXPECT_TRUE(controller.IsSelectedForMidiLearn());
    // (1, 20) lies on the left edge, inside the frame, so it reads as black under the assigned
    // tint. The middle keeps the plain assigned colour.
    EXPECT_PRED2(Near, widget->PixelAt(1, 20),
                 (juce::Colours::black.overlaidWith(juce::Colour(0xFFFF0000u).withAlpha(0.5f))));
    EXPECT_PRED2(Near, widget->PixelAt(20, 20), assigned);

    // Controller -1 on channel -1 removes the assignment, and the label and tint go back to the
    // unassigned state.
    ASSERT_TRUE(Controller().SetMIDICCAssigned(static_cast<int32_t>(kDecay), -1, -1));
    PumpPosted();
    EXPECT_EQ(controller.GetMidiCCLabel().GetText(), "");
    EXPECT_PRED2(Near, widget->PixelAt(20, 20), unassigned);

    // Off: no label, no tint; the text stays for the next time.
    ASSERT_TRUE(Controller().SetMIDICCAssigned(static_cast<int32_t>(kDecay), 7, 0));
    PumpPosted();
    // SetInternal runs on this thread, so learn mode turns off and the label and tint go without a
    // pump.
    SetInternal(Ids::kParamIdMidiAssign, 0.0f);
    EXPECT_FALSE(controller.GetMidiCCLabel().isVisible());
    EXPECT_EQ(controller.GetMidiCCLabel().GetText(), "7[1]");
    EXPECT_PRED2(Near, widget->PixelAt(20, 20), white);
}

TEST_F(ParamControllerTest, TheAssignmentIsReadAtConstructionAndAgainWhenAllMayHaveChanged)
{
    // The factory configuration puts the cutoff on controller 74 of the first channel.
    auto widget = Widget({kCutoff});
    JucedGuiParamController& controller = Of(*widget, kCutoff);
    EXPECT_EQ(controller.GetMidiCCLabel().GetText(), "74[1]");
    EXPECT_EQ(controller.GetMidiCC(), 74);

    // The configuration changes without naming the parameter, then -1 says that anything may have changed.
    ASSERT_TRUE(Controller().EnableAssignment(false, 74, 0));
    ASSERT_TRUE(Controller().SetMIDICCAssigned(static_cast<int32_t>(kDecay), 20, 2));
    PumpPosted();
    EXPECT_EQ(controller.GetMidiCCLabel().GetText(), "74[1]");
    SetInternal(Ids::kParamIdMidiAssignmentChanged, -1.0f);
    PumpPosted();
    EXPECT_EQ(controller.GetMidiCCLabel().GetText(), "");
    EXPECT_EQ(controller.GetMidiCC(), -1);
    // A new widget reads its assignment when built: kDecay on controller 20, channel index 2,
    // reads "20[3]".
    auto decay = Widget({kDecay});
    EXPECT_EQ(Of(*decay, kDecay).GetMidiCCLabel().GetText(), "20[3]");
}

TEST_F(ParamControllerTest, AParameterThatIsNotMidiAssignableNeverShowsLearnState)
{
    ASSERT_TRUE(Controller().SetMIDICCAssigned(static_cast<int32_t>(kCutoff), 74, 0));
    auto widget = Widget({kPitchBend});
    JucedGuiParamController& controller = Of(*widget, kPitchBend);
    // Learn mode is on and a full re-read is requested, yet the pitch bend's label stays hidden
    // and empty and paint adds no tint.
    SetInternal(Ids::kParamIdMidiAssign, 1.0f);
    SetInternal(Ids::kParamIdMidiAssignmentChanged, -1.0f);
    PumpPosted();
    EXPECT_FALSE(controller.GetMidiCCLabel().isVisible());
    EXPECT_EQ(controller.GetMidiCCLabel().GetText(), "");
    EXPECT_PRED2(Near, widget->PixelAt(20, 20), juce::Colours::white);
}

TEST_F(ParamControllerTest, AClickSelectsForLearningOnlyInMidiAssignMode)
{
    auto widget = Widget({kCutoff});
    JucedGuiParamController& controller = Of(*widget, kCutoff);
    // The internal parameter holds the id selected for learning, or -1 when none is selected.
    auto selected = [this] {
        ParamValue value;
        Controller().GetParamValue(Ids::kParamIdCurrentParamIdSelectedForMidiCCAssignment, value);
        return value.GetFloat();
    };
    // Outside learn mode the call refuses and leaves the selection at -1.
    EXPECT_FALSE(controller.SelectForMidiLearn(false));
    EXPECT_FLOAT_EQ(selected(), -1.0f);
    EXPECT_FALSE(controller.IsSelectedForMidiLearn());

    SetInternal(Ids::kParamIdMidiAssign, 1.0f);
    EXPECT_TRUE(controller.SelectForMidiLearn(false));
    EXPECT_FLOAT_EQ(selected(), static_cast<float>(kCutoff));
    EXPECT_TRUE(controller.IsSelectedForMidiLearn());

    // A popup-menu click removes the assignment.
    ASSERT_TRUE(Controller().SetMIDICCAssigned(static_cast<int32_t>(kCutoff), 74, 0));
    // The popup form still returns true, and afterwards FindAssignment reports -1 for the cutoff.
    EXPECT_TRUE(controller.SelectForMidiLearn(true));
    int32_t cc = 0;
    int32_t channel = 0;
    EXPECT_EQ(Controller().FindAssignment(static_cast<int32_t>(kCutoff), cc, channel), -1);
}

// Learn's own switch is a control of an internal parameter: in learn mode its press is not taken by learn, so
// a second click turns learn off again; a knob's press is still taken.
TEST_F(ParamControllerTest, TheLearnSwitchTurnsLearnOffWhileAKnobsPressIsTaken)
{
    juce::Image image(juce::Image::ARGB, 20, 20, true);
    using Velmaro::JuceVelmaroLib::Button;
    Velmaro::JuceVelmaroLib::ButtonControlled learnSwitch(
        "Learn", Button::ImageRecord{{}, image}, Button::ImageRecord{}, Button::ImageRecord{{}, image},
        Button::ImageRecord{}, true, mBuilder.get(), Ids::kParamIdMidiAssign);
    // Alpha hit testing is off, so the press at (5, 5) lands whatever the image's pixels are. Each
    // click is a mouse down, a mouse up, then a pump of posted work.
    learnSwitch.setBounds(0, 0, 20, 20);
    learnSwitch.SetAlphaHitTest(false);
    auto click = [&learnSwitch] {
        learnSwitch.mouseDown(lumbra_test::MouseAt(learnSwitch, 5, 5));
        learnSwitch.mouseUp(lumbra_test::MouseAt(learnSwitch, 5, 5));
        PumpPosted();
    };
    auto knob = Widget({kDecay});
    Velmaro::WrapperLib::IMidiAssignmentManager& midi = *Controller().GetMidiAssignmentManager();

    click();
    ASSERT_TRUE(midi.IsMidiAssignModeOn());
    EXPECT_TRUE(learnSwitch.GetToggleState());
    // The switch's own controller refuses learn; the knob's takes the press and selects its parameter.
    EXPECT_FALSE(Of(learnSwitch, Ids::kParamIdMidiAssign).SelectForMidiLearn(false));
    EXPECT_FALSE(Of(learnSwitch, Ids::kParamIdMidiAssign).SelectForMidiLearn(true));
    EXPECT_TRUE(Of(*knob, kDecay).SelectForMidiLearn(false));
    EXPECT_TRUE(Of(*knob, kDecay).IsSelectedForMidiLearn());

    // The second click turns learn off and the third turns it on again: the switch's own press was
    // never taken by learn.
    click();
    EXPECT_FALSE(midi.IsMidiAssignModeOn());
    EXPECT_FALSE(learnSwitch.GetToggleState());
    click();
    EXPECT_TRUE(midi.IsMidiAssignModeOn());
}

TEST_F(ParamControllerTest, GesturesReachTheHostOnlyForHostVisibleParametersButAlwaysTheView)
{
    auto visible = Widget({kCutoff});
    auto internal = Widget({Ids::kParamIdPluginEnabled});
    // All four gestures return true. The host handler sees only kCutoff's begin and end, while the
    // view hooks also record the internal id by its number.
    EXPECT_TRUE(Of(*visible, kCutoff).BeginEdit());
    EXPECT_TRUE(Of(*visible, kCutoff).EndEdit());
    EXPECT_TRUE(Of(*internal, Ids::kParamIdPluginEnabled).BeginEdit());
    EXPECT_TRUE(Of(*internal, Ids::kParamIdPluginEnabled).EndEdit());

    std::vector<std::string> host;
    for (const lumbra_test::HostEdit& edit : Handler().Edits())
        host.push_back(edit.mKind + " " + std::to_string(edit.mId));
    EXPECT_EQ(host, (std::vector<std::string>{"begin 8", "end 8"}));
    EXPECT_EQ(mManager->mHooks, (std::vector<std::string>{"begin 8", "end 8", "begin 2147483648", "end 2147483648"}));
}

TEST_F(ParamControllerTest, ValueTexts)
{
    auto wave = Widget({kWave});
    auto cutoff = Widget({kCutoff});
    auto bend = Widget({kPitchBend});
    struct Case
    {
        BoundWidget* mWidget;
        std::uint32_t mId;
        float mValue;
        std::string mText;
    };
    // A list picks item (int)(count * value), the last one at 1.0. Other parameters: the binding's text and the
    // unit after a space (also when the unit is empty); this binding has no text of its own, so the mapping's.
    const Case cases[] = {
        {wave.get(), kWave, 1.0f, "Triangle"},    {wave.get(), kWave, 0.34f, "Saw"},
        {wave.get(), kWave, 0.0f, "Sine"},        {cutoff.get(), kCutoff, 0.0f, "20.0 Hz"},
        {bend.get(), kPitchBend, 0.5f, "0.500 "},
    };
    for (const Case& c : cases)
    {
        // The value is set on the controller and the text is read back through the widget's own
        // binding.
        Controller().setParamNormalized(c.mId, c.mValue);
        EXPECT_EQ(Of(*c.mWidget, c.mId).GetValueText(), c.mText) << c.mId << " at " << c.mValue;
    }
}

TEST_F(ParamControllerTest, AMidiControllerOnTheCurrentParameterMovesEveryActiveOne)
{
    auto widget = Widget({kCutoff, kResonance});
    // After SwitchParam(0) and SetControllerForIndex(1, 1), a value that arrives with the
    // MIDI-controller token on kCutoff is also written to kResonance.
    widget->SwitchParam(0);
    widget->SetControllerForIndex(1, 1);
    ParamValue value;
    value.SetFloat(0.125f);
    Controller().SendValueToHost(Velmaro::WrapperLib::kTokenMidiController, kCutoff, value, false);
    EXPECT_FLOAT_EQ(static_cast<float>(Controller().getParamNormalized(kResonance)), 0.125f);

    // Not from a MIDI controller: only the parameter itself.
    value.SetFloat(0.5f);
    Controller().SendValueToHost(Velmaro::WrapperLib::kTokenHost, kCutoff, value, false);
    EXPECT_FLOAT_EQ(static_cast<float>(Controller().getParamNormalized(kResonance)), 0.125f);

    // From another thread the binding is read only once the message thread runs.
    std::thread host([this] {
        ParamValue moved;
        moved.SetFloat(0.75f);
        Controller().SendValueToHost(Velmaro::WrapperLib::kTokenMidiController, kCutoff, moved, false);
    });
    // After join, resonance still holds 0.125. The 0.75 arrives only when PumpPosted runs the
    // posted work.
    host.join();
    EXPECT_FLOAT_EQ(static_cast<float>(Controller().getParamNormalized(kResonance)), 0.125f);
    PumpPosted();
    EXPECT_FLOAT_EQ(static_cast<float>(Controller().getParamNormalized(kResonance)), 0.75f);
}

TEST_F(ParamControllerTest, OtherMessagesAreIgnoredAndUnknownTypesLogged)
{
    lumbra_test::LogCapture log({"gui"});
    auto widget = Widget({kCutoff});
    JucedGuiParamController& controller = Of(*widget, kCutoff);
    // Type 7 is outside JucedMessage's types and is logged. A juce::Message of any other class is
    // ignored and causes no UpdateView.
    controller.handleMessage(JucedMessage(7));
    EXPECT_TRUE(log.Contains("case not found 7 on JucedMessage::Type enum"));
    struct Other : juce::Message
    {
    };
    controller.handleMessage(Other());
    EXPECT_TRUE(widget->mViews.empty());
}

// Widgets come and go on the message thread while the host changes their parameter on another one.
TEST_F(ParamControllerTest, AWidgetMayGoWhileAnotherThreadChangesItsParameter)
{
    std::atomic<bool> done{false};
    // This thread runs 2000 rounds: it sets the cutoff to (i % 100) / 100, announces a cutoff
    // assignment change and moves resonance with the MIDI token.
    std::thread host([this, &done] {
        for (int i = 0; i < 2000; ++i)
        {
            Controller().setParamNormalized(kCutoff, (i % 100) / 100.0);
            SetInternal(Ids::kParamIdMidiAssignmentChanged, static_cast<float>(kCutoff));
            ParamValue moved;
            moved.SetFloat(0.5f);
            Controller().SendValueToHost(Velmaro::WrapperLib::kTokenMidiController, kResonance, moved, false);
        }
        done = true;
    });
    int widgets = 0;
    // Meanwhile widgets bound to both ids are built and destroyed, each living through one
    // millisecond of dispatch loop. At least 50 are made, even if the host thread finishes first.
    while (!done.load() || widgets < 50)
    {
        auto widget = Widget({kCutoff, kResonance});
        widget->SwitchParam(widgets % 2);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        ++widgets;
    }
    host.join();
    PumpPosted();
    auto last = Widget({kCutoff});
    // The last round is i = 1999, so (1999 % 100) / 100 gives 0.99. The factory assignment of
    // controller 74 on channel index 0 is still shown.
    EXPECT_FLOAT_EQ(Of(*last, kCutoff).GetValue(), 0.99f);
    EXPECT_EQ(Of(*last, kCutoff).GetMidiCCLabel().GetText(), "74[1]");
}
} // namespace
