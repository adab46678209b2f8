/*
 * Tests the managers that show a tooltip bubble for recorded components: a text manager fed by
 * each component's tooltip attribute, and a parameter manager that formats the component's
 * parameter values. A manager listens to mouse events on each recorded component and drives the
 * bubble through its own timer. Entry waits 500 ms before the first show, then refreshes every 50
 * ms. Leaving, releasing or clicking a combobox schedules the bubble to hide itself. The fixture
 * replaces the bubble's static clock with a counter the test advances, then drives the managers by
 * calling the listener callbacks and timerCallback directly instead of running a message loop.
 * Errors in the "gui" log category are captured for comparison.
 */
#include "jucevelmarolib/src/widgets/TooltipManager.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/ParametersAttributes.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"
#include "jucevelmarolib/src/widgets/Combobox.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/support/FakeParameterController.h"

using lumbra_test::FakeControllerGenerator;
using lumbra_test::FakeParameter;
using lumbra_test::LogCapture;
using lumbra_test::Report;
using lumbra_test::Reports;
using lumbra_test::XmlText;
using Velmaro::JuceVelmaroLib::Combobox;
using Velmaro::JuceVelmaroLib::ParamTooltip;
using Velmaro::JuceVelmaroLib::ParamTooltipManager;
using Velmaro::JuceVelmaroLib::TextTooltipManager;
using Velmaro::JuceVelmaroLib::Tooltip;
using Velmaro::JuceVelmaroLib::DeclarativeUI::IParameterControllerGenerator;
using Velmaro::JuceVelmaroLib::DeclarativeUI::ISmartComponentListener;
using Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled;
using Velmaro::JuceVelmaroLib::DeclarativeUI::ParamAttributes;
using Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent;
using Velmaro::JuceVelmaroLib::DeclarativeUI::UIBuilderContext;

namespace
{
// A widget bound to parameters, as a knob is.
class TestKnob : public SmartComponent, public IViewControlled
{
public:
    // Passes itself both as the component and as the view of its controllers.
    TestKnob(const std::string& inName, IParameterControllerGenerator* inGenerator,
             const std::vector<std::uint32_t>& inIds)
        : SmartComponent(inName), IViewControlled(inGenerator, inIds, this)
    {
    }
    // Empty because the tests read texts through the controllers, not from the view.
    void UpdateView(std::uint32_t /*inParamId*/) override {}
};

// Knows no parameter: every widget it serves is left without controllers.
class EmptyGenerator : public IParameterControllerGenerator
{
public:
    // Returns null for every id, so every widget built with it is left without a controller.
    Velmaro::JuceVelmaroLib::IParameterController* CreateParameterController(std::uint32_t /*inParamId*/,
                                                                             juce::Component* /*inOwner*/,
                                                                             IViewControlled* /*inWidget*/) override
    {
        return nullptr;
    }
};

// A bubble that tells when it is destroyed.
class WatchedTooltip : public Tooltip
{
public:
    // Holds a reference, so the flag must outlive the bubble; the destructor test declares it
    // outside the manager's scope.
    explicit WatchedTooltip(bool& outDestroyed) : mDestroyed(outDestroyed) {}
    ~WatchedTooltip() override { mDestroyed = true; }

private:
    bool& mDestroyed;
};

// Point (5, 5), no modifiers or button, zero times, one click and no drag: enough for callbacks
// that only read the component.
juce::MouseEvent MouseEventOn(juce::Component& inComponent)
{
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {5.0f, 5.0f}, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                            0.0f, &inComponent, &inComponent, juce::Time(), {5.0f, 5.0f}, juce::Time(), 1, false);
}

