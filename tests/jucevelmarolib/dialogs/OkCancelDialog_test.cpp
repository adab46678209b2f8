// The Ok/Cancel name dialog without a display: the name rule, the buttons, and how OK, the keys and the
// combo boxes check names and switch OK.
#include "jucevelmarolib/src/dialogs/OkCancelDialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/jucevelmarolib/LookTestSupport.h"
#include "tests/jucevelmarolib/dialogs/DialogTestSupport.h"
#include "tests/support/PumpUntil.h"

using lumbra_test::ChildNamed;
using Velmaro::JuceVelmaroLib::OkCancelDialog;
using Velmaro::JuceVelmaroLib::VelmaroDialog;

namespace
{
// The message CheckName gives when a name holds a character outside the allowed set; for the bank
// row the dialog appends " in the bank" to it.
constexpr const char* kCharacters = "Please use alphanumeric characters or any of ' _-.&(){}[]'";
// The message for an empty name row; an empty bank row gets "Please enter a bank" instead.
constexpr const char* kEmpty = "Please enter a name for this config";

using lumbra_test::PumpUntil;

// Delivers what the controls posted (change notifications, clicks), and what that posted in turn.
void Settle()
{
    // Two passes, because a delivered notification can post more work of its own; with one pass
    // that second level would still be queued when the test starts.
    EXPECT_TRUE(lumbra_test::PumpPosted());
    EXPECT_TRUE(lumbra_test::PumpPosted());
}

// Counts how often the OK callback and the name editor's own callback are reached, so each test
// can tell whether OK got through the name check.
class OkCancelTest : public lumbra_test::LookTest
{
protected:
    // A dialog whose OK callback counts and answers true, with a name editor and a bank combo box.
    std::unique_ptr<OkCancelDialog> NameDialog(const std::string& inName, const std::string& inBank)
    {
        // The OK callback counts and always agrees, so mOkCalls rises only when the dialog's own
        // checks let OK through.
        auto dialog = std::make_unique<OkCancelDialog>("Save", "Name it", [this](VelmaroDialog&) {
            ++mOkCalls;
            return true;
        });
        // Row height 20, at most 32 characters; the editor callback is never reached while the
        // dialog checks names (asserted below).
        dialog->AddTextEditor("name", "Name", inName, 20, 32, [this](VelmaroDialog&) {
            ++mEditorCalls;
            return true;
        });
        // Row height 24, at most 32 characters, so the 33-character bank in the next test fails on
        // length.
        dialog->AddComboBox("bank", "Bank", {"Pads", "Leads"}, inBank, 24, 32);
        return dialog;
    }

    // These helpers dereference without a null check: they assume NameDialog built both rows.
    juce::TextEditor& Editor(OkCancelDialog& ioDialog) { return *ChildNamed<juce::TextEditor>(ioDialog, "name"); }
    juce::ComboBox& Bank(OkCancelDialog& ioDialog) { return *ChildNamed<juce::ComboBox>(ioDialog, "bank"); }
    // Index 1 is OK, because Cancel is added first and sits on the left.
    static juce::TextButton& Ok(OkCancelDialog& ioDialog) { return *ioDialog.GetButton(1); }
    // The description label doubles as the error line, so this reads whichever message is current.
    static std::string Message(OkCancelDialog& ioDialog) { return ioDialog.GetDescription().getText().toStdString(); }

    int mOkCalls = 0;
    int mEditorCalls = 0;
};
} // namespace

