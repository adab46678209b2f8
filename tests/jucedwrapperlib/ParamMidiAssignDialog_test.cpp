// The MIDI-learn dialog over a real edit controller: what it shows for each kind of assignment, the learn
// round trip through posted messages, UNASSIGN, the relative toggle and the range sliders, and where it
// stands beside a widget with its pointer.
#include "jucedwrapperlib/src/ParamMidiAssignDialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "jucevelmarolib/src/KLookAndFeel.h"
#include "tests/jucedwrapperlib/MidiUiTestSupport.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"

namespace midiui_test
{
using Velmaro::JucedWrapperLib::ParamMidiAssignDialog;
using Velmaro::JucedWrapperLib::ParamMidiAssignDialogMessage;

namespace
{
class MidiAssignDialogTest : public MidiUiFixture
{
protected:
    void SetUp() override
    {
        MidiUiFixture::SetUp();
        mRoot.setSize(960, 640);
        mDialog = std::make_unique<ParamMidiAssignDialog>(mController.get());
        mRoot.addChildComponent(*mDialog);
    }
    void TearDown() override
    {
        mDialog.reset();
        MidiUiFixture::TearDown();
    }

    template <typename Control>
    Control& Child(const std::string& inName)
    {
        for (juce::Component* child : mDialog->getChildren())
            if (child->getName().toStdString() == inName)
                if (auto* control = dynamic_cast<Control*>(child))
                    return *control;
        throw std::runtime_error("no child " + inName);
    }
    std::string Text(const std::string& inLabel) { return Child<juce::Label>(inLabel).getText().toStdString(); }
    juce::Slider& MinSlider() { return Child<juce::Slider>("MidiAssignDialog_MinSlider"); }
    juce::Slider& MaxSlider() { return Child<juce::Slider>("MidiAssignDialog_MaxSlider"); }
    juce::ToggleButton& Toggle() { return Child<juce::ToggleButton>("MidiAssignDialog_IsRelativeToggle"); }
    juce::TextButton& Unassign() { return Child<juce::TextButton>("MidiAssignDialog_Unassign"); }

    void Open(int32_t inParamId)
    {
        mDialog->SetParamId(inParamId);
        mDialog->UpdateAssignLabel();
        mDialog->Show();
    }

    // Changes the current configuration without telling anyone.
    void EditConfig(const std::function<void(MidiAssignmentConfig&)>& inEdit)
    {
        MidiAssignmentConfig config = mController->GetCurrentMidiConfig();
        inEdit(config);
        ASSERT_TRUE(mController->SetMidiConfig(mController->GetCurrentMidiConfigName(), config));
    }

    std::string Shown() { return Text("MidiAssignDialog_Status") + " " + Text("MidiAssignDialog_Assignment"); }

