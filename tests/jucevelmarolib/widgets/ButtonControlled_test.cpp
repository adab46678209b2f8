// The parameter button: what each kind writes on press and release, how a value shows, MIDI learn taking a
// press, gestures with several parameters, the element and the builder's "buttoncontrolled".
#include "jucevelmarolib/src/widgets/ButtonControlled.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/ParametersAttributes.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"
#include "jucevelmarolib/src/widgets/Tooltip.h"
#include "jucevelmarolib/src/widgets/TooltipManager.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"
#include "tests/support/FakeParameterController.h"
#include "tests/support/TempDir.h"

using namespace Velmaro::JuceVelmaroLib;
using DeclarativeUI::SmartComponent;
using DeclarativeUI::UIBuilderContext;
using lumbra_test::FakeParameter;
using lumbra_test::MouseAt;
using lumbra_test::RecordingListener;
using lumbra_test::XmlText;

namespace
{
// Parameter id that every button from Make is bound to; it shows up in journal lines such as
// "SetValue 7 1" and in the "7 right" learn selection.
constexpr std::uint32_t kPower = 7;
// A second parameter id, used where one button writes two parameters and as the element's macro
// parameter.
constexpr std::uint32_t kControlledMode = 9;
// Opaque colour that LearnController sets while the overlay is on; the overlay test reads it back
// pixel by pixel.
const juce::Colour kOverlay(0xff00ff00U);

// What MIDI learn does in a test: whether it takes presses and shows its overlay.
struct Learn
{
    // Returned by SelectForMidiLearn; when true, the button must drop the press without switching
    // or writing.
    bool mTakesPresses = false;
    bool mOverlay = false;
    // One entry per SelectForMidiLearn call, "<id> left" or "<id> right", so a test can check
    // which click asked and how often.
    std::vector<std::string> mSelections;
};

// A fake controller that asks the shared learn state.
class LearnController : public lumbra_test::FakeParameterController
{
public:
    LearnController(std::uint32_t inId, FakeParameter inParameter, DeclarativeUI::IViewControlled* inWidget,
                    std::shared_ptr<lumbra_test::FakeControllerJournal> inJournal, Learn& ioLearn)
        : FakeParameterController(inId, std::move(inParameter), inWidget, std::move(inJournal)), mLearn(ioLearn)
    {
    }
    // Logs the call before answering, so a selection is recorded even when learn refuses the
    // press. A right click arrives with inUnassign true, which is why the learn test expects "7
    // right".
    bool SelectForMidiLearn(bool inUnassign) override
    {
        mLearn.mSelections.push_back(std::to_string(GetId()) + (inUnassign ? " right" : " left"));
        return mLearn.mTakesPresses;
    }
    // Sets kOverlay only while the overlay is on and reports that choice. The overlay test then
    // finds kOverlay inside the image's opaque half and nothing in its transparent half.
    bool PaintMidiLearn(juce::Graphics& ioGraphics) override
    {
        if (mLearn.mOverlay)
            ioGraphics.setColour(kOverlay);
        return mLearn.mOverlay;
    }

private:
    // Refers to the generator's Learn, so every controller the fixture creates reads and writes
    // one shared learn state.
    Learn& mLearn;
};

// Builds LearnControllers that all share one journal and one Learn. A parameter comes from
// mParameters when its id is listed there, and from a default otherwise.
class LearnGenerator : public DeclarativeUI::IParameterControllerGenerator
{
public:
    IParameterController* CreateParameterController(std::uint32_t inParamId, juce::Component* /*inOwner*/,
                                                    DeclarativeUI::IViewControlled* inWidget) override
    {
        // Default for unlisted ids: the name "param <id>", no items and zero values. Tests that
        // need another start state fill mParameters before building the button.
        FakeParameter parameter{"param " + std::to_string(inParamId), {}, 0.0f, 0.0f};
        if (const auto found = mParameters.find(inParamId); found != mParameters.end())
            parameter = found->second;
        return new LearnController(inParamId, parameter, inWidget, mJournal, mLearn);
    }

