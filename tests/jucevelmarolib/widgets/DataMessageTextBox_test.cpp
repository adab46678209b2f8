// The data text box: the encode and decode rules of its four types with their log lines, Return, Escape and
// focus loss through the editor with the signals, a refused value, the typing filters, and the
// "data_message_textbox" element.
#include "jucevelmarolib/src/widgets/DataMessageTextBox.h"

#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "tests/jucevelmarolib/DeclarativeUI/SkinBuildTestSupport.h"
#include "tests/jucevelmarolib/LookTestSupport.h"
#include "tests/support/ContentsTestBuilder.h"
#include "tests/support/FakeParameterController.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TestEnv.h"

using namespace Velmaro::JuceVelmaroLib;
using DeclarativeUI::SmartComponent;
using lumbra_test::FakeControllerJournal;
using lumbra_test::FakeParameter;
using lumbra_test::FakeParameterController;

namespace
{
// Id of every box Make builds; SizedGenerator ignores the id it is given.
constexpr std::uint32_t kData = 7;

// Like a controller that checks sizes: a value longer than the parameter's size is refused, the old one kept.
class SizedController : public FakeParameterController
{
public:
    SizedController(DeclarativeUI::IViewControlled* inWidget, std::size_t inSize, std::string inInitial)
        : FakeParameterController(kData, FakeParameter{"Data", {}, 0.0f, 0.0f}, inWidget,
                                  std::make_shared<FakeControllerJournal>()),
          mSize(inSize)
    {
        // The initial value goes through the base directly, so it is not counted in mWrites and
        // the size limit does not apply to it.
        FakeParameterController::SetDataValue(inInitial, 0);
    }
    void SetDataValue(const std::string& inData, int inFlags) override
    {
        // Every write is counted, refused or not; a value longer than mSize bytes leaves the
        // stored one unchanged.
        ++mWrites;
        if (inData.size() <= mSize)
            FakeParameterController::SetDataValue(inData, inFlags);
    }
    int mWrites = 0;

private:
    std::size_t mSize;
};

class SizedGenerator : public DeclarativeUI::IParameterControllerGenerator
{
public:
    IParameterController* CreateParameterController(std::uint32_t /*inParamId*/, juce::Component* /*inOwner*/,
                                                    DeclarativeUI::IViewControlled* inWidget) override
    {
        // The newest controller is kept in mLast, so a test reads the controller of the box it
        // built last.
        mLast = new SizedController(inWidget, mSize, mInitial);
        return mLast;
    }
    // Read when the controller is created, so a test sets these before Make.
    std::size_t mSize = 64;
    std::string mInitial;
    SizedController* mLast = nullptr;
};

// Builds a string from byte values; zero bytes stay in it, where a string literal would end at the
// first one.
std::string Bytes(std::initializer_list<int> inBytes)
{
    std::string bytes;
    for (const int byte : inBytes)
        bytes.push_back(static_cast<char>(byte));
    return bytes;
}

class DataMessageTextBoxTest : public lumbra_test::LookTest
{
protected:
    // UpdateAfterChildrenLoading is called as the builder would call it after loading; a password
    // character of 0 means none.
    std::unique_ptr<DataMessageTextBox> Make(DataMessageTextBox::DataType inType, juce::juce_wchar inPassword = 0)
    {
        auto box = std::make_unique<DataMessageTextBox>("Box", kData, &mGenerator, inType, inPassword);
        box->setSize(120, 20);
        box->UpdateAfterChildrenLoading();
        return box;
    }

    // Counts the emissions of a signal of the box.
    static std::shared_ptr<int> Count(DataMessageTextBox& ioBox, const std::string& inSignal)
    {
        // Shared with the slot, so the count lives on for as long as either holds it.
        auto count = std::make_shared<int>(0);
        DeclarativeUI::RegistryEntry entry;
        EXPECT_TRUE(ioBox.GetSignal(inSignal, entry));
        // Expects the signal's entry to hold a SignalVoid pointer; std::any_cast throws if it
        // holds anything else.
        std::any_cast<DeclarativeUI::SignalVoid*>(entry.mContent)->connect([count] { ++*count; });
        return count;
    }

