/*
 * Checks parameter-bound sliders and comboboxes built from skin elements: displayed text, values
 * sent, tooltip registration, saved state, a mouse gesture, strip frames and refused attributes.
 * The fixture resolves three parameter names to fixed ids and puts a fake controller generator in
 * the builder context; the generator records each controller call as a text line. A test builds a
 * widget from an XML string, sets its parameter through SetParameter, which clears the record,
 * then acts on the widget and compares the recorded calls or the text shown.
 */
#include "jucevelmarolib/src/widgets/Combobox.h"
#include "jucevelmarolib/src/widgets/Slider.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/ParametersAttributes.h"
#include "jucevelmarolib/src/widgets/Tooltip.h"
#include "jucevelmarolib/src/widgets/TooltipManager.h"
#include "log/CException.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/support/FakeParameterController.h"

using namespace Velmaro::JuceVelmaroLib;
using DeclarativeUI::UIBuilderContext;
using lumbra_test::FakeControllerGenerator;
using lumbra_test::FakeParameter;
using lumbra_test::LogCapture;
using lumbra_test::XmlText;

namespace
{
// Fixed ids returned by the fixture's resolver; the recorded calls name parameters by these
// numbers.
constexpr std::uint32_t kCutoff = 10;
constexpr std::uint32_t kWave = 20;
constexpr std::uint32_t kMode = 30;

// A skin element built against fake parameters: "Cutoff" (continuous), "Wave" (4 texts), "Mode" (3 texts).
class BoundWidgetTest : public ::testing::Test
{
protected:
    BoundWidgetTest()
        : mGenerator({{kCutoff, FakeParameter{"Cutoff", {}, 0.0f, 0.5f}},
                      {kWave, FakeParameter{"Wave", {"Sine", "Triangle", "Sawtooth", "Square"}, 0.0f, 0.5f}},
                      {kMode, FakeParameter{"Mode", {"A", "B", "C"}, 0.0f, 0.0f}}})
    {
        mContext.mGenerator = &mGenerator;
        // Only the three names resolve; any other gives kNoParamId.
        mContext.mResolveParameterId = [](const std::string&, const std::string& inText, bool) -> std::uint32_t {
            static const std::map<std::string, std::uint32_t> kIds = {
                {"Cutoff", kCutoff}, {"Wave", kWave}, {"Mode", kMode}};
            const auto found = kIds.find(inText);
            return found != kIds.end() ? found->second : DeclarativeUI::kNoParamId;
        };
    }

    // The parsed element stays in mXml until the next Build replaces it, and the caller owns the
    // widget Create returns.
    template <typename Widget>
    std::unique_ptr<Widget> Build(const std::string& inXml)
    {
        mXml = std::make_unique<XmlText>(inXml);
        return std::unique_ptr<Widget>(Widget::Create(mXml->Root(), "w", mContext));
    }

    // Writes through the widget's first bound parameter with notify set, then clears the record so
    // later checks see only what the widget itself sends.
    void SetParameter(DeclarativeUI::IViewControlled& ioWidget, float inValue)
    {
        ioWidget.SetValue(ioWidget.GetParamIdByIndex(0), inValue, true);
        mGenerator.Calls().clear();
    }

    // JUCE's GUI subsystem is initialised first, as the first member, and stays up for the
    // fixture's lifetime.
    juce::ScopedJuceInitialiser_GUI mGui;
    FakeControllerGenerator mGenerator;
    UIBuilderContext mContext;
    std::unique_ptr<XmlText> mXml;
};
} // namespace