    // Per-id parameters, read when a controller is created, so any change must come before Make or
    // Create.
    std::map<std::uint32_t, FakeParameter> mParameters;
    // Journal shared by every controller made here; Calls() reads its list of BeginEdit, SetValue
    // and EndEdit lines.
    std::shared_ptr<lumbra_test::FakeControllerJournal> mJournal =
        std::make_shared<lumbra_test::FakeControllerJournal>();
    Learn mLearn;
};

// Mouse event with only the right-button modifier, placed at one point for both position and press
// origin, with a click count of 1.
juce::MouseEvent RightClickAt(juce::Component& inComponent, float inX, float inY)
{
    const juce::Time now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {inX, inY},
                            juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            &inComponent, &inComponent, now, {inX, inY}, now, 1, false);
}

// Counts of the button's signals.
struct SignalCounts : DeclarativeUI::Slots
{
    std::vector<int> mStates;
    std::vector<double> mValues;
    int mPresses = 0;

    // Connects the button's state, value and press signals to recording slots. Each EXPECT_TRUE
    // fails the test if a signal name is not found on the button.
    explicit SignalCounts(ButtonControlled& ioButton)
    {
        RegisterSlot("State", DeclarativeUI::kSignalInt,
                     DeclarativeUI::SlotInt([this](int inState) { mStates.push_back(inState); }));
        RegisterSlot("Value", DeclarativeUI::kSignalDouble,
                     DeclarativeUI::SlotDouble([this](double inValue) { mValues.push_back(inValue); }));
        RegisterSlot("Press", DeclarativeUI::kSignalVoid, DeclarativeUI::SlotVoid([this] { ++mPresses; }));
        DeclarativeUI::SignalConnector connector(ioButton, *this);
        EXPECT_TRUE(connector.Connect("ToggleStateChanged", "State"));
        EXPECT_TRUE(connector.Connect("ParameterValueChanged", "Value"));
        EXPECT_TRUE(connector.Connect("MouseDownVoid", "Press"));
    }
};

class ButtonControlledTest : public ::testing::Test
{
protected:
    // A 20 x 20 button bound to kPower, hit everywhere, with opaque state images.
    std::unique_ptr<ButtonControlled> Make(bool inToggleable, bool inTrigger)
    {
        // One opaque red image serves as both the on and the off image; the hover records stay
        // empty.
        juce::Image image(juce::Image::ARGB, 20, 20, true);
        image.clear(image.getBounds(), juce::Colours::red);
        auto button = std::make_unique<ButtonControlled>("b", Button::ImageRecord{{}, image}, Button::ImageRecord{},
                                                         Button::ImageRecord{{}, image}, Button::ImageRecord{},
                                                         inToggleable, &mGenerator, kPower);
        // Without the alpha test, any point of the rectangle hits, so presses at (5, 5) always
        // reach the button.
        button->SetAlphaHitTest(false);
        button->SetTrigOnMouseDown(inTrigger);
        return button;
    }

    std::vector<std::string>& Calls() { return mGenerator.mJournal->mCalls; }

    // Expected journal for one bracketed write. For example, Write(7, "1") gives "BeginEdit 7",
    // "SetValue 7 1", "EndEdit 7".
    static std::vector<std::string> Write(std::uint32_t inId, const char* inValue)
    {
        const std::string id = std::to_string(inId);
        return {"BeginEdit " + id, "SetValue " + id + " " + inValue, "EndEdit " + id};
    }

    // Keeps JUCE's GUI set up for the whole test; it is declared before mGenerator, so it is
    // destroyed after it.
    juce::ScopedJuceInitialiser_GUI mGui;
    LearnGenerator mGenerator;
};
} // namespace