void Enter(ISmartComponentListener& ioManager, SmartComponent& inComponent)
{
    // Calls the manager directly, not through the component, so it also reaches the manager for a
    // component that was never recorded.
    ioManager.onSmartComponentMouseEnter(&inComponent, MouseEventOn(inComponent));
}
void Exit(ISmartComponentListener& ioManager, SmartComponent& inComponent)
{
    ioManager.onSmartComponentMouseExit(&inComponent, MouseEventOn(inComponent));
}
void Release(ISmartComponentListener& ioManager, SmartComponent& inComponent)
{
    ioManager.onSmartComponentMouseUp(&inComponent, MouseEventOn(inComponent));
}
void Drag(ISmartComponentListener& ioManager, SmartComponent& inComponent)
{
    ioManager.onSmartComponentMouseDrag(&inComponent, MouseEventOn(inComponent));
}
void Click(ISmartComponentListener& ioManager, SmartComponent& inComponent)
{
    ioManager.onSmartComponentClicked(&inComponent, MouseEventOn(inComponent));
}

// The UI framework started headless, the "gui" log captured and the bubbles' clock in the test's hand.
class TooltipManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clock() returns a reference to the bubble's time source, shared by every bubble; it is
        // saved and restored so other tests keep the real clock.
        mSavedClock = Tooltip::Clock();
        // From here on, every time the managers read is mNow in milliseconds.
        Tooltip::Clock() = [this] { return mNow; };
    }
    void TearDown() override { Tooltip::Clock() = mSavedClock; }

    // A label with the tooltip text, its attributes read as the builder reads them.
    std::unique_ptr<SmartComponent> Label(const std::string& inName, const std::string& inTooltip)
    {
        auto label = std::make_unique<SmartComponent>(inName);
        // The tooltip text is pasted into the XML as it stands, so callers pass texts without
        // quotes or ampersands.
        const XmlText xml(R"(<label x="0" y="0" w="40" h="20" tooltip=")" + inTooltip + R"("/>)");
        SmartComponent::ReadCommonAttributes(xml.Root(), label.get(), mContext);
        return label;
    }

    // The error lines of the "gui" category.
    std::vector<Report> GuiErrors() const
    {
        std::vector<Report> errors;
        for (const Report& report : Reports(mLog))
            if (report.mCategory == "gui" && report.mLevel == "error")
                errors.push_back(report);
        return errors;
    }

    juce::ScopedJuceInitialiser_GUI mGui;
    LogCapture mLog{{"gui"}};
    UIBuilderContext mContext;
    std::function<std::uint32_t()> mSavedClock;
    // Starts well above zero, so the scheduled hide times below are nonzero.
    std::uint32_t mNow = 10000;
};

using TextTooltips = TooltipManagerTest;

TEST_F(TextTooltips, TheFirstTickAfterAnEnterShowsTheTextAndEveryTickRefreshesIt)
{
    const auto label = Label("Volume", "Master volume");
    TextTooltipManager manager(new Tooltip);
    manager.RecordComponent(label.get(), label.get());
    Tooltip& bubble = *manager.GetBubble();
    // Recording alone starts no timer.
    EXPECT_FALSE(manager.isTimerRunning());

    Enter(manager, *label);
    EXPECT_TRUE(manager.isTimerRunning());
    // Entry arms the 500 ms show delay and sets the current component, but shows nothing yet.
    EXPECT_EQ(manager.getTimerInterval(), 500);
    EXPECT_EQ(manager.GetCurrentComponent(), label.get());
    EXPECT_FALSE(bubble.isVisible());
    EXPECT_EQ(bubble.GetText(), "");

    mNow += 500;
    manager.timerCallback();
    EXPECT_TRUE(bubble.isVisible());
    EXPECT_EQ(bubble.GetText(), "Master volume");
    // After the first show, the timer switches to the 50 ms refresh.
    EXPECT_EQ(manager.getTimerInterval(), 50);

    manager.timerCallback();
    EXPECT_TRUE(bubble.isVisible());
    EXPECT_EQ(manager.getTimerInterval(), 50);
    // While shown, no hide time is set.
    EXPECT_EQ(bubble.GetHideTime(), 0u);
}