    // Runs the message loop until the condition holds; false only after a hang.
    static bool PumpUntil(const std::function<bool()>& inCondition) { return lumbra_test::PumpUntil(inCondition); }

    SizedGenerator mGenerator;
};

TEST_F(DataMessageTextBoxTest, CommitsEncodeTheTypedTextAndShowTheNormalForm)
{
    // The log line runs the typed text straight into "it will be truncated…", with no space
    // between them.
    const std::string tooLong = "the text entered in datamessagebox encode is too long : ";
    struct Case
    {
        DataMessageTextBox::DataType mType;
        std::string mTyped;
        std::string mBytes;
        std::string mShown;
        std::string mLog; // the one gui line the commit writes, if any
    };
    // Bytes are stored least significant first, four in all: "0x00FF" gives FF 00 00 00 and shows
    // "0xff"; "0x123456789a" keeps the digits 12345678 and gives 78 56 34 12; decimal "123456789"
    // keeps 12345678 = 0xBC614E and gives 4E 61 BC 00. Text that does not read stores no bytes and
    // shows zero; string and filename types store the text as typed.
    const std::vector<Case> cases = {
        {DataMessageTextBox::kHexa, "0x00FF", Bytes({0xFF, 0, 0, 0}), "0xff", ""},
        {DataMessageTextBox::kHexa, "FFFFFFFF", Bytes({0xFF, 0xFF, 0xFF, 0xFF}), "0xffffffff", ""},
        {DataMessageTextBox::kHexa, "", Bytes({0, 0, 0, 0}), "0x0", ""},
        {DataMessageTextBox::kHexa, "0x", Bytes({0, 0, 0, 0}), "0x0", ""},
        {DataMessageTextBox::kHexa, "0000", Bytes({0, 0, 0, 0}), "0x0", ""},
        {DataMessageTextBox::kHexa, "x12", Bytes({}), "0x0",
         "the text entered in datamessagebox encode is non hexadecimal : x12"},
        {DataMessageTextBox::kHexa, "1x2", Bytes({}), "0x0",
         "the text entered in datamessagebox encode is non hexadecimal : 1x2"},
        {DataMessageTextBox::kHexa, "0x123456789a", Bytes({0x78, 0x56, 0x34, 0x12}), "0x12345678",
         tooLong + "0x123456789ait will be truncated to the 8 first digits"},
        {DataMessageTextBox::kDecimal, "007", Bytes({7, 0, 0, 0}), "7", ""},
        {DataMessageTextBox::kDecimal, "99999999", Bytes({0xFF, 0xE0, 0xF5, 0x05}), "99999999", ""},
        {DataMessageTextBox::kDecimal, "123456789", Bytes({0x4E, 0x61, 0xBC, 0x00}), "12345678",
         tooLong + "123456789it will be truncated to the 8 first digits"},
        {DataMessageTextBox::kDecimal, "0x10", Bytes({}), "0",
         "the text entered in datamessagebox encode is non decimal : 0x10"},
        {DataMessageTextBox::kString, "h\xC3\xA9llo 0x1", "h\xC3\xA9llo 0x1", "h\xC3\xA9llo 0x1", ""},
        {DataMessageTextBox::kFilename, "take 1.wav", "take 1.wav", "take 1.wav", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mTyped);
        auto box = Make(c.mType);
        mLog->Clear();
        // As typed text arrives, bypassing the typing filters: the commit alone decides.
        box->GetEditor().setText(juce::String::fromUTF8(c.mTyped.c_str()), false);
        box->textEditorFocusLost(box->GetEditor());
        EXPECT_EQ(mGenerator.mLast->GetDataValue(), c.mBytes);
        EXPECT_EQ(box->GetText(), c.mShown);
        EXPECT_EQ(box->GetLastText(), c.mShown);
        // Only the gui lines that contain "datamessagebox".
        const std::vector<std::string> lines = lumbra_test::GuiLines(*mLog, "datamessagebox");
        if (c.mLog.empty())
            EXPECT_TRUE(lines.empty());
        else
            EXPECT_EQ(lines, std::vector<std::string>{c.mLog});
    }
    // The levels: a number that does not read is an error, a long one a warning.
    auto box = Make(DataMessageTextBox::kDecimal);
    mLog->Clear();
    // "12x" does not read as a number and logs an error; "1234567890" is cut to eight digits and
    // logs a warning, in that order.
    box->GetEditor().setText("12x", false);
    box->textEditorFocusLost(box->GetEditor());
    box->GetEditor().setText("1234567890", false);
    box->textEditorFocusLost(box->GetEditor());
    const std::vector<lumbra_test::Report> reports = lumbra_test::Reports(*mLog);
    ASSERT_EQ(reports.size(), 2U);
    EXPECT_EQ(reports[0].mLevel, "error");
    EXPECT_EQ(reports[1].mLevel, "warning");
}

TEST_F(DataMessageTextBoxTest, ParameterValuesDecodeFromTheirFirstFourBytes)
{
    struct Case
    {
        std::string mBytes;
        std::string mHexa;
        std::string mDecimal;
    };
    // Decoding reads the first four bytes, least significant first: 34 12 is 0x1234, shorter input
    // counts as zeros, and bytes after the fourth are ignored, so 01 02 03 04 05 06 gives
    // 0x04030201 = 67305985.
    const std::vector<Case> cases = {
        {Bytes({0x34, 0x12}), "0x1234", "4660"},
        {Bytes({1, 2, 3, 4, 5, 6}), "0x4030201", "67305985"},
        {Bytes({}), "0x0", "0"},
        {Bytes({0xFF, 0xFF, 0xFF, 0xFF}), "0xffffffff", "4294967295"},
    };
    for (const Case& c : cases)
    {
        // Set before Make, so both new controllers start with these bytes.
        mGenerator.mInitial = c.mBytes;
        auto hexa = Make(DataMessageTextBox::kHexa);
        auto decimal = Make(DataMessageTextBox::kDecimal);
        hexa->UpdateView(kData);
        decimal->UpdateView(kData);
        EXPECT_EQ(hexa->GetText(), c.mHexa);
        EXPECT_EQ(decimal->GetText(), c.mDecimal);
        // A change from elsewhere is shown, but is not what Escape goes back to.
        EXPECT_EQ(hexa->GetLastText(), "");
    }
    mGenerator.mInitial = "any text";
    auto text = Make(DataMessageTextBox::kString);
    text->UpdateView(kData);
    EXPECT_EQ(text->GetText(), "any text");
}

TEST_F(DataMessageTextBoxTest, ReturnEscapeAndFocusLossThroughTheEditor)
{
    // The parameter holds 0x10 and shows it after UpdateView, but no commit has set the last text
    // yet.
    mGenerator.mInitial = Bytes({0x10});
    auto box = Make(DataMessageTextBox::kHexa);
    const auto returns = Count(*box, "ReturnKeyPressed");
    const auto escapes = Count(*box, "EscapeKeyPressed");
    juce::TextEditor& editor = box->GetEditor();
    box->UpdateView(kData);
    ASSERT_EQ(box->GetText(), "0x10");

    // Escape before any commit goes back to the empty text, and leaves the parameter alone.
    editor.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(PumpUntil([&] { return *escapes == 1; }));
    EXPECT_EQ(box->GetText(), "");
    EXPECT_EQ(mGenerator.mLast->mWrites, 0);
    EXPECT_EQ(*returns, 0);

    // Return commits, then signals.
    editor.insertTextAtCaret("00aB");
    editor.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(PumpUntil([&] { return *returns == 1; }));
    EXPECT_EQ(mGenerator.mLast->GetDataValue(), Bytes({0xAB, 0, 0, 0}));
    EXPECT_EQ(box->GetText(), "0xab");

    // Escape now goes back to the committed text.
    editor.insertTextAtCaret("ff");
    editor.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(PumpUntil([&] { return *escapes == 2; }));
    EXPECT_EQ(box->GetText(), "0xab");
    EXPECT_EQ(mGenerator.mLast->GetDataValue(), Bytes({0xAB, 0, 0, 0}));

    // Focus loss commits without a signal.
    editor.setText("0x1f", false);
    // The focus loss is handled later, so the loop runs until the second write (Return made the
    // first).
    editor.focusLost(juce::Component::focusChangedDirectly);
    ASSERT_TRUE(PumpUntil([&] { return mGenerator.mLast->mWrites == 2; }));
    EXPECT_EQ(mGenerator.mLast->GetDataValue(), Bytes({0x1F, 0, 0, 0}));
    EXPECT_EQ(box->GetText(), "0x1f");
    EXPECT_EQ(*returns, 1);
    EXPECT_EQ(*escapes, 2);
}

// Whether the component or anything under it is a caret.
bool HasCaret(juce::Component& inComponent)
{
    // Walks the whole tree, depth first.
    if (dynamic_cast<juce::CaretComponent*>(&inComponent) != nullptr)
        return true;
    for (juce::Component* child : inComponent.getChildren())
        if (HasCaret(*child))
            return true;
    return false;
}

// A placed caret blinks on its own (private) timer, focused or not: a box without the keyboard focus has none,
// so at rest it costs no timer.
TEST_F(DataMessageTextBoxTest, NoCaretBlinksWithoutTheFocus)
{
    auto box = Make(DataMessageTextBox::kHexa);
    box->UpdateView(kData);
    box->GetEditor().insertTextAtCaret("12");
    // The commit and the focus change should both leave the box without a caret child.
    box->textEditorFocusLost(box->GetEditor());
    EXPECT_FALSE(HasCaret(*box));
    box->focusOfChildComponentChanged(juce::Component::focusChangedDirectly);
    EXPECT_FALSE(HasCaret(*box));
}

TEST_F(DataMessageTextBoxTest, ARefusedValueIsNotShownAsStored)
{
    // The limit is 4 bytes; the stored value "abc" fits.
    mGenerator.mSize = 4;
    mGenerator.mInitial = "abc";
    auto box = Make(DataMessageTextBox::kString);
    box->GetEditor().setText("longer than four", false);
    box->textEditorFocusLost(box->GetEditor());
    // The write was attempted and refused, so the box shows the stored "abc" rather than the typed
    // text.
    EXPECT_EQ(mGenerator.mLast->mWrites, 1);
    EXPECT_EQ(box->GetText(), "abc");
    EXPECT_EQ(box->GetLastText(), "abc");
    // SetData reports whether the value was stored: 12 bytes are refused, 4 fit.
    EXPECT_FALSE(box->SetData("longer still"));
    EXPECT_TRUE(box->SetData("abcd"));
}

TEST_F(DataMessageTextBoxTest, TypingFiltersByType)
{
    struct Case
    {
        DataMessageTextBox::DataType mType;
        std::string mTyped;
        std::string mKept;
    };
    const std::vector<Case> cases = {
        {DataMessageTextBox::kHexa, "0xZ1g-Fe", "0x1Fe"},
        {DataMessageTextBox::kDecimal, "12ab3.5", "1235"},
        {DataMessageTextBox::kString, "a/b:c", "a/b:c"},
        // The nine characters a file name cannot carry, typed or pasted.
        {DataMessageTextBox::kFilename, "a\\b/c:d*e?f\"g<h>i|j.wav", "abcdefghij.wav"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mTyped);
        auto box = Make(c.mType);
        box->GetEditor().insertTextAtCaret(juce::String::fromUTF8(c.mTyped.c_str()));
        EXPECT_EQ(box->GetText(), c.mKept);
    }

    // With a maximum, the editor's text stays within it; a selection is replaced, so it does not count.
    juce::TextEditor editor;
    // Removes "/" and allows at most 5 characters: "ab/c" becomes "abc", then only "de" of "defg"
    // fits.
    editor.setInputFilter(new RemoveCharactersFilter("/", 5), true);
    editor.insertTextAtCaret("ab/c");
    editor.insertTextAtCaret("defg");
    EXPECT_EQ(editor.getText(), "abcde");
    // The selected "de" is replaced, so 3 characters remain; "x/yz" loses "/" and only "xy" fits,
    // giving "abcxy".
    editor.setHighlightedRegion(juce::Range<int>(3, 5));
    editor.insertTextAtCaret("x/yz");
    EXPECT_EQ(editor.getText(), "abcxy");
}

TEST_F(DataMessageTextBoxTest, ColoursFollowTheSkinAndTheEnabledState)
{
    // 0x2022 is passed as the password character and the editor must report the same value.
    auto box = Make(DataMessageTextBox::kHexa, 0x2022);
    // The construction defaults.
    EXPECT_EQ(box->GetBackgroundColour(), juce::Colour(0xff000000U));
    EXPECT_EQ(box->GetTextColour(), juce::Colour(0xffffffffU));
    EXPECT_TRUE(box->HasBorder());
    EXPECT_EQ(box->GetEditor().getPasswordCharacter(), 0x2022);
    EXPECT_EQ(box->GetEditor().getBounds(), juce::Rectangle<int>(0, 0, 120, 20));

    // Disabled shows GetDisableColour; enabling again restores the black construction default.
    box->setEnabled(false);
    EXPECT_EQ(box->GetBackgroundColour(), box->GetDisableColour());
    box->setEnabled(true);
    EXPECT_EQ(box->GetBackgroundColour(), juce::Colour(0xff000000U));

    // The border changes with the editor's focus only once a focused colour is given.
    box->SetBorderColour(juce::Colour(0xff00ff00U));
    box->UpdateAfterChildrenLoading();
    box->focusOfChildComponentChanged(juce::Component::focusChangedDirectly);
    EXPECT_EQ(box->GetBorderColour(), juce::Colour(0xff00ff00U));
    // Once a focused colour exists, the unfocused editor's border goes back to green, set before
    // UpdateAfterChildrenLoading, and not to the red set directly afterwards.
    box->SetFocusedBorderColour(juce::Colour(0xffff0000U));
    box->SetBorderColour(juce::Colour(0xffff0000U));
    box->focusOfChildComponentChanged(juce::Component::focusChangedDirectly);
    EXPECT_EQ(box->GetBorderColour(), juce::Colour(0xff00ff00U));
}

class DataMessageTextBoxSkinTest : public lumbra_test::LookTest
{
protected:
    void TearDown() override
    {
        // The builder was made over mRoot, so it goes first; both go before LookTest::TearDown.
        mBuilder.reset();
        mRoot.reset();
        LookTest::TearDown();
    }

