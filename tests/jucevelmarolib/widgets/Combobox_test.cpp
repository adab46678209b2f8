/*
 * Tests for the Combobox widget, run through a scripted popup whose menu is read back as text
 * lines and whose answer each test sets. The fixture parses an XML element with Combobox::Create,
 * copies the parsed character limit and header settings onto a ScriptedCombobox bound to the
 * shared "Wave" list parameter, and can connect its TextChanged and SwitchIdx signals to recording
 * slots. Each test then changes the parameter's value, texts, validity or MIDI-learn answer, calls
 * UpdateView or sends a press, and checks the index, the shown text, the
 * BeginEdit/SetValue/EndEdit calls, the menu entries, the signals and the log lines.
 */
#include "jucevelmarolib/src/widgets/Combobox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/ParametersAttributes.h"
#include "log/CException.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/jucevelmarolib/widgets/ComboboxTestSupport.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"

using namespace Velmaro::JuceVelmaroLib;
using lumbra_test::ListGenerator;
using lumbra_test::ListParameter;
using lumbra_test::LogCapture;
using lumbra_test::MouseAt;
using lumbra_test::Report;
using lumbra_test::XmlText;
using ScriptedCombobox = lumbra_test::ScriptedPopup<>;

namespace
{
// Id the fixture's resolver returns for the name "Wave"; it resolves every other name to
// kNoParamId.
constexpr std::uint32_t kComboWave = 20;

// A right-button press at (2, 2); the refused-press test uses it to check that the flag reaching
// SelectForMidiLearn is true.
juce::MouseEvent RightClickAt(juce::Component& inComponent)
{
    const juce::Time now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {2.0f, 2.0f},
                            juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            &inComponent, &inComponent, now, {2.0f, 2.0f}, now, 1, false);
}

class ComboboxTest : public ::testing::Test
{
protected:
    // mWave is made in the initialiser list, so the parameter already has four texts and the value
    // 0.5 when any controller is created; with four texts 0.5 maps to index 2, "Sawtooth".
    ComboboxTest() : mWave(mGenerator.Add(kComboWave, "Wave", {"Sine", "Triangle", "Sawtooth", "Square"}, 0.5f))
    {
        // The context lets Combobox::Create reach the generator and turn param="Wave" into
        // kComboWave.
        mContext.mGenerator = &mGenerator;
        mContext.mResolveParameterId = [](const std::string&, const std::string& inText, bool) -> std::uint32_t {
            return inText == "Wave" ? kComboWave : DeclarativeUI::kNoParamId;
        };
    }

    // A scripted combo box with the attributes the element gives, as Create reads them.
    std::unique_ptr<ScriptedCombobox> Make(const std::string& inXml = "<combobox param=\"Wave\"/>")
    {
        XmlText xml(inXml);
        // Create only parses the attributes here and its widget is dropped after the three
        // settings are copied; an element Create rejects throws from Make, which the header="2"
        // case relies on.
        std::unique_ptr<Combobox> read(Combobox::Create(xml.Root(), "Combo", mContext));
        // Built directly, not taken from Create, because only the scripted type overrides
        // ShowPopup.
        auto combobox = std::make_unique<ScriptedCombobox>("Combo", &mGenerator, kComboWave);
        combobox->SetNbCharMax(read->GetNbCharMax());
        combobox->SetHasHeader(read->GetHasHeader());
        combobox->SetHeaderName(read->GetHeaderName());
        // Gives the widget a size, so the point MouseAt builds at (2, 2) falls inside it.
        combobox->setBounds(0, 0, 80, 20);
        return combobox;
    }

    // Records "TextChanged" and "SwitchIdx" as "<text>" and "#<index>".
    void Listen(Combobox& ioCombobox)
    {
        // Each call replaces mSink, which drops the slots of any earlier call.
        mSink = std::make_unique<DeclarativeUI::Slots>();
        mSink->RegisterSlot(
            "Text", DeclarativeUI::kSignalString,
            DeclarativeUI::SlotString([this](const std::string& inText) { mSignals.push_back(inText); }));
        mSink->RegisterSlot("Index", DeclarativeUI::kSignalInt, DeclarativeUI::SlotInt([this](int inIndex) {
                                mSignals.push_back("#" + std::to_string(inIndex));
                            }));
        // An ASSERT failure here ends only Listen, not the calling test.
        ASSERT_TRUE(DeclarativeUI::SignalConnector(ioCombobox, *mSink).Connect("TextChanged", "Text"));
        ASSERT_TRUE(DeclarativeUI::SignalConnector(ioCombobox, *mSink).Connect("SwitchIdx", "Index"));
    }