TEST_F(TextTooltips, ATickBeforeTheHalfSecondOnlyWaitsForTheRest)
{
    // The framework's timer thread may fire a fresh timer early by the sleep it was in.
    const auto label = Label("Volume", "Master volume");
    TextTooltipManager manager(new Tooltip);
    manager.RecordComponent(label.get(), label.get());

    Enter(manager, *label);
    mNow += 380;
    manager.timerCallback();
    EXPECT_FALSE(manager.GetBubble()->isVisible());
    // Only 380 ms had passed, so the tick rearms for the remaining 500 − 380 = 120 ms.
    EXPECT_EQ(manager.getTimerInterval(), 120);

    mNow += 120;
    manager.timerCallback();
    EXPECT_TRUE(manager.GetBubble()->isVisible());
    EXPECT_EQ(manager.getTimerInterval(), 50);
}

TEST_F(TextTooltips, EnteringAndLeavingBeforeTheFirstTickShowsNothing)
{
    const auto label = Label("Volume", "Master volume");
    TextTooltipManager manager(new Tooltip);
    manager.RecordComponent(label.get(), label.get());

    Enter(manager, *label);
    Exit(manager, *label);

    EXPECT_FALSE(manager.isTimerRunning());
    EXPECT_EQ(manager.GetCurrentComponent(), nullptr);
    EXPECT_FALSE(manager.GetBubble()->isVisible());
    // The text was never filled.
    EXPECT_EQ(manager.GetBubble()->GetText(), "");
}

TEST_F(TextTooltips, LeavingHidesIn50MsAndReleasingIn500Ms)
{
    struct Case
    {
        const char* mEvent;
        std::function<void(ISmartComponentListener&, SmartComponent&)> mAct;
        std::uint32_t mDelayMs;
    };
    // Each case runs on its own label, manager and bubble.
    const Case cases[] = {{"exit", Exit, 50}, {"release", Release, 500}};
    for (const Case& c : cases)
    {
        const auto label = Label("Volume", "Master volume");
        TextTooltipManager manager(new Tooltip);
        manager.RecordComponent(label.get(), label.get());
        Tooltip& bubble = *manager.GetBubble();
        Enter(manager, *label);
        mNow += 500;
        manager.timerCallback();
        // Stopping the bubble's timer lets the assertions below see that the event itself restarts
        // it.
        bubble.stopTimer();

        mNow = 20000;
        c.mAct(manager, *label);
        EXPECT_FALSE(manager.isTimerRunning()) << c.mEvent;
        EXPECT_EQ(manager.GetCurrentComponent(), nullptr) << c.mEvent;
        // Example: at 20000, an exit schedules the hide at 20050 and a release at 20500.
        EXPECT_EQ(bubble.GetHideTime(), 20000 + c.mDelayMs) << c.mEvent;
        EXPECT_TRUE(bubble.isTimerRunning()) << c.mEvent;
        // The bubble polls its hide time on its own 77 ms timer.
        EXPECT_EQ(bubble.getTimerInterval(), 77) << c.mEvent;

        // The bubble, not the manager, hides itself once that time has passed.
        mNow = 20000 + c.mDelayMs + 1;
        bubble.timerCallback();
        EXPECT_FALSE(bubble.isVisible()) << c.mEvent;
    }
}

TEST_F(TextTooltips, ADragArmsA50MsTimerOnlyWhenNoneRuns)
{
    const auto knob = Label("Knob", "Cutoff");
    const auto other = Label("Other", "Resonance");
    TextTooltipManager manager(new Tooltip);
    manager.RecordComponent(knob.get(), knob.get());
    manager.RecordComponent(other.get(), other.get());

    // With no timer running, a drag selects the dragged component and arms the 50 ms refresh,
    // skipping the show delay.
    Drag(manager, *knob);
    EXPECT_EQ(manager.GetCurrentComponent(), knob.get());
    EXPECT_EQ(manager.getTimerInterval(), 50);
    manager.timerCallback();
    // The text shows on the first tick after the drag.
    EXPECT_EQ(manager.GetBubble()->GetText(), "Cutoff");

    Release(manager, *knob);
    Enter(manager, *knob);
    // The entry left its 500 ms timer running, so the drag over another component changes neither
    // the current component nor the interval.
    Drag(manager, *other);
    EXPECT_EQ(manager.GetCurrentComponent(), knob.get());
    EXPECT_EQ(manager.getTimerInterval(), 500);
}

