// The demo skin's combo boxes, built in-process in strict mode against the demo contents file: one per list
// parameter showing its default text, and the custom combo box whose button panel opens under it, writes
// the chosen waveform and closes again.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <string>
#include <vector>

#include "jucevelmarolib/src/widgets/Button.h"
#include "jucevelmarolib/src/widgets/Combobox.h"
#include "jucevelmarolib/src/widgets/ComboboxCustom.h"
#include "tests/support/ContentsTestBuilder.h"
#include "tests/tools/skinbuild/DemoSkinTestSupport.h"

namespace
{
using Velmaro::JuceVelmaroLib::Button;
using Velmaro::JuceVelmaroLib::Combobox;
using Velmaro::JuceVelmaroLib::ComboboxCustom;
using Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent;

using lumbra_test::PressOn;

// Fixture over the built demo skin whose builder is also a ContentsTestBuilder, so tests can find
// parameter ids by name and read written values and gestures.
class DemoCombosTest : public lumbra_test::DemoSkinFixture
{
protected:
    DemoCombosTest() : DemoSkinFixture("t_demo_combos") {}

    void SetUp() override
    {
        // The base SetUp can fail fatally; returning here keeps the cast below from touching a
        // build that never happened.
        DemoSkinFixture::SetUp();
        if (HasFatalFailure())
            return;
        // dynamic_cast yields null if the builder is some other kind, which the assertion turns
        // into a test failure.
        mContents = dynamic_cast<lumbra_test::ContentsTestBuilder*>(&mBuild->Builder());
        ASSERT_NE(mContents, nullptr);
    }

    // Looks up a component by its skin name and casts it; the result is null both for an unknown
    // name and for a wrong widget type, so callers assert on it.
    template <typename Widget>
    Widget* Get(const std::string& inName) const
    {
        return dynamic_cast<Widget*>(mBuild->Builder().GetComponent(inName));
    }

    lumbra_test::ContentsTestBuilder* mContents = nullptr;
};
} // namespace

TEST_F(DemoCombosTest, EveryListParameterHasAComboBoxShowingItsDefault)
{
    // Widget name, parameter name, whether FindId looks it up as internal, expected default text,
    // and expected item count.
    struct Case
    {
        const char* mWidget;
        const char* mParameter;
        bool mInternal;
        const char* mText;
        std::size_t mTexts;
    };
    // For example BendRange must offer 25 items showing "2", and MidiChannel is bound to the
    // internal parameter "MIDI Channel" with 17 items showing "All".
    const Case cases[] = {
        {"Osc1Wave", "Osc1_Wave", false, "Saw", 4},       {"Osc2Wave", "Osc2_Wave", false, "Saw", 4},
        {"Polyphony", "Polyphony", false, "16", 16},      {"BendRange", "BendRange", false, "2", 25},
        {"MidiChannel", "MIDI Channel", true, "All", 17},
    };
    for (const Case& entry : cases)
    {
        // Names the widget in any failure, since all cases share the same assertions.
        SCOPED_TRACE(entry.mWidget);
        Combobox* combobox = Get<Combobox>(entry.mWidget);
        ASSERT_NE(combobox, nullptr);
        // The combo box's first bound parameter is the one it edits; index 0 is compared with the
        // id the contents give for that name.
        EXPECT_EQ(combobox->GetParamIdByIndex(0), mContents->FindId(entry.mParameter, entry.mInternal));
        EXPECT_EQ(combobox->GetText(), entry.mText);
        EXPECT_EQ(combobox->GetParamId(combobox->GetParamIdByIndex(0))->GetItems().size(), entry.mTexts);
        EXPECT_TRUE(combobox->isVisible());
    }
}

TEST_F(DemoCombosTest, TheCustomComboBoxOpensItsButtonsUnderItAndSendsTheChoice)
{
    auto* combo = Get<ComboboxCustom>("Osc2Wave");
    ASSERT_NE(combo, nullptr);
    SmartComponent* popup = Get<SmartComponent>("WavePopup");
    // The combo box's custom component must be the very object the skin names WavePopup, not a
    // copy.
    ASSERT_EQ(combo->GetCustomComponent(), popup);
    ASSERT_EQ(combo->GetItems().size(), 4U);
    EXPECT_FALSE(popup->isVisible());
    // Under the combo box, left edges aligned, in the frame.
    EXPECT_EQ(combo->GetPosX(), combo->getX());
    EXPECT_EQ(combo->GetPosY(), combo->getBottom());

    // A press opens the popup; the toggles then mark the current choice, item 1 on and item 3 off,
    // matching the default Saw.
    combo->mouseDown(PressOn(*combo));
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->getPosition(), juce::Point<int>(combo->getX(), combo->getBottom()));
    EXPECT_TRUE(combo->GetItems()[1]->GetToggleState());
    EXPECT_FALSE(combo->GetItems()[3]->GetToggleState());
    // Drawn over the oscillators' panel: the popup's colour shows where a knob row was.
    const juce::Image open = mBuild->Paint();
    // A pixel 4 in from the popup's left and 3 up from its bottom must have the popup's colour,
    // which shows it is painted above the panel beneath.
    EXPECT_EQ(open.getPixelAt(popup->getX() + 4, popup->getBottom() - 3).getARGB(), 0xff2a3039U);

    Button* triangle = Get<Button>("WavePopup_Item4");
    // Clicking the fourth item must write 1.0 to Osc2_Wave inside one begin and end gesture pair,
    // and update the shown text.
    combo->onSmartComponentClicked(triangle, PressOn(*triangle));
    const std::uint32_t id = mContents->FindId("Osc2_Wave", false);
    EXPECT_FLOAT_EQ(mContents->GetValue(id), 1.0f);
    EXPECT_EQ(mContents->GetGestures(),
              (std::vector<lumbra_test::Gesture>{lumbra_test::Gesture{id, true}, lumbra_test::Gesture{id, false}}));
    EXPECT_EQ(combo->GetText(), "Triangle");
    // Closing is deferred to a timer; calling timerCallback directly runs that step without
    // waiting on the message loop.
    ASSERT_TRUE(combo->IsClosing());
    combo->timerCallback();
    EXPECT_FALSE(popup->isVisible());
}