TEST_F(BoundWidgetTest, SliderValueTextUsesItsOwnMappingAndShowsFineDigitsOnlyWhenThere)
{
    struct Case
    {
        const char* mXml;
        float mValue;
        const char* mText;
    };
    // 0.12345 over 0..100 is 12.345 and shows the fine-tune precision of 3 digits, while 0.5 gives
    // exactly 50 and keeps the base precision of 1.
    const Case cases[] = {
        // The parameter's mapping: 0..1, automatic precision.
        {R"(<knob param="Cutoff"/>)", 0.5f, "0.500"},
        {R"(<knob param="Cutoff" mapping-min="0" mapping-max="100" mapping-precision="1"/>)", 0.5f, "50.0"},
        {R"(<knob param="Cutoff" mapping-min="0" mapping-max="100" mapping-precision="1"
                  mapping-precision-finetune="3"/>)",
         0.12345f, "12.345"},
        {R"(<knob param="Cutoff" mapping-min="0" mapping-max="100" mapping-precision="1"
                  mapping-precision-finetune="3"/>)",
         0.5f, "50.0"},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.mXml);
        auto slider = Build<Slider>(entry.mXml);
        // Every built slider takes the name "w" passed to Create and triggers on mouse down.
        EXPECT_EQ(slider->getName(), "w");
        EXPECT_TRUE(slider->GetTriggerOnMouseDown());
        SetParameter(*slider, entry.mValue);
        EXPECT_EQ(slider->GetValueText(kCutoff), entry.mText);
    }
}

TEST_F(BoundWidgetTest, SliderSetsListStepsAndDisplayedPrecision)
{
    struct Case
    {
        const char* mXml;
        float mPosition;
        const char* mCall;
    };
    // Mode has 3 texts, so positions land on 0, 0.5 or 1: 0.4 goes to 0.5, 0.9 goes to 1, and the
    // reversed fader turns 0.9 into 0. Cutoff is continuous and sends 0.12345 unchanged, but with
    // precision 1 over 0..100, 12.345 becomes 12.3 and is sent as 0.123.
    const Case cases[] = {
        {R"(<knob param="Mode"/>)", 0.4f, "SetValue 30 0.5 notify"},
        {R"(<knob param="Mode"/>)", 0.9f, "SetValue 30 1 notify"},
        {R"(<fader param="Mode" style="kVerticalFader" style-reverse="1"/>)", 0.9f, "SetValue 30 0 notify"},
        {R"(<knob param="Cutoff"/>)", 0.12345f, "SetValue 10 0.12345 notify"},
        {R"(<knob param="Cutoff" mapping-min="0" mapping-max="100" mapping-precision="1"/>)", 0.12345f,
         "SetValue 10 0.123 notify"},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.mXml);
        auto slider = Build<Slider>(entry.mXml);
        mGenerator.Calls().clear();
        slider->SetGuiValueNormalized(entry.mPosition);
        // A programmatic move sends a single SetValue with notify, with no BeginEdit or EndEdit
        // around it.
        EXPECT_EQ(mGenerator.Calls(), std::vector<std::string>{entry.mCall});
    }
}

TEST_F(BoundWidgetTest, ParamTooltipRecordsOnlyWidgetsThatAskForIt)
{
    // The manager's record is what the four checks read; param-tooltip="0" is the only difference
    // within each pair.
    ParamTooltipManager manager(new ParamTooltip(false));
    mContext.mParamTooltipManager = &manager;
    auto knob = Build<Slider>(R"(<knob param="Cutoff"/>)");
    auto quietKnob = Build<Slider>(R"(<knob param="Cutoff" param-tooltip="0"/>)");
    auto combobox = Build<Combobox>(R"(<combobox param="Wave"/>)");
    auto quietCombobox = Build<Combobox>(R"(<combobox param="Wave" param-tooltip="0"/>)");
    EXPECT_TRUE(manager.IsRecorded(knob.get()));
    EXPECT_FALSE(manager.IsRecorded(quietKnob.get()));
    EXPECT_TRUE(manager.IsRecorded(combobox.get()));
    EXPECT_FALSE(manager.IsRecorded(quietCombobox.get()));

    // Without a manager nothing is recorded anywhere.
    mContext.mParamTooltipManager = nullptr;
    // Building must still succeed with no manager in the context.
    EXPECT_NO_THROW(Build<Slider>(R"(<knob param="Cutoff"/>)"));
}