TEST_F(TextTooltips, RecordingAttachesTheManagerToTheComponentsEvents)
{
    const auto label = Label("Volume", "Master volume");
    TextTooltipManager manager(new Tooltip);
    manager.RecordComponent(label.get(), label.get());
    EXPECT_TRUE(manager.IsRecorded(label.get()));

    // Calling the component's own handler reaches the manager because recording registered it as a
    // listener.
    label->mouseEnter(MouseEventOn(*label));
    EXPECT_EQ(manager.GetCurrentComponent(), label.get());
    EXPECT_EQ(manager.getTimerInterval(), 500);

    label->mouseExit(MouseEventOn(*label));
    EXPECT_EQ(manager.GetCurrentComponent(), nullptr);
    EXPECT_FALSE(manager.isTimerRunning());
}

TEST_F(TextTooltips, RecordingTwiceIsLoggedAndKeepsTheFirstRecord)
{
    const auto label = Label("Volume", "first record");
    const auto other = Label("Other", "second record");
    TextTooltipManager manager(new Tooltip);
    manager.RecordComponent(label.get(), label.get());
    manager.RecordComponent(label.get(), other.get());

    EXPECT_EQ(GuiErrors(),
              (std::vector<Report>{{"gui", "error", "Component already recorded in tooltip managerVolume"}}));
    Enter(manager, *label);
    mNow += 500;
    manager.timerCallback();
    // The second record was refused, so the first text stays.
    EXPECT_EQ(manager.GetBubble()->GetText(), "first record");
}

TEST_F(TextTooltips, ACurrentComponentMissingFromTheMapIsLoggedOnEveryTickAndNotShown)
{
    const auto ghost = Label("Ghost", "never shown");
    TextTooltipManager manager(new Tooltip);

    // The ghost was never recorded, so its tooltip text cannot be found.
    Enter(manager, *ghost);
    mNow += 500;
    manager.timerCallback();
    manager.timerCallback();

    const Report missing{"gui", "error", "Component Ghost not found in map, should never happened"};
    // One identical error for each tick.
    EXPECT_EQ(GuiErrors(), (std::vector<Report>{missing, missing}));
    EXPECT_FALSE(manager.GetBubble()->isVisible());
    EXPECT_EQ(manager.GetBubble()->GetText(), "");
    // The refresh interval is set even though nothing was shown.
    EXPECT_EQ(manager.getTimerInterval(), 50);
}

TEST_F(TextTooltips, AClickOnAComboboxHidesTheBubbleAtOnceAndOtherClicksChangeNothing)
{
    // Id 7 with two texts, so the combobox has a controller to bind to.
    FakeControllerGenerator generator({{7, FakeParameter{"Wave", {"Saw", "Square"}}}});
    Combobox combo("Wave", &generator, 7);
    const XmlText xml(R"(<combobox x="0" y="0" w="40" h="20" tooltip="Waveform"/>)");
    SmartComponent::ReadCommonAttributes(xml.Root(), &combo, mContext);
    const auto label = Label("Volume", "Master volume");
    TextTooltipManager manager(new Tooltip);
    manager.RecordComponent(&combo, &combo);
    manager.RecordComponent(label.get(), label.get());
    Tooltip& bubble = *manager.GetBubble();

    Enter(manager, *label);
    mNow += 500;
    manager.timerCallback();
    Click(manager, *label);
    // A click on a component that is not a combobox changes nothing.
    EXPECT_TRUE(bubble.isVisible());
    EXPECT_EQ(manager.GetCurrentComponent(), label.get());
    EXPECT_EQ(manager.getTimerInterval(), 50);

    Exit(manager, *label);
    Enter(manager, combo);
    mNow += 500;
    manager.timerCallback();
    EXPECT_EQ(bubble.GetText(), "Waveform");
    ASSERT_TRUE(bubble.isVisible());

    mNow = 30000;
    Click(manager, combo);
    // A click on a combobox hides the bubble immediately rather than after a delay, stops the
    // manager's timer and clears the current component.
    EXPECT_FALSE(bubble.isVisible());
    EXPECT_FALSE(manager.isTimerRunning());
    EXPECT_EQ(manager.GetCurrentComponent(), nullptr);
    // A hide time is still set, at 30000 + 50.
    EXPECT_EQ(bubble.GetHideTime(), 30050u);
}