    // Declared first, so JUCE's GUI is initialised before the other members are built.
    juce::ScopedJuceInitialiser_GUI mGui;
    ListGenerator mGenerator;
    // The same object the generator hands to every controller, so a change here is what the widget
    // reads next.
    std::shared_ptr<ListParameter> mWave;
    DeclarativeUI::UIBuilderContext mContext;
    std::unique_ptr<DeclarativeUI::Slots> mSink;
    std::vector<std::string> mSignals;
};
} // namespace

TEST_F(ComboboxTest, ValuesMapToIndexesAndChosenIndexesReadBackAsThemselves)
{
    // Value → index: min(int(n * x), n - 1).
    struct Shown
    {
        float mValue;
        int mIndex;
    };
    // Worked with n = 4: 0.2499 × 4 = 0.9996 gives 0, 0.75 × 4 = 3 gives 3, and 1.0 × 4 = 4 is
    // clamped to n - 1 = 3.
    const Shown shown[] = {{0.0f, 0}, {0.2499f, 0}, {0.25f, 1}, {0.5f, 2}, {0.7499f, 2}, {0.75f, 3}, {1.0f, 3}};
    auto combobox = Make();
    for (const Shown& entry : shown)
    {
        mWave->mValue = entry.mValue;
        combobox->UpdateView(kComboWave);
        EXPECT_EQ(combobox->GetIndex(), entry.mIndex) << entry.mValue;
    }

    // Index → value: i / (n - 1), 0 for one text; the parameter's answer shows the chosen index again.
    for (int count = 1; count <= 7; ++count)
    {
        // The widget is not rebuilt; the controller reads mItems on every call, so the next press
        // sees the new count.
        mWave->mItems.assign(static_cast<std::size_t>(count), "t");
        for (int index = 0; index < count; ++index)
        {
            SCOPED_TRACE(std::to_string(index) + " of " + std::to_string(count));
            mWave->mCalls.clear();
            // Menu item ids are index + 1, as the entries "1 Sine" … "4 Square" show.
            combobox->mAnswer = [index] { return index + 1; };
            combobox->mouseDown(MouseAt(*combobox, 2, 2));
            // For example count 4 and index 2 send 2 / 3; a single text sends 0, which also avoids
            // dividing by zero.
            const float sent = count > 1 ? static_cast<float>(index) / static_cast<float>(count - 1) : 0.0f;
            // Exactly one SetValue, bracketed by BeginEdit and EndEdit.
            ASSERT_EQ(mWave->mCalls.size(), 3U);
            EXPECT_EQ(mWave->mCalls[0], "BeginEdit");
            EXPECT_EQ(mWave->mCalls[1].rfind("SetValue ", 0), 0U);
            EXPECT_FLOAT_EQ(mWave->mValue, sent);
            EXPECT_EQ(mWave->mCalls[2], "EndEdit");
            // Sending 2 / 3 with four texts reads back as int(4 × 0.667) = 2, the index that was
            // chosen.
            EXPECT_EQ(combobox->GetIndex(), index);
        }
    }
}

TEST_F(ComboboxTest, SignalsCarryTheFullTextWhileTheShownTextIsCutAtCharacters)
{
    struct Case
    {
        const char* mMaximum;
        const char* mText;
        const char* mShown;
    };
    // nb-char-max counts characters, not bytes; a negative maximum shows the whole text.
    const Case cases[] = {
        {"3", "Sawtooth", "Saw"},
        {"0", "Sawtooth", ""},
        {"-1", "Sawtooth", "Sawtooth"},
        {"20", "Sawtooth", "Sawtooth"},
        {"x", "Sawtooth", ""}, // no number reads as 0
        // Two-, three- and four-byte characters stay whole.
        {"2", "\xc3\x9c\x62\x65r", "\xc3\x9c\x62"},
        {"3", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x83\x86", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
        {"1", "\xf0\x9f\x8e\xb9 keys", "\xf0\x9f\x8e\xb9"},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.mText + std::string(" / ") + entry.mMaximum);
        // The chosen text is the second one, so menu answer 2 picks it as index 1.
        mWave->mItems = {"Sine", entry.mText};
        mWave->mValue = 0.0f;
        auto combobox = Make(std::string("<combobox param=\"Wave\" nb-char-max=\"") + entry.mMaximum + "\"/>");
        mSignals.clear();
        Listen(*combobox);
        combobox->mAnswer = [] { return 2; };
        combobox->mouseDown(MouseAt(*combobox, 2, 2));
        EXPECT_EQ(combobox->GetText(), entry.mShown);
        // Once from the parameter's echo of the sent value, once after sending.
        EXPECT_EQ(mSignals, (std::vector<std::string>{entry.mText, "#1", entry.mText, "#1"}));
    }

    // From the parameter too: the host's change is announced the same way.
    auto combobox = Make();
    mSignals.clear();
    Listen(*combobox);
    mWave->mValue = 0.0f;
    combobox->UpdateView(kComboWave);
    EXPECT_EQ(mSignals, (std::vector<std::string>{"Sine", "#0"}));
}