    bool Build(const std::string& inAttributes)
    {
        // The old builder refers to the old root, so it is dropped before mRoot is replaced.
        mBuilder.reset();
        mRoot = std::make_unique<SmartComponent>("root");
        mBuilder = std::make_unique<lumbra_test::ContentsTestBuilder>(mRoot.get(),
                                                                      lumbra_test::DemoResource("lumbra_vst3.xml"));
        mLog->Clear();
        const std::string path = Resource("skin.xml");
        // The skin defines a "boxes" style with the decimal type and a background colour;
        // inAttributes is spliced into the single element titled "B".
        lumbra_test::WriteFile(path,
                               R"(<rootnode><sharedcomponents><predefined-style title="boxes" data-type="dec" )"
                               R"(bg-color="ff203040"/></sharedcomponents><components x="0" y="0" w="400" h="200">)"
                               R"(<data_message_textbox title="B" x="10" y="10" w="100" h="20" )" +
                                   inAttributes + "/></components></rootnode>");
        return mBuilder->BuildUI(path);
    }

    std::string Error() const { return lumbra_test::BuildError(*mLog); }

    // Null when no component is titled "B" or it is not a DataMessageTextBox.
    DataMessageTextBox* Box() const { return dynamic_cast<DataMessageTextBox*>(mBuilder->GetComponent("B")); }