TEST_F(TextTooltips, DeletingARecordedComponentWhileItsBubbleShowsHidesAndForgetsIt)
{
    auto label = Label("Volume", "Master volume");
    SmartComponent* const address = label.get();
    TextTooltipManager manager(new Tooltip);
    manager.RecordComponent(label.get(), label.get());
    Enter(manager, *label);
    mNow += 500;
    manager.timerCallback();
    ASSERT_TRUE(manager.GetBubble()->isVisible());

    // Deleting a recorded component while it is current acts like an exit: it is unrecorded, the
    // timer stops and the hide is set for mNow + 50.
    label.reset();
    EXPECT_FALSE(manager.IsRecorded(address));
    EXPECT_EQ(manager.GetCurrentComponent(), nullptr);
    EXPECT_FALSE(manager.isTimerRunning());
    EXPECT_EQ(manager.GetBubble()->GetHideTime(), mNow + 50);
}

TEST_F(TextTooltips, TheDestructorDetachesFromEveryRecordedComponentAndDestroysTheBubble)
{
    const auto first = Label("First", "one");
    const auto second = Label("Second", "two");
    bool bubbleDestroyed = false;
    {
        // The manager owns the bubble handed to it with new and destroys it at the end of this
        // scope.
        TextTooltipManager manager(new WatchedTooltip(bubbleDestroyed));
        manager.RecordComponent(first.get(), first.get());
        manager.RecordComponent(second.get(), second.get());
        Enter(manager, *first);
        mNow += 500;
        manager.timerCallback();
    }
    EXPECT_TRUE(bubbleDestroyed);

    // A listener left behind would be called here, after its manager is gone (ASan reports it).
    first->mouseEnter(MouseEventOn(*first));
    second->mouseExit(MouseEventOn(*second));
}

// Parameters 10, 11 and 12, as a filter section.
class ParamTooltips : public TooltipManagerTest
{
protected:
    // Mode's value 1.0 falls on the last of its three texts, "HP"; Cutoff and Resonance have no
    // texts.
    FakeControllerGenerator mGenerator{std::map<std::uint32_t, FakeParameter>{
        {10, FakeParameter{"Cutoff", {}, 0.0f, 0.25f}},
        {11, FakeParameter{"Resonance", {}, 0.0f, 0.5f}},
        {12, FakeParameter{"Mode", {"LP", "BP", "HP"}, 0.0f, 1.0f}},
    }};
};

TEST_F(ParamTooltips, TheTextFollowsTheParameterValueOnEveryTick)
{
    TestKnob knob("Knob", &mGenerator, {10});
    ParamTooltipManager manager(new ParamTooltip(false));
    manager.RecordComponent(&knob, &knob);

    Enter(manager, knob);
    mNow += 500;
    manager.timerCallback();
    // The text is the parameter's name, a colon and its value.
    EXPECT_EQ(manager.GetBubble()->GetText(), "Cutoff: 0.25");

    // The value is re-read on every tick, so the change shows on the next one without a new entry.
    knob.SetValue(10, 0.75, false);
    manager.timerCallback();
    EXPECT_EQ(manager.GetBubble()->GetText(), "Cutoff: 0.75");
    EXPECT_EQ(manager.getTimerInterval(), 50);
}