TEST_F(ComboboxTest, TheMenuListsEveryTextWithTheCurrentOneTickedUnderItsHeader)
{
    struct Case
    {
        const char* mXml;
        const char* mHeader; // none: no header entry
    };
    // Without header attributes the header is the parameter's name; header="0" leaves it out even
    // when a name is given.
    const Case cases[] = {
        {R"(<combobox param="Wave"/>)", "header Wave"},
        {R"(<combobox param="Wave" header="1" header-name="Shape"/>)", "header Shape"},
        {R"(<combobox param="Wave" header="0" header-name="Shape"/>)", nullptr},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.mXml);
        auto combobox = Make(entry.mXml);
        combobox->mouseDown(MouseAt(*combobox, 2, 2));
        // Value 0.5 is index 2, so entry 3 is the ticked one.
        std::vector<std::string> expected{"1 Sine", "2 Triangle", "3 Sawtooth ticked", "4 Square"};
        if (entry.mHeader != nullptr)
            expected.insert(expected.begin(), entry.mHeader);
        EXPECT_EQ(combobox->mEntries, expected);
    }

    // The menu on its own, with its constructor's arguments.
    lumbra_test::ListController controller(mWave, nullptr, kComboWave);
    // From these two calls, the second argument is the ticked index (7 ticks nothing) and the
    // third decides the header entry.
    EXPECT_EQ(lumbra_test::MenuEntries(ControllerPopupMenu(controller, 0, true, "")),
              (std::vector<std::string>{"header Wave", "1 Sine ticked", "2 Triangle", "3 Sawtooth", "4 Square"}));
    EXPECT_EQ(lumbra_test::MenuEntries(ControllerPopupMenu(controller, 7, false, "")),
              (std::vector<std::string>{"1 Sine", "2 Triangle", "3 Sawtooth", "4 Square"}));

    // header takes only 0 or 1; "2" makes Create throw.
    EXPECT_THROW(Make(R"(<combobox param="Wave" header="2"/>)"), Velmaro::CException);
}

TEST_F(ComboboxTest, ADismissedMenuOrAWidgetGoneMeanwhileSendsNothing)
{
    auto combobox = Make();
    // Answer 0 is a dismissed menu: nothing is sent and the index stays at 2.
    combobox->mAnswer = [] { return 0; };
    combobox->mouseDown(MouseAt(*combobox, 2, 2));
    EXPECT_EQ(combobox->mShown, 1);
    EXPECT_TRUE(mWave->mCalls.empty());
    EXPECT_EQ(combobox->GetIndex(), 2);

    // The editor closed while the menu ran: the answer reaches no dead widget.
    ScriptedCombobox* raw = combobox.get();
    // The answer destroys the widget while ShowPopup is still running, so mouseDown must not reach
    // the controller afterwards.
    raw->mAnswer = [&combobox] {
        combobox.reset();
        return 1;
    };
    raw->mouseDown(MouseAt(*raw, 2, 2));
    EXPECT_EQ(combobox, nullptr);
    EXPECT_TRUE(mWave->mCalls.empty());
}

TEST_F(ComboboxTest, AWidgetOffTheScreenOpensNoMenu)
{
    // The real menu needs a window to attach to: a tree built without a screen gets none, and no crash.
    Combobox combobox("Combo", &mGenerator, kComboWave);
    combobox.setBounds(0, 0, 80, 20);
    LogCapture log({"gui"});
    combobox.mouseDown(MouseAt(combobox, 2, 2));
    EXPECT_EQ(log.Count("Combobox Combo opens no menu: it is not on the screen"), 1U);
    EXPECT_TRUE(mWave->mCalls.empty());
}