TEST_F(BoundWidgetTest, SliderStateCarriesTheParameterValue)
{
    // The fader is reversed, yet the saved state holds the parameter value, not the drawn
    // position.
    auto slider = Build<Slider>(R"(<fader param="Cutoff" style="kHorizontalFader" style-reverse="1"/>)");
    SetParameter(*slider, 0.25f);
    const auto properties = slider->WriteNameToProperties();
    ASSERT_EQ(properties.count("slidervalue"), 1U);
    // The value is written with six decimals.
    EXPECT_EQ(properties.at("slidervalue"), "0.250000");

    DeclarativeUI::SmartComponent::Properties read = properties;
    read["slidervalue"] = "0.750000";
    // A stored value is sent to the parameter without notify, unlike the user edits.
    EXPECT_TRUE(slider->ReadNameFromProperties(read));
    EXPECT_EQ(mGenerator.Calls(), std::vector<std::string>{"SetValue 10 0.75"});
    read.erase("slidervalue");
    // A missing key makes the read fail.
    EXPECT_FALSE(slider->ReadNameFromProperties(read));
}

TEST_F(BoundWidgetTest, SliderDragIsOneGestureFromThePressValue)
{
    auto slider = Build<Slider>(R"(<knob param="Cutoff"/>)");
    slider->setSize(40, 40);
    SetParameter(*slider, 0.5f);
    const juce::Time now = juce::Time::getCurrentTime();
    // A mouse event at (20, inY) on the slider, pressed at (20, 20); the last flag marks it as
    // dragged whenever inY differs from the press.
    const auto event = [&](float inY) {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {20.0f, inY}, {}, 0.0f, 0.0f, 0.0f,
                                0.0f, 0.0f, slider.get(), slider.get(), now, {20.0f, 20.0f}, now, 1, inY != 20.0f);
    };
    // The value moves from the press value: 0.5 + 25 / 250 = 0.6, sent between one BeginEdit and
    // one EndEdit.
    slider->mouseDown(event(20.0f));
    slider->mouseDrag(event(-5.0f));
    slider->mouseUp(event(-5.0f));
    // 25 pixels up of 250 for the full range.
    EXPECT_EQ(mGenerator.Calls(), (std::vector<std::string>{"BeginEdit 10", "SetValue 10 0.6 notify", "EndEdit 10"}));
}

TEST_F(BoundWidgetTest, KnobDrawsTheFrameOfItsValue)
{
    // Four 10 x 10 frames stacked: red, green, blue, white.
    const juce::Colour colours[] = {juce::Colours::red, juce::Colours::lime, juce::Colours::blue, juce::Colours::white};
    // A 10 × 40 ARGB image cleared to transparent, then filled with one 10-pixel band per frame.
    juce::Image strip(juce::Image::ARGB, 10, 40, true);
    for (int frame = 0; frame < 4; ++frame)
        strip.clear({0, frame * 10, 10, 10}, colours[frame]);
    // Built directly from the strip with 4 frames, without skin XML.
    Slider knob("k", strip, 4, &mGenerator, kCutoff, Slider::kRotaryKnob, false);
    // Before sizing, the knob is one frame high: 40 / 4 = 10.
    EXPECT_EQ(knob.getHeight(), 10);
    knob.setSize(20, 20);
    struct Case
    {
        float mValue;
        int mFrame;
    };
    // 0.99 and 1.0 both give the last frame, 0.5 the third and 0.3 the second.
    for (const Case& entry : {Case{0.0f, 0}, Case{0.3f, 1}, Case{0.5f, 2}, Case{0.99f, 3}, Case{1.0f, 3}})
    {
        SCOPED_TRACE(entry.mValue);
        SetParameter(knob, entry.mValue);
        juce::Image canvas(juce::Image::ARGB, 20, 20, true);
        juce::Graphics graphics(canvas);
        knob.paint(graphics);
        // The centre pixel of the 20 × 20 canvas lies inside the painted frame, so its colour
        // names the frame drawn.
        EXPECT_EQ(canvas.getPixelAt(10, 10).getARGB(), colours[entry.mFrame].getARGB());
    }
}