    std::unique_ptr<SmartComponent> mRoot;
    std::unique_ptr<lumbra_test::ContentsTestBuilder> mBuilder;
};

TEST_F(DataMessageTextBoxSkinTest, TheElementReadsItsAttributes)
{
    struct Case
    {
        const char* mAttributes;
        DataMessageTextBox::DataType mType;
        juce::juce_wchar mPassword;
    };
    // Without data-type the type is hex and there is no password character; the entity &#x2022; is
    // one character, and the predefined style alone gives decimal.
    const Case cases[] = {
        {R"(param="NoteTuning" internal="1")", DataMessageTextBox::kHexa, 0},
        {R"(param="NoteTuning" internal="1" data-type="hex" password-char="*")", DataMessageTextBox::kHexa, '*'},
        {R"(param="NoteTuning" internal="1" data-type="string" password-char="&#x2022;")", DataMessageTextBox::kString,
         0x2022},
        {R"(param="NoteTuning" internal="1" data-type="filename")", DataMessageTextBox::kFilename, 0},
        {R"(param="NoteTuning" internal="1" predefined-style="boxes")", DataMessageTextBox::kDecimal, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mAttributes);
        ASSERT_TRUE(Build(c.mAttributes)) << Error();
        DataMessageTextBox* box = Box();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetDataType(), c.mType);
        EXPECT_EQ(box->GetEditor().getPasswordCharacter(), c.mPassword);
        // The parameter id must be the one the builder resolves for "NoteTuning" with internal
        // set.
        EXPECT_EQ(box->GetParamIdByIndex(0), mBuilder->FindId("NoteTuning", true));
        EXPECT_EQ(box->GetEditor().getBounds(), juce::Rectangle<int>(0, 0, 100, 20));
    }