TEST_F(ButtonControlledTest, EachKindWritesOnPressAndRelease)
{
    const std::vector<std::string> none;
    struct Case
    {
        const char* mName;
        bool mToggleable;
        bool mTrigger;
        std::vector<std::string> mPress;
        std::vector<std::string> mReleaseOver;
        std::vector<std::string> mReleaseOutside;
    };
    // Toggle writes only on release, 1 over and 0 outside. Toggle on press writes 1 at press and
    // nothing at release. Monostable on press writes 1 at press and 0 at any release. Monostable
    // on release writes only 0, at release.
    const Case cases[] = {
        {"toggle", true, false, none, Write(kPower, "1"), Write(kPower, "0")},
        {"toggle on press", true, true, Write(kPower, "1"), none, none},
        {"monostable", false, true, Write(kPower, "1"), Write(kPower, "0"), Write(kPower, "0")},
        {"monostable on release", false, false, none, Write(kPower, "0"), Write(kPower, "0")},
    };
    for (const Case& entry : cases)
    {
        for (const bool over : {true, false})
        {
            SCOPED_TRACE(std::string(entry.mName) + (over ? ", released over" : ", released outside"));
            auto button = Make(entry.mToggleable, entry.mTrigger);
            // Clears creation-time entries so that only the press is compared.
            Calls().clear();
            button->mouseDown(MouseAt(*button, 5, 5));
            EXPECT_EQ(Calls(), entry.mPress);
            Calls().clear();
            // 5 lies inside the button and 50 lies outside it.
            const float release = over ? 5.0f : 50.0f;
            button->mouseUp(MouseAt(*button, release, release, 5, 5));
            EXPECT_EQ(Calls(), over ? entry.mReleaseOver : entry.mReleaseOutside);
        }
    }
}

TEST_F(ButtonControlledTest, ShowsTheParameterValue)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        std::vector<std::string> mItems;
        float mValue;
        bool mOn;
    };
    // With items, the cases switch on at 1 / item count: 0.5 with two items and 0.25 with four. A
    // value above 1 is on. Without items, any positive value is on; zero, negative values and NaN
    // are off.
    const Case cases[] = {
        {{"off", "on"}, 0.5f, true},
        {{"off", "on"}, 0.49f, false},
        {{"a", "b", "c", "d"}, 0.25f, true},
        {{"a", "b", "c", "d"}, 0.24f, false},
        {{"a", "b"}, 1.7f, true},
        {{}, 0.001f, true},
        {{}, 0.0f, false},
        {{}, 1.7f, true},
        {{}, -0.5f, false},
        {{}, nan, false},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(std::to_string(entry.mItems.size()) + " items, value " + std::to_string(entry.mValue));
        // Set before Make so the new controller starts from this parameter.
        mGenerator.mParameters[kPower] = FakeParameter{"Power", entry.mItems, 0.0f, 0.0f};
        auto button = Make(true, false);
        SignalCounts signals(*button);
        button->SetValue(kPower, entry.mValue, true);
        EXPECT_EQ(button->GetToggleState(), entry.mOn);
        // Exactly one state emission per SetValue, so 0 is emitted even though the button was
        // already off.
        EXPECT_EQ(signals.mStates, std::vector<int>{entry.mOn ? 1 : 0});
        // Only a change of state tells the value, clamped.
        EXPECT_EQ(signals.mValues, entry.mOn ? std::vector<double>{std::min(static_cast<double>(entry.mValue), 1.0)}
                                             : std::vector<double>{});
    }

    // The button starts in the parameter's state.
    mGenerator.mParameters[kPower] = FakeParameter{"Power", {}, 0.0f, 1.0f};
    EXPECT_TRUE(Make(true, false)->GetToggleState());
}

TEST_F(ButtonControlledTest, APressThatMidiLearnTakesNeitherSwitchesNorWrites)
{
    mGenerator.mLearn.mTakesPresses = true;
    // All four kinds: toggle, toggle on press, monostable on press, monostable on release.
    for (const auto& [toggleable, trigger] : {std::pair{true, false}, {true, true}, {false, true}, {false, false}})
    {
        SCOPED_TRACE(std::string(toggleable ? "toggle" : "monostable") + (trigger ? " on press" : ""));
        auto button = Make(toggleable, trigger);
        SignalCounts signals(*button);
        RecordingListener listener;
        button->AddListeners(&listener);
        mGenerator.mLearn.mSelections.clear();
        Calls().clear();

        // Right click, drag and release all stay over the button, so only learn can stop the
        // switch.
        button->mouseDown(RightClickAt(*button, 5, 5));
        button->mouseDrag(MouseAt(*button, 6, 6, 5, 5));
        button->mouseUp(MouseAt(*button, 6, 6, 5, 5));
        // Learn is asked once, at the press, and not again on drag or release.
        EXPECT_EQ(mGenerator.mLearn.mSelections, std::vector<std::string>{"7 right"});
        EXPECT_TRUE(Calls().empty());
        // The button stays off; without learn, toggle and trigger kinds would have switched.
        EXPECT_FALSE(button->GetToggleState());
        EXPECT_TRUE(signals.mStates.empty());
        EXPECT_TRUE(listener.mEvents.empty());
        // The press signals still go out.
        EXPECT_EQ(signals.mPresses, 1);
        button->RemoveListeners(&listener);
    }

    // Out of learn mode the next click acts again.
    mGenerator.mLearn.mTakesPresses = false;
    // Toggle that acts on release; with learn refusing the press, the click writes 1 at release.
    auto button = Make(true, false);
    Calls().clear();
    button->mouseDown(MouseAt(*button, 5, 5));
    button->mouseUp(MouseAt(*button, 5, 5));
    EXPECT_EQ(Calls(), Write(kPower, "1"));
}