    juce::Component mRoot;
    std::unique_ptr<ParamMidiAssignDialog> mDialog;
};

TEST_F(MidiAssignDialogTest, ShowsTheParameterAndWhatItIsAssignedTo)
{
    EditConfig([](MidiAssignmentConfig& config) {
        config.Assign(128, 2, kAmpSustain);
        config.Assign(129, 5, kFilterResonance + 2); // AmpDecay
        config.SetRange(74, 0, 32.0f / 127.0f, 96.0f / 127.0f);
        config.SetRelative(74, 0, true);
    });
    const juce::Colour lookText = mDialog->getLookAndFeel().findColour(juce::Label::textColourId);
    struct Case
    {
        int32_t id;
        const char* name;
        const char* status;
        const char* controller;
        double min;
        double max;
        bool relative;
    };
    const Case cases[] = {
        {kVolume, "Volume", "ASSIGNED TO:", "CC# 7, Ch 1", 0.0, 1.0, false},
        {kFilterCutoff, "FilterCutoff", "ASSIGNED TO:", "CC# 74, Ch 1", 32.0 / 127.0, 96.0 / 127.0, true},
        {kAmpSustain, "AmpSustain", "ASSIGNED TO:", "Aftertouch", 0.0, 1.0, false},
        {kFilterResonance + 2, "AmpDecay", "ASSIGNED TO:", "Pitch-bend", 0.0, 1.0, false},
        // Unassigned: sliders at 0 and 1 and the toggle on, all disabled.
        {1, "Osc1_Coarse", "UNASSIGNED", "", 0.0, 1.0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Open(c.id);
        const bool assigned = std::string(c.status) == "ASSIGNED TO:";
        EXPECT_EQ(Text("MidiAssignDialog_ParamName"), c.name);
        EXPECT_EQ(Text("MidiAssignDialog_Learning"), "Learning...");
        EXPECT_EQ(Text("MidiAssignDialog_Status"), c.status);
        EXPECT_EQ(Text("MidiAssignDialog_Assignment"), c.controller);
        // Unassigned, they are greyed.
        for (const char* label : {"MidiAssignDialog_Status", "MidiAssignDialog_Min", "MidiAssignDialog_Max"})
            EXPECT_EQ(Child<juce::Label>(label).findColour(juce::Label::textColourId) == lookText, assigned) << label;
        EXPECT_EQ(Unassign().isEnabled(), assigned);
        EXPECT_EQ(Toggle().isEnabled(), assigned);
        EXPECT_EQ(Toggle().getToggleState(), c.relative);
        EXPECT_EQ(MinSlider().isEnabled(), assigned);
        EXPECT_EQ(MaxSlider().isEnabled(), assigned);
        EXPECT_NEAR(MinSlider().getValue(), c.min, 1e-6);
        EXPECT_NEAR(MaxSlider().getValue(), c.max, 1e-6);
    }
}

namespace
{
// How far apart two colours are for the eye, from 1 (the same) to 21 (black and white), by their relative
// luminance.
double Contrast(juce::Colour inA, juce::Colour inB)
{
    const auto luminance = [](juce::Colour inColour) {
        const auto linear = [](juce::uint8 inValue) {
            const double v = inValue / 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(inColour.getRed()) + 0.7152 * linear(inColour.getGreen()) +
               0.0722 * linear(inColour.getBlue());
    };
    const double a = luminance(inA);
    const double b = luminance(inB);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}
} // namespace

// Every text of the dialog, as the skin's look draws it, in both looks: its strongest pixel against the same
// pixel drawn without the text (the dialog's fill, or a button's face) is 4.5:1 or more, greyed texts too.
TEST_F(MidiAssignDialogTest, EveryTextStandsOutFromItsFill)
{
    mRoot.setLookAndFeel(Velmaro::JuceVelmaroLib::GetSkinLookAndFeel());
    for (const int32_t id : {1, kVolume})
    {
        Open(id);
        SCOPED_TRACE(Shown());
        int measured = 0;
        for (juce::Component* child : mDialog->getChildren())
        {
            auto* label = dynamic_cast<juce::Label*>(child);
            auto* button = dynamic_cast<juce::TextButton*>(child);
            if (label == nullptr && button == nullptr)
                continue;
            const juce::String text = label != nullptr ? label->getText() : button->getButtonText();
            if (text.isEmpty() || !child->isVisible())
                continue;
            const auto setText = [&](const juce::String& inText) {
                if (label != nullptr)
                    label->setText(inText, juce::dontSendNotification);
                else
                    button->setButtonText(inText);
            };
            const juce::Image drawn = mDialog->createComponentSnapshot(mDialog->getLocalBounds());
            setText({});
            const juce::Image fill = mDialog->createComponentSnapshot(mDialog->getLocalBounds());
            setText(text);
            double strongest = 1.0;
            const juce::Rectangle<int> area = child->getBounds();
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    strongest = std::max(strongest, Contrast(drawn.getPixelAt(x, y), fill.getPixelAt(x, y)));
            EXPECT_GE(strongest, 4.5) << text << " (" << child->getName() << ")";
            ++measured;
        }
        // The title, "Learning...", the parameter's name, the status, MIN, MAX, UNASSIGN, "Is Relative" and,
        // assigned, the controller.
        EXPECT_EQ(measured, id == 1 ? 8 : 9);
    }
    mRoot.setLookAndFeel(nullptr);
    Velmaro::JuceVelmaroLib::KLookAndFeel::Kill();
}

TEST_F(MidiAssignDialogTest, LearningFollowsTheControllerThroughPostedMessages)
{
    SetInternal(Ids::kParamIdMidiAssign, 1.0f);
    Open(kAmpSustain);
    mController->SetLastSelectedParameterId(kAmpSustain, false, nullptr);
    EXPECT_EQ(Shown(), "UNASSIGNED ");

    // The controller learns on whatever thread the host calls it; the dialog changes only in the loop.
    SendControlChange(21, 2, 0.5);
    EXPECT_EQ(Shown(), "UNASSIGNED ");
    Flush();
    EXPECT_EQ(Shown(), "ASSIGNED TO: CC# 21, Ch 3");
    EXPECT_TRUE(Unassign().isEnabled());
    EXPECT_FALSE(Toggle().getToggleState());

    // Another parameter's change leaves the labels alone; -1 means any may have changed.
    EditConfig([](MidiAssignmentConfig& config) {
        config.SetAssigned(21, 2, false);
        config.Assign(22, 2, kAmpSustain);
    });
    SetInternal(Ids::kParamIdMidiAssignmentChanged, static_cast<float>(kVolume));
    Flush();
    EXPECT_EQ(Shown(), "ASSIGNED TO: CC# 21, Ch 3");
    SetInternal(Ids::kParamIdMidiAssignmentChanged, -1.0f);
    Flush();
    EXPECT_EQ(Shown(), "ASSIGNED TO: CC# 22, Ch 3");

    // Learn stays on: another controller moves the same parameter's assignment, and the hidden dialog follows.
    mDialog->Hide();
    SendControlChange(23, 0, 0.5);
    Flush();
    EXPECT_EQ(Shown(), "ASSIGNED TO: CC# 23, Ch 1");

    // A message of an unknown type is only logged.
    ConfigureLogText("gui info\n");
    mDialog->postMessage(new ParamMidiAssignDialogMessage(7));
    Flush();
    EXPECT_TRUE(WasLogged("case not found 7 on ParamMidiAssignDialogMessage::Type enum"));
}

TEST_F(MidiAssignDialogTest, LearnOffAndTheQuitButtonHideIt)
{
    SetInternal(Ids::kParamIdMidiAssign, 1.0f);
    Open(kVolume);
    SetInternal(Ids::kParamIdMidiAssign, 0.0f);
    EXPECT_TRUE(mDialog->isVisible());
    Flush();
    EXPECT_FALSE(mDialog->isVisible());

    // Switched off while hidden: nothing is posted that would hide it later.
    SetInternal(Ids::kParamIdMidiAssign, 1.0f);
    SetInternal(Ids::kParamIdMidiAssign, 0.0f);
    mDialog->Show();
    Flush();
    EXPECT_TRUE(mDialog->isVisible());

    // The quit button reports its clicks to the dialog.
    auto& quit = Child<Velmaro::JuceVelmaroLib::Button>("MidiAssignDialog_Quit");
    ASSERT_EQ(quit.GetListeners().count(mDialog.get()), 1u);
    mDialog->onSmartComponentClicked(&quit, lumbra_test::MouseAt(quit, 5, 5));
    EXPECT_FALSE(mDialog->isVisible());
    Open(kFilterCutoff);
    EXPECT_TRUE(mDialog->isVisible());
    EXPECT_EQ(Text("MidiAssignDialog_ParamName"), "FilterCutoff");
}

TEST_F(MidiAssignDialogTest, UnassignRemovesTheShownAssignmentOnly)
{
    // Several assignments of one parameter: the lowest channel, then the lowest controller, is shown.
    EditConfig([](MidiAssignmentConfig& config) {
        config.Assign(20, 0, kVolume);
        config.Assign(5, 3, kVolume);
    });
    Open(kVolume);
    EXPECT_EQ(Shown(), "ASSIGNED TO: CC# 7, Ch 1");

    mDialog->buttonClicked(&Unassign());
    EXPECT_EQ(Shown(), "ASSIGNED TO: CC# 20, Ch 1");
    const MidiAssignmentConfig config = mController->GetCurrentMidiConfig();
    EXPECT_FALSE(config.IsAssigned(7, 0));
    EXPECT_TRUE(config.IsAssigned(20, 0));
    EXPECT_TRUE(config.IsAssigned(5, 3));
    EXPECT_EQ(Internal(Ids::kParamIdMidiAssignmentChanged), static_cast<float>(kVolume));
    Flush();
    EXPECT_EQ(Shown(), "ASSIGNED TO: CC# 20, Ch 1");

    mDialog->buttonClicked(&Unassign());
    mDialog->buttonClicked(&Unassign());
    EXPECT_EQ(Shown(), "UNASSIGNED ");
    EXPECT_FALSE(Unassign().isEnabled());
}

TEST_F(MidiAssignDialogTest, TheToggleSwitchesRelativeModeOfTheAssignedEntry)
{
    Open(kVolume);
    SetInternal(Ids::kParamIdMidiAssignmentChanged, 3.0f);
    Toggle().triggerClick();
    Flush();
    MidiAssignmentConfig config = mController->GetCurrentMidiConfig();
    EXPECT_TRUE(config.IsRelative(7, 0));
    EXPECT_TRUE(config.IsAssigned(7, 0));
    EXPECT_EQ(config.GetParamId(7, 0), kVolume);
    // Nothing is announced.
    EXPECT_EQ(Internal(Ids::kParamIdMidiAssignmentChanged), 3.0f);

    Toggle().triggerClick();
    Flush();
    EXPECT_FALSE(mController->GetCurrentMidiConfig().IsRelative(7, 0));
    // The controller now drives the parameter relatively when on: its value moves by (v - 0.5) of the range.
    Toggle().triggerClick();
    Flush();
    mController->setParamNormalized(kVolume, 0.5);
    SendControlChange(7, 0, 0.75);
    EXPECT_NEAR(mController->getParamNormalized(kVolume), 0.75, 1e-5);

    // Without a controller and channel the toggle writes nothing.
    Open(1);
    const uint64_t changes = mController->GetChangeCount();
    Toggle().setToggleState(false, juce::dontSendNotification);
    mDialog->buttonClicked(&Toggle());
    EXPECT_EQ(mController->GetChangeCount(), changes);
}

TEST_F(MidiAssignDialogTest, SlidersStoreTheRangeAndShowTheirValue)
{
    Open(kVolume);
    MinSlider().setValue(0.5, juce::sendNotificationSync);
    MidiAssignmentConfig config = mController->GetCurrentMidiConfig();
    EXPECT_EQ(config.GetEntry(7, 0)->mMin, 64);
    EXPECT_EQ(config.GetEntry(7, 0)->mMax, 127);
    EXPECT_EQ(mDialog->GetBubbleText(), "0.50");

    // No order between the two ends is enforced.
    MaxSlider().setValue(0.25, juce::sendNotificationSync);
    config = mController->GetCurrentMidiConfig();
    EXPECT_EQ(config.GetEntry(7, 0)->mMin, 64);
    EXPECT_EQ(config.GetEntry(7, 0)->mMax, 32);
    EXPECT_EQ(mDialog->GetBubbleText(), "0.25");

    // Unassigned, or no parameter at all: the sliders write nothing.
    const uint64_t changes = mController->GetChangeCount();
    Open(1);
    MinSlider().setValue(0.3, juce::sendNotificationSync);
    MaxSlider().setValue(0.7, juce::sendNotificationSync);
    ParamMidiAssignDialog fresh(mController.get());
    fresh.sliderValueChanged(nullptr);
    EXPECT_EQ(mController->GetChangeCount(), changes);
}

// The placements: where the dialog goes and which of its corners points at the widget.
TEST_F(MidiAssignDialogTest, StandsBesideTheWidgetWithItsPointerTowardsIt)
{
    enum Tip
    {
        kTopRight,
        kBottomRight,
        kBottomLeft,
        kTopLeft
    };
    struct Case
    {
        const char* what;
        juce::Rectangle<int> top;
        juce::Rectangle<int> widget;
        juce::Point<int> dialogParent;
        juce::Point<int> expected;
        Tip tip;
        int errors;
    };
    const Case cases[] = {
        {"left above", {0, 0, 960, 640}, {400, 200, 50, 50}, {0, 0}, {70, 60}, kBottomRight, 0},
        {"right below", {0, 0, 960, 640}, {0, 0, 50, 40}, {0, 0}, {70, 60}, kTopLeft, 0},
        {"left below", {0, 0, 960, 640}, {900, 10, 50, 50}, {0, 0}, {570, 80}, kTopRight, 0},
        {"right above", {0, 0, 960, 640}, {100, 500, 50, 50}, {0, 0}, {170, 360}, kBottomLeft, 0},
        // No room either way: the top-level's edge, the sides as they were, one error per axis.
        {"no room", {0, 0, 400, 200}, {100, 50, 50, 50}, {0, 0}, {0, 0}, kBottomRight, 2},
        // The position is given in the dialog's parent's coordinates.
        {"inner parent", {0, 0, 960, 640}, {400, 200, 50, 50}, {100, 50}, {-30, 10}, kBottomRight, 0},
    };
    // A pixel inside each possible pointer, outside the bubble's body.
    const juce::Point<int> probes[] = {{303, 8}, {303, 111}, {6, 111}, {6, 8}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        lumbra_test::LogCapture log({"gui"});
        juce::Component top;
        top.setBounds(c.top);
        // The widget sits in a group of its own: screen positions count, not parent-relative ones.
        juce::Component group;
        group.setBounds(30, 20, c.top.getWidth() - 30, c.top.getHeight() - 20);
        top.addAndMakeVisible(group);
        juce::Component widget;
        widget.setBounds(c.widget.translated(-30, -20));
        group.addAndMakeVisible(widget);
        juce::Component panel;
        panel.setBounds(c.top.withPosition(c.dialogParent));
        top.addAndMakeVisible(panel);
        ParamMidiAssignDialog dialog(mController.get());
        panel.addChildComponent(dialog);

        dialog.PlaceNextToComponent(&widget);
        dialog.Show();
        EXPECT_EQ(dialog.getPosition(), c.expected);
        EXPECT_EQ(log.Count("[ Velmaro::JucedWrapperLib::ParamMidiAssignDialog::PlaceNextToComponent ]"),
                  static_cast<std::size_t>(c.errors));

        const juce::Image image = dialog.createComponentSnapshot(dialog.getLocalBounds());
        for (int tip = kTopRight; tip <= kTopLeft; ++tip)
            EXPECT_EQ(image.getPixelAt(probes[tip].x, probes[tip].y).getAlpha() > 0, tip == c.tip) << "tip " << tip;
        // The body, opaque, and nothing outside it.
        EXPECT_EQ(image.getPixelAt(150, 102).getAlpha(), 0xFF);
        EXPECT_EQ(image.getPixelAt(5, 60).getAlpha(), 0);
    }
}
} // namespace
} // namespace midiui_test