    // The common attributes override the construction defaults, and the enabled colour follows them.
    ASSERT_TRUE(Build(
        R"(param="NoteTuning" internal="1" predefined-style="boxes" text-color="ff00ff00" border-color="ff0000ff" )"
        R"(highlight-color="ff112233" highlighted-text-color="ff445566" focused-border-color="ffff0000")"))
        << Error();
    DataMessageTextBox* box = Box();
    // The background comes from the style, and the enable round trip below restores that colour,
    // not the construction default.
    EXPECT_EQ(box->GetBackgroundColour(), juce::Colour(0xff203040U));
    EXPECT_EQ(box->GetEditor().findColour(juce::TextEditor::textColourId), juce::Colour(0xff00ff00U));
    EXPECT_EQ(box->GetEditor().findColour(juce::TextEditor::highlightColourId), juce::Colour(0xff112233U));
    EXPECT_EQ(box->GetEditor().findColour(juce::TextEditor::highlightedTextColourId), juce::Colour(0xff445566U));
    box->setEnabled(false);
    box->setEnabled(true);
    EXPECT_EQ(box->GetBackgroundColour(), juce::Colour(0xff203040U));
    box->focusOfChildComponentChanged(juce::Component::focusChangedDirectly);
    // Without focus the border keeps the skin's border-color.
    EXPECT_EQ(box->GetBorderColour(), juce::Colour(0xff0000ffU));
}

TEST_F(DataMessageTextBoxSkinTest, BadAttributesFailTheBuild)
{
    struct Case
    {
        const char* mAttributes;
        const char* mError; // its beginning
    };
    // Only "hex" is known, so "hexa" fails; password-char needs exactly one character, so empty
    // text, "**" and two entities all fail.
    const Case cases[] = {
        {R"(param="NoteTuning" internal="1" data-type="hexa")", "data_message_textbox B: unknown data type 'hexa'"},
        {R"(param="NoteTuning" internal="1" password-char="")",
         "data_message_textbox B: password-char: must be only one character."},
        {R"(param="NoteTuning" internal="1" password-char="**")",
         "data_message_textbox B: password-char: must be only one character."},
        {R"(param="NoteTuning" internal="1" password-char="&#x2022;&#x2022;")",
         "data_message_textbox B: password-char: must be only one character."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mAttributes);
        EXPECT_FALSE(Build(c.mAttributes));
        // rfind from position 0 checks only that the error begins with the expected text.
        EXPECT_EQ(Error().rfind(c.mError, 0), 0U) << Error();
    }
}
} // namespace