TEST_F(BoundWidgetTest, SliderBadAttributesThrow)
{
    struct Case
    {
        const char* mXml;
        const char* mText;
    };
    // Rows with an empty text accept any CException message, since searching for an empty string
    // matches at 0; they only require Create to throw.
    const Case cases[] = {
        {R"(<knob param="Cutoff" mapping-min="0"/>)", "Attribute (mapping-max) required not defined"},
        {R"(<knob param="Cutoff" mapping="nocurve" mapping-min="0" mapping-max="1"/>)", ""},
        {R"(<knob param="Cutoff" image="missing.png"/>)", "Attribute (image-nb) required not defined"},
        {R"(<knob param="Cutoff" style-reverse="2"/>)", ""},
        {R"(<knob param="Cutoff" mapping="linear"/>)", "Attribute (mapping-min) required not defined"},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.mXml);
        // Alive counts the generator's live controllers; a refused widget must release any it
        // created.
        const int alive = mGenerator.Alive();
        try
        {
            Build<Slider>(entry.mXml);
            // Reached only when Create returned without throwing.
            ADD_FAILURE() << "no exception";
        }
        catch (const Velmaro::CException& inError)
        {
            EXPECT_NE(std::string(inError.what()).find(entry.mText), std::string::npos) << inError.what();
        }
        // Nothing of a refused widget stays behind.
        EXPECT_EQ(mGenerator.Alive(), alive);
    }
}

TEST_F(BoundWidgetTest, ComboboxShowsTheTextOfTheValueAndSendsChoices)
{
    // nb-char-max="3" limits the shown text to three characters.
    auto combobox = Build<Combobox>(R"(<combobox param="Wave" nb-char-max="3"/>)");
    EXPECT_TRUE(combobox->GetTriggerOnMouseDown());
    std::vector<std::string> texts;
    DeclarativeUI::Slots sink;
    sink.RegisterSlot("Got", DeclarativeUI::kSignalString,
                      DeclarativeUI::SlotString([&texts](const std::string& inText) { texts.push_back(inText); }));
    // Connects the combobox's TextChanged signal to a slot that collects each text.
    ASSERT_TRUE(DeclarativeUI::SignalConnector(*combobox, sink).Connect("TextChanged", "Got"));

    // 4 texts at 0.5: text 2. The cut applies from the first update after the attributes.
    combobox->UpdateView(kWave);
    // Index 2 of Sine, Triangle, Sawtooth and Square is Sawtooth: the box shows its first three
    // characters, while the signal carries the whole text.
    EXPECT_EQ(combobox->GetIndex(), 2);
    EXPECT_EQ(combobox->GetText(), "Saw");
    EXPECT_EQ(texts, std::vector<std::string>{"Sawtooth"});

    mGenerator.Calls().clear();
    // Index 1 is sent as 1 / (4 − 1) = 0.333333 inside one edit; index 7 is past the last item and
    // sends nothing, so the box keeps "Tri".
    combobox->SelectIndex(1);
    combobox->SelectIndex(7);
    EXPECT_EQ(mGenerator.Calls(),
              (std::vector<std::string>{"BeginEdit 20", "SetValue 20 0.333333 notify", "EndEdit 20"}));
    EXPECT_EQ(combobox->GetText(), "Tri");

    LogCapture log({"gui"});
    // 1.2 is above the normalised range: one log line is written and the index is held at the last
    // item, 3.
    SetParameter(*combobox, 1.2f);
    EXPECT_EQ(log.Count("Combobox updated to a > 1 value"), 1U);
    EXPECT_EQ(combobox->GetIndex(), 3);
}

TEST_F(BoundWidgetTest, ComboboxBadHeaderThrows)
{
    // header="2" is refused while the combobox is built.
    EXPECT_THROW(Build<Combobox>(R"(<combobox param="Wave" header="2"/>)"), Velmaro::CException);
}