TEST_F(OkCancelTest, CheckNameAppliesLengthThenEmptinessThenTheCharacterSet)
{
    struct Case
    {
        std::string mName;
        int mMax;
        const char* mMessage; // empty: accepted
    };
    // The order of the checks is length, then emptiness, then characters: "a/b/c" with a maximum
    // of 3 reports the length, not the slash. An empty name with a maximum of 0 passes the length
    // check (0 does not exceed 0) and gets kEmpty. The length counts UTF-8 bytes, so "é" is 2
    // bytes against a maximum of 1.
    const Case cases[] = {
        {"My Patch (2)", 128, ""},
        {"AZaz09._- (){}[]&'", 128, ""},
        {"..", 128, ""}, // names that become paths are refused where the paths are built
        {"", 128, kEmpty},
        {"", 0, kEmpty},
        {"a/b", 128, kCharacters},
        {"a\\b", 128, kCharacters},
        {"a:b", 128, kCharacters},
        {"a\tb", 128, kCharacters},
        {std::string("a\0b", 3), 128, kCharacters},
        {"\xc3\xa9t\xc3\xa9", 128, kCharacters}, // no accented letters
        {std::string(33, 'a'), 32, "The name's length cannot exceed 32 characters"},
        {std::string(32, 'a'), 32, ""},
        {"a/b/c", 3, "The name's length cannot exceed 3 characters"},    // length first
        {"\xc3\xa9", 1, "The name's length cannot exceed 1 characters"}, // bytes, not characters
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        // Seeded with "stale" to show that CheckName overwrites the message even when it accepts
        // the name, leaving it empty.
        std::string message = "stale";
        // The answer is true exactly when the expected message is empty.
        EXPECT_EQ(OkCancelDialog::CheckName(c.mName, c.mMax, message), *c.mMessage == '\0');
        EXPECT_EQ(message, c.mMessage);
    }
}

TEST_F(OkCancelTest, CancelIsTheLeftButtonAndEmptyLabelsGiveTheDefaults)
{
    OkCancelDialog plain("Title", "Message", nullptr);
    EXPECT_EQ(plain.getWidth(), 400);
    EXPECT_EQ(plain.getHeight(), 200);
    EXPECT_EQ(plain.GetWindowTitle(), "Title");
    ASSERT_EQ(plain.GetNumButtons(), 2U);
    EXPECT_EQ(plain.GetButton(0)->getButtonText(), "Cancel");
    EXPECT_EQ(plain.GetButton(1)->getButtonText(), "Ok");
    EXPECT_LT(plain.GetButton(0)->getX(), plain.GetButton(1)->getX());
    EXPECT_EQ(plain.GetDescription().getText(), "Message");
    EXPECT_EQ(plain.GetDescription().getBounds(), juce::Rectangle<int>(10, 5, 380, 163));

    OkCancelDialog named("Title", "Message", nullptr, "Delete", "Keep");
    EXPECT_EQ(named.GetButton(0)->getButtonText(), "Keep");
    EXPECT_EQ(named.GetButton(1)->getButtonText(), "Delete");
}

TEST_F(OkCancelTest, OkChecksTheRowsInTheirOrderAndTheRedLineFollowsTheWrongField)
{
    // Both rows start out wrong: the name has a slash and the bank is 33 characters long.
    auto dialog = NameDialog("bad/name", std::string(33, 'b'));
    Settle();
    // Reset after Settle, so that only calls made during the steps below are counted.
    mEditorCalls = 0;

    // The name row comes first; its texts are collected even so.
    dialog->buttonClicked(&Ok(*dialog));
    // OK is refused: the callback is not reached, OK turns off, the name row's message is shown in
    // red, and yet the texts have been collected.
    EXPECT_EQ(mOkCalls, 0);
    EXPECT_FALSE(Ok(*dialog).isEnabled());
    EXPECT_EQ(Message(*dialog), kCharacters);
    EXPECT_EQ(dialog->GetDescription().findColour(juce::Label::textColourId), juce::Colour(0xFFFF0000U));
    EXPECT_EQ(dialog->GetAttribute("name"), "bad/name");

    // Each edit checks again: the red line names the row that is wrong now, and goes when none is.
    struct Step
    {
        const char* mName;
        const char* mBank;
        const char* mMessage;
        bool mOk;
    };
    // In each step, nullptr leaves that control untouched. The last step fixes the bank, and the
    // original description comes back.
    const Step steps[] = {
        {"good name", nullptr, "The bank's length cannot exceed 32 characters", false},
        {"", nullptr, kEmpty, false},
        {"good name", "", "Please enter a bank", false},
        {nullptr, "Pads|", "Please use alphanumeric characters or any of ' _-.&(){}[]' in the bank", false},
        {nullptr, "Pads", "Name it", true},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.mMessage);
        if (step.mName != nullptr)
        {
            // Setting the text with false sends no notification, so the handler is called directly
            // and the check happens before the expectations.
            Editor(*dialog).setText(step.mName, false);
            dialog->textEditorTextChanged(Editor(*dialog));
        }
        if (step.mBank != nullptr)
        {
            Bank(*dialog).setText(step.mBank, juce::dontSendNotification);
            // dontSendNotification followed by a direct comboBoxChanged makes the check
            // synchronous, with no message loop involved.
            dialog->comboBoxChanged(&Bank(*dialog));
        }
        EXPECT_EQ(Message(*dialog), step.mMessage);
        EXPECT_EQ(Ok(*dialog).isEnabled(), step.mOk);
        EXPECT_EQ(dialog->GetDescription().findColour(juce::Label::textColourId) == juce::Colour(0xFFFF0000U),
                  !step.mOk);
    }
    // The dialog's own text-change handling runs instead of the editor row's callback, so that
    // callback was never reached.
    EXPECT_EQ(mEditorCalls, 0);

    // Both rows are valid now, so the OK callback runs and the bank text is collected.
    dialog->buttonClicked(&Ok(*dialog));
    EXPECT_EQ(mOkCalls, 1);
    EXPECT_EQ(dialog->GetAttribute("bank"), "Pads");
}