TEST_F(ParamTooltips, TheTextNamesOneParameterOrEveryNotifiedOne)
{
    struct Case
    {
        const char* mWhat;
        bool mDisplayAll;
        std::vector<std::uint32_t> mIds;
        const char* mElement;
        std::string mText;
    };
    const Case cases[] = {
        {"one parameter", false, {10}, "<knob/>", "Cutoff: 0.25"},
        {"one parameter, display-all", true, {10}, "<knob/>", "Cutoff: 0.25"},
        {"three parameters, display-all", true, {10, 11, 12}, "<knob/>", "Cutoff: 0.25\nResonance: 0.50\nMode: HP\n"},
        {"three parameters", false, {10, 11, 12}, "<knob/>", "Cutoff: 0.25"},
        {"param-tooltip-name", false, {10}, R"(<knob param-tooltip-name="Brightness"/>)", "Brightness: 0.25"},
    };
    for (const Case& c : cases)
    {
        TestKnob knob("Knob", &mGenerator, c.mIds);
        const XmlText xml(c.mElement);
        ParamAttributes attributes;
        // The first id is the widget's main parameter; the full list feeds display-all.
        attributes.mId = c.mIds.front();
        attributes.mIds = c.mIds;
        ApplyParameterAttributes(xml.Root(), "Knob", mContext, attributes, knob);
        for (int i = 0; i < static_cast<int>(c.mIds.size()); ++i)
            knob.SetControllerForIndex(i, 1);
        ParamTooltipManager manager(new ParamTooltip(c.mDisplayAll));
        manager.RecordComponent(&knob, &knob);

        Enter(manager, knob);
        mNow += 500;
        manager.timerCallback();
        EXPECT_EQ(manager.GetBubble()->GetText(), c.mText) << c.mWhat;
    }
}

// A knob that formats its value on its own (a bare number, as a slider does): the bubble shows the
// parameter's display text instead, which carries the unit or the list item.
class BareNumberKnob : public TestKnob
{
public:
    using TestKnob::TestKnob;
    // The same bare number for any id.
    std::string GetValueText(std::uint32_t /*inParamId*/) override { return "5024"; }
};

TEST_F(ParamTooltips, TheTextIsTheParametersDisplayTextNotTheWidgetsBareNumber)
{
    // Cutoff shows its formatted number and Mode its list item, neither of them "5024".
    for (const auto& [id, text] : {std::pair{10U, "Cutoff: 0.25"}, std::pair{12U, "Mode: HP"}})
    {
        BareNumberKnob knob("Knob", &mGenerator, {id});
        ParamTooltipManager manager(new ParamTooltip(false));
        manager.RecordComponent(&knob, &knob);
        Enter(manager, knob);
        mNow += 500;
        manager.timerCallback();
        EXPECT_EQ(manager.GetBubble()->GetText(), text);
    }
}

TEST_F(ParamTooltips, AWidgetWithItsParameterTooltipOffShowsNothing)
{
    TestKnob knob("Knob", &mGenerator, {10});
    // Disabled on the widget even though the bubble would display all parameters.
    knob.SetParamTooltipEnabled(false);
    ParamTooltipManager manager(new ParamTooltip(true));
    manager.RecordComponent(&knob, &knob);

    Enter(manager, knob);
    mNow += 500;
    manager.timerCallback();
    EXPECT_FALSE(manager.GetBubble()->isVisible());
    EXPECT_EQ(manager.GetBubble()->GetText(), "");
    // The refresh interval is set as usual, though nothing shows.
    EXPECT_EQ(manager.getTimerInterval(), 50);
}
TEST_F(ParamTooltips, AWidgetWithoutAControllerIsLoggedAndTheTimerKeepsRunning)
{
    EmptyGenerator generator;
    TestKnob knob("Orphan", &generator, {10});
    ParamTooltipManager manager(new ParamTooltip(false));
    manager.RecordComponent(&knob, &knob);

    Enter(manager, knob);
    mNow += 500;
    // The tick catches the exception thrown for the missing controller and logs it instead of
    // letting it out.
    EXPECT_NO_THROW(manager.timerCallback());
    EXPECT_EQ(manager.GetBubble()->GetText(), "");
    // The timer keeps refreshing, so the error is met again on later ticks.
    EXPECT_EQ(manager.getTimerInterval(), 50);
    const std::vector<Report> errors = GuiErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].mMessage.find("exception catched in"), std::string::npos) << errors[0].mMessage;
    EXPECT_NE(errors[0].mMessage.find("An IViewControlled does not have its IParameterController"), std::string::npos)
        << errors[0].mMessage;
}
} // namespace