TEST_F(ButtonControlledTest, DisabledButtonNeitherWritesNorAsksMidiLearn)
{
    auto button = Make(false, true);
    // Disabled before any press, so the button asks neither the controller nor MIDI learn.
    button->setEnabled(false);
    Calls().clear();
    button->mouseDown(MouseAt(*button, 5, 5));
    button->mouseUp(MouseAt(*button, 5, 5));
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(mGenerator.mLearn.mSelections.empty());
}

TEST_F(ButtonControlledTest, EveryParameterThatReceivesTheStateHasItsOwnGesture)
{
    auto button = Make(true, true);
    // Index 1 is notified by the next call; index 0 is already notified, as the first press writes
    // kPower.
    button->SetParameterIds({kPower, kControlledMode});
    button->SetControllerForIndex(1, 1);
    Calls().clear();
    button->mouseDown(MouseAt(*button, 5, 5));
    std::vector<std::string> expected = Write(kPower, "1");
    const std::vector<std::string> mode = Write(kControlledMode, "1");
    // Each parameter gets its own BeginEdit, SetValue and EndEdit, one parameter after the other,
    // in index order.
    expected.insert(expected.end(), mode.begin(), mode.end());
    EXPECT_EQ(Calls(), expected);

    // Only notified parameters receive, and only they are bracketed.
    button->SetControllerForIndex(0, 0);
    Calls().clear();
    // Toggle on press turns the button back off, so kControlledMode receives 0 while kPower, no
    // longer notified, gets nothing.
    button->mouseDown(MouseAt(*button, 5, 5));
    EXPECT_EQ(Calls(), Write(kControlledMode, "0"));
}

TEST_F(ButtonControlledTest, MidiLearnOverlayFillsTheButtonShape)
{
    // Left half opaque red, right half transparent, so the overlay's shape can be checked.
    juce::Image half(juce::Image::ARGB, 10, 10, true);
    half.clear({0, 0, 5, 10}, juce::Colours::red);
    ButtonControlled button("b", Button::ImageRecord{{}, half}, {}, Button::ImageRecord{{}, half}, {}, true,
                            &mGenerator, kPower);
    const auto paint = [&button] {
        juce::Image canvas(juce::Image::ARGB, 10, 10, true);
        juce::Graphics graphics(canvas);
        button.paint(graphics);
        return canvas;
    };
    // Without the overlay, the plain on/off image shows.
    EXPECT_EQ(paint().getPixelAt(2, 2), juce::Colours::red);
    mGenerator.mLearn.mOverlay = true;
    const juce::Image overlaid = paint();
    EXPECT_EQ(overlaid.getPixelAt(2, 2), kOverlay);
    // The transparent half stays empty with the overlay on, so the fill follows the image's shape.
    EXPECT_EQ(overlaid.getPixelAt(7, 2).getAlpha(), 0);
}