TEST_F(OkCancelTest, AComboBoxChangeIsCheckedAtOnceAndAnInitialBadTextShowsWhenTheLoopRuns)
{
    auto dialog = NameDialog("fine", "bad|bank");
    // The initial bad bank text is not checked at construction, so OK starts out enabled.
    EXPECT_TRUE(Ok(*dialog).isEnabled());
    // The initial text's change notification arrives through the message loop.
    const std::string badBank = std::string(kCharacters) + " in the bank";
    EXPECT_TRUE(PumpUntil([&] { return Message(*dialog) == badBank; })) << Message(*dialog);
    EXPECT_FALSE(Ok(*dialog).isEnabled());

    // A direct change is checked at once: OK comes back and the description returns.
    Bank(*dialog).setText("Leads", juce::dontSendNotification);
    dialog->comboBoxChanged(&Bank(*dialog));
    EXPECT_TRUE(Ok(*dialog).isEnabled());
    EXPECT_EQ(Message(*dialog), "Name it");
    Bank(*dialog).setText("", juce::dontSendNotification);
    dialog->comboBoxChanged(&Bank(*dialog));
    EXPECT_EQ(Message(*dialog), "Please enter a bank");
    EXPECT_FALSE(Ok(*dialog).isEnabled());
}

TEST_F(OkCancelTest, ReturnClicksOkOnlyInAFilledEditor)
{
    auto dialog = NameDialog("", "Pads");
    Settle();
    // OK is switched off by hand so that the later step shows Return turning it back on.
    dialog->SetOkButtonEnabled(false);
    // Return in an empty editor does nothing, even after the posted work is delivered.
    dialog->textEditorReturnKeyPressed(Editor(*dialog));
    Settle();
    EXPECT_EQ(mOkCalls, 0);
    EXPECT_FALSE(Ok(*dialog).isEnabled());

    Editor(*dialog).setText("Warm pad", false);
    dialog->textEditorReturnKeyPressed(Editor(*dialog));
    EXPECT_TRUE(Ok(*dialog).isEnabled());
    // Return re-enables OK at once, but the click itself is posted, so the callback runs only once
    // the loop is pumped.
    EXPECT_TRUE(PumpUntil([&] { return mOkCalls == 1; }));
}

TEST_F(OkCancelTest, TheCustomCallbackRunsAfterEveryOkWhenOneIsGiven)
{
    auto dialog = NameDialog("bad/name", "Pads");
    juce::Component custom;
    custom.setSize(100, 20);
    int customCalls = 0;
    // The custom callback runs on every OK click, even one that the name check refuses.
    dialog->AddCustomComponent(&custom, [&] { ++customCalls; });
    dialog->buttonClicked(&Ok(*dialog));
    EXPECT_EQ(customCalls, 1);
    EXPECT_EQ(mOkCalls, 0);
    // Cancel does not run the custom callback.
    dialog->buttonClicked(dialog->GetButton(0));
    EXPECT_EQ(customCalls, 1);

    Editor(*dialog).setText("good", false);
    dialog->buttonClicked(&Ok(*dialog));
    EXPECT_EQ(customCalls, 2);
    EXPECT_EQ(mOkCalls, 1);

    // Without a callback the component is still laid out, and OK still works.
    dialog->AddCustomComponent(&custom, nullptr);
    EXPECT_NO_THROW(dialog->buttonClicked(&Ok(*dialog)));
    EXPECT_EQ(mOkCalls, 2);
}