TEST_F(ComboboxTest, RefusedPressesOpenNoMenuAndLogWhy)
{
    struct Case
    {
        const char* mWhat;
        bool mEnabled;
        bool mValid;
        bool mLearnTakes;
        bool mTexts;
        const char* mLines;
    };
    // Each case has one reason to refuse the press; the two logged lines report isEnabled and
    // IsValid, so the last two cases log the same lines.
    const Case cases[] = {
        {"disabled", false, true, false, true,
         "\n[LOG] ## isEnabled() = 0\n[LOG] ## GetParameterController().IsValid() = 1"},
        {"invalid", true, false, false, true,
         "\n[LOG] ## isEnabled() = 1\n[LOG] ## GetParameterController().IsValid() = 0"},
        {"no texts", true, true, false, false,
         "\n[LOG] ## isEnabled() = 1\n[LOG] ## GetParameterController().IsValid() = 1"},
        {"MIDI learn", true, true, true, true,
         "\n[LOG] ## isEnabled() = 1\n[LOG] ## GetParameterController().IsValid() = 1"},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.mWhat);
        // Reset on every pass, because the "no texts" case clears them.
        mWave->mItems = {"Sine", "Square"};
        auto combobox = Make();
        combobox->setEnabled(entry.mEnabled);
        mWave->mValid = entry.mValid;
        mWave->mLearnTakes = entry.mLearnTakes;
        mWave->mLearnAsked.clear();
        if (!entry.mTexts)
            mWave->mItems.clear();
        combobox->mAnswer = [] { return 1; };
        LogCapture log({"parameters"});
        combobox->mouseDown(RightClickAt(*combobox));
        EXPECT_EQ(combobox->mShown, 0);
        EXPECT_TRUE(mWave->mCalls.empty());
        // MIDI learn is asked first, with the right button.
        EXPECT_EQ(mWave->mLearnAsked, std::vector<bool>{true});
        EXPECT_EQ(lumbra_test::Reports(log), (std::vector<Report>{{"parameters", "error", entry.mLines}}));
        // Restores the shared parameter for the next case.
        mWave->mValid = true;
        mWave->mLearnTakes = false;
    }
}

TEST_F(ComboboxTest, OutOfRangeValuesAndIndexesAreLoggedAndTolerated)
{
    auto combobox = Make();
    Listen(*combobox);
    struct Case
    {
        float mValue;
        const char* mLog;
        const char* mShown;
    };
    // Above 1 is clamped to the last text; a negative value and NaN are both logged as negative
    // and show the first text.
    const Case cases[] = {
        {1.2f, "Combobox updated to a > 1 value\n[LOG] ## getName() = Combo\n[LOG] ## new_value = 1.2", "Square"},
        {-0.5f, "Combobox updated to a negative value\n[LOG] ## getName() = Combo\n[LOG] ## new_value = -0.5", "Sine"},
        {std::numeric_limits<float>::quiet_NaN(),
         "Combobox updated to a negative value\n[LOG] ## getName() = Combo\n[LOG] ## new_value = nan", "Sine"},
    };
    for (const Case& entry : cases)
    {
        LogCapture log({"gui"});
        mWave->mValue = entry.mValue;
        combobox->UpdateView(kComboWave);
        EXPECT_EQ(lumbra_test::Reports(log), (std::vector<Report>{{"gui", "error", entry.mLog}}));
        EXPECT_EQ(combobox->GetText(), entry.mShown);
    }

    // The list shrank under the current index: text and signals stay, the failure is logged.
    mWave->mValue = 1.0f;
    combobox->UpdateView(kComboWave);
    mSignals.clear();
    mWave->mItems = {"Sine", "Triangle"};
    LogCapture log({"parameters"});
    combobox->UpdateTextValue();
    EXPECT_EQ(lumbra_test::Reports(log),
              (std::vector<Report>{{"parameters", "error",
                                    "Combobox::UpdateTextValue failed\n[LOG] ## mIntValue = 3\n[LOG] ## getName() = "
                                    "Combo\n[LOG] ## GetParameterController().GetTextArray().size() = 2"}}));
    EXPECT_EQ(combobox->GetText(), "Square");
    EXPECT_TRUE(mSignals.empty());

    // A parameter without texts shows index 0 and logs the same failure.
    mWave->mItems.clear();
    log.Clear();
    combobox->UpdateView(kComboWave);
    EXPECT_EQ(combobox->GetIndex(), 0);
    EXPECT_EQ(log.Count("Combobox::UpdateTextValue failed"), 1U);
}

TEST_F(ComboboxTest, MidiLearnOverlayCoversTheWidget)
{
    auto combobox = Make();
    const auto paint = [&] {
        // A cleared 80 × 20 image, so a pixel nothing paints stays fully transparent.
        juce::Image image(juce::Image::ARGB, 80, 20, true);
        juce::Graphics g(image);
        combobox->paintEntireComponent(g, true);
        return image;
    };
    // With mOverlay off, PaintMidiLearn paints nothing, so the centre stays transparent.
    EXPECT_EQ(paint().getPixelAt(40, 10).getAlpha(), 0);
    mWave->mOverlay = true;
    // With mOverlay on, the centre pixel is exactly the colour PaintMidiLearn set.
    EXPECT_EQ(paint().getPixelAt(40, 10), juce::Colour(0xffff0000U));
}