TEST_F(ButtonControlledTest, ElementBindsTheParameterAndItsExtras)
{
    mGenerator.mParameters[kPower] = FakeParameter{"Power", {}, 0.0f, 1.0f};
    UIBuilderContext context;
    context.mGenerator = &mGenerator;
    // Maps skin names to ids; anything else gives kNoParamId.
    context.mResolveParameterId = [](const std::string&, const std::string& inText, bool) -> std::uint32_t {
        return inText == "Power" ? kPower : (inText == "Mode" ? kControlledMode : DeclarativeUI::kNoParamId);
    };
    ParamTooltipManager manager(new ParamTooltip(false));
    context.mParamTooltipManager = &manager;

    // monostable makes the button non-toggleable and trigger-on-press; macro-param-id resolves
    // "Mode" to a macro controller; param-tooltip-name sets the tooltip name for kPower.
    XmlText xml(R"(<buttoncontrolled param="Power" monostable="1" macro-param-id="Mode" param-tooltip-name="P"/>)");
    std::unique_ptr<ButtonControlled> button(ButtonControlled::Create(xml.Root(), "b", context));
    EXPECT_EQ(button->GetParamIdByIndex(0), kPower);
    // On because the listed Power parameter was given 1.0.
    EXPECT_TRUE(button->GetToggleState());
    EXPECT_FALSE(button->IsToggleable());
    EXPECT_TRUE(button->GetTriggerOnMouseDown());
    ASSERT_NE(button->GetMacroController(), nullptr);
    EXPECT_EQ(button->GetTooltipName(kPower), "P");
    EXPECT_TRUE(manager.IsRecorded(button.get()));

    // param-tooltip="0" keeps this button out of the tooltip manager.
    XmlText quiet(R"(<buttoncontrolled param="Power" param-tooltip="0"/>)");
    std::unique_ptr<ButtonControlled> silent(ButtonControlled::Create(quiet.Root(), "q", context));
    EXPECT_FALSE(manager.IsRecorded(silent.get()));

    XmlText bad(R"(<buttoncontrolled param="Power" text-color-active="transparentwhite"/>)");
    // A transparentwhite active text colour is rejected; the message names the component "c".
    EXPECT_NE(lumbra_test::ExceptionText([&] {
                  ButtonControlled::Create(bad.Root(), "c", context);
              }).find("Cannot use transparentwhite colour for attribute text-color-active on component cas it"),
              std::string::npos);
}

namespace
{
// Builder whose parameter controllers come from the test's generator, so buttons built from a skin
// file write into the same journal.
class FakeBuilder : public DeclarativeUI::UIBuilder
{
public:
    FakeBuilder(juce::Component* inRoot, IParameterControllerGenerator& ioGenerator)
        : UIBuilder(nullptr, inRoot), mGenerator(ioGenerator)
    {
    }
    IParameterController* CreateParameterController(std::uint32_t inParamId, juce::Component* inOwner,
                                                    DeclarativeUI::IViewControlled* inWidget) override
    {
        return mGenerator.CreateParameterController(inParamId, inOwner, inWidget);
    }

private:
    IParameterControllerGenerator& mGenerator;
};
} // namespace

TEST_F(ButtonControlledTest, TheSkinBuildsItWithItsTextColourOfTheState)
{
    mGenerator.mParameters[kPower] = FakeParameter{"Power", {}, 0.0f, 1.0f};
    lumbra_test::TempFolder folder;
    // param="7" is kPower given as a number, so the listed Power parameter with 1.0 applies.
    lumbra_test::WriteFile(folder / "skin.xml",
                           R"(<rootnode><components x="0" y="0" w="100" h="50">
                                <buttoncontrolled title="B" param="7" x="0" y="0" w="20" h="20" text="T"
                                    bg-color="ff0000ff" bg-active-color="ffff0000"
                                    text-color="ff000000" text-color-active="ffffffff"/>
                              </components></rootnode>)");
    SmartComponent root("RootWindow");
    FakeBuilder builder(&root, mGenerator);
    ASSERT_TRUE(builder.BuildUI(folder / "skin.xml"));
    auto* button = dynamic_cast<ButtonControlled*>(builder.GetComponent("B"));
    ASSERT_NE(button, nullptr);
    // Built on because of the parameter, so the active text colour, white, applies at once.
    EXPECT_TRUE(button->GetToggleState());
    EXPECT_EQ(button->GetTextColour(), juce::Colours::white);

    Calls().clear();
    button->mouseDown(MouseAt(*button, 5, 5));
    button->mouseUp(MouseAt(*button, 5, 5));
    // A toggle released over the button switches off, writes 0 for kPower and drops back to the
    // plain text colour.
    EXPECT_FALSE(button->GetToggleState());
    EXPECT_EQ(button->GetTextColour(), juce::Colours::black);
    EXPECT_EQ(Calls(), Write(kPower, "0"));
}
