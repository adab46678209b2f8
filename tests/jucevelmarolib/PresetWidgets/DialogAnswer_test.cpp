// The scripted answer to a dialog that the widget tests and the probe tool share: rows typed by control name,
// then a button clicked.

#include "jucevelmarolib/src/dialogs/VelmaroDialog.h"
#include "tests/jucevelmarolib/PresetWidgets/PresetWidgetsTestSupport.h"

namespace
{
using Velmaro::JuceVelmaroLib::VelmaroDialog;

class DialogAnswerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mDialog.AddTextEditor("PresetName", "Name", "Old", 30, 8, [this](VelmaroDialog& ioDialog) {
            mSeen.push_back("name " + ioDialog.GetButton(0)->getButtonText().toStdString());
            return true;
        });
        mDialog.AddComboBox("Bank", "Bank", {"Kit", "Gold"}, "Kit", 30, 32);
        mDialog.AddButton("OK", [this](VelmaroDialog&) {
            mSeen.push_back("ok");
            return true;
        });
        mDialog.AddButton("Cancel", [this](VelmaroDialog&) {
            mSeen.push_back("cancel");
            return true;
        });
        // The editor's first text is announced too; only what the answers cause counts.
        lumbra_test::DispatchPostedMessages();
        mSeen.clear();
    }

    juce::ScopedJuceInitialiser_GUI mGui;
    VelmaroDialog mDialog{"SaveDialog", 500, 200, nullptr};
    std::vector<std::string> mSeen;
};
} // namespace

// Typed texts pass the editor's length limit and reach its callback; the clicked button's callback runs and
// the dialog's texts are collected.
TEST_F(DialogAnswerTest, RowsThenButton)
{
    std::string error;
    EXPECT_EQ(lumbra_test::AnswerDialog(mDialog, {{"PresetName", "Brand New Lead"}, {"Bank", "Deep"}}, 0, error), 0)
        << error;
    EXPECT_EQ(mDialog.GetAttribute("PresetName"), "Brand Ne");
    EXPECT_EQ(mDialog.GetAttribute("Bank"), "Deep");
    EXPECT_EQ(mSeen, (std::vector<std::string>{"name OK", "ok"}));
}

// A row or button the dialog lacks, or a disabled button: nothing is clicked and the text says why.
TEST_F(DialogAnswerTest, WrongAnswersClickNothing)
{
    std::string error;
    EXPECT_EQ(lumbra_test::AnswerDialog(mDialog, {{"Type", "Pad"}}, 0, error), -1);
    EXPECT_EQ(error, "no row Type in dialog SaveDialog");
    EXPECT_EQ(lumbra_test::AnswerDialog(mDialog, {}, 2, error), -1);
    EXPECT_EQ(error, "no button 2 in dialog SaveDialog");
    mDialog.GetButton(0)->setEnabled(false);
    EXPECT_EQ(lumbra_test::AnswerDialog(mDialog, {}, 0, error), -1);
    EXPECT_EQ(error, "button 0 of dialog SaveDialog is disabled");
    EXPECT_TRUE(mSeen.empty());

    // Through the scripted steps, as the widget tests use them.
    PresetWidgetsTest::ScriptedModalSteps steps;
    steps.QueueDialogAnswer({{"Bank", "Gold"}}, 1);
    EXPECT_EQ(steps.RunDialog(mDialog), 1);
    EXPECT_EQ(mDialog.GetAttribute("Bank"), "Gold");
    EXPECT_EQ(mSeen, std::vector<std::string>{"cancel"});
    EXPECT_EQ(steps.RunDialog(mDialog), 0);
    EXPECT_EQ(steps.mDialogsRun, 2);
}
