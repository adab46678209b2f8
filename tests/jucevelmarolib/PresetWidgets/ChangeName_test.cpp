#include "jucevelmarolib/src/Preset/widgets/ChangeNameComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "jucevelmarolib/src/widgets/Button.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PumpUntil.h"

using Velmaro::JuceVelmaroLib::ChangeNameComponent;
namespace DeclarativeUI = Velmaro::JuceVelmaroLib::DeclarativeUI;

namespace
{
// A row "Save_1" for the preset "Old" proposing "Old_1", names of at most 8 bytes, with its announcements
// recorded.
class ChangeNameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mRow = std::make_unique<ChangeNameComponent>("Save_1", "Old", "Old_1", "Save Preset Old on group 2 as...", 8);
        mSink.RegisterSlot("Heard", DeclarativeUI::kSignalString,
                           DeclarativeUI::SlotString([this](const std::string& inName) { mHeard.push_back(inName); }));
        ASSERT_TRUE(
            DeclarativeUI::SignalConnector(*mRow, mSink).Connect(ChangeNameComponent::kStateChangedSignal, "Heard"));
        // The proposal's own late text notice.
        Pump(1);
        mHeard.clear();
    }

    // Runs posted messages until inCount announcements were heard (the bound only ends a hang).
    void Pump(std::size_t inCount)
    {
        lumbra_test::PumpUntil([&] { return mHeard.size() >= inCount; });
    }

    // A click on the LED: the button switches itself, then tells its listeners.
    void ClickLed()
    {
        Velmaro::JuceVelmaroLib::Button& led = mRow->GetButton();
        led.SetToggleState(!led.GetToggleState());
        mRow->onSmartComponentClicked(&led, lumbra_test::MouseAt(led, 1.0f, 1.0f));
    }

    juce::ScopedJuceInitialiser_GUI mGui;
    lumbra_test::LogCapture mLog{{"gui"}};
    std::unique_ptr<ChangeNameComponent> mRow;
    DeclarativeUI::Slots mSink;
    std::vector<std::string> mHeard;
};
} // namespace

// Rows of height / row count: caption row, then the editor while the LED is on, then the comment while it
// has a text; the LED is centred in the caption row.
TEST_F(ChangeNameTest, RowsFollowTheLedAndTheComment)
{
    struct Case
    {
        bool mOn;
        std::string mComment;
        int mHeight;
        int mRows;
        juce::Rectangle<int> mLabel;
        juce::Rectangle<int> mEditor;
        juce::Rectangle<int> mCommentBounds;
    };
    const int ledWidth = mRow->GetButton().getWidth();
    const std::vector<Case> cases = {
        {true, "", 60, 2, {ledWidth, 0, 200, 30}, {0, 30, 200, 30}, {0, 60, 200, 0}},
        {false, "Careful", 60, 2, {ledWidth, 0, 200, 30}, {0, 30, 200, 0}, {0, 30, 200, 30}},
        {true, "Careful", 90, 3, {ledWidth, 0, 200, 30}, {0, 30, 200, 30}, {0, 60, 200, 30}},
        {false, "", 30, 1, {ledWidth, 0, 200, 30}, {0, 30, 200, 0}, {0, 30, 200, 0}},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(std::string(entry.mOn ? "on" : "off") + " comment '" + entry.mComment + "'");
        if (mRow->IsActivated() != entry.mOn)
            ClickLed();
        mRow->SetComment(entry.mComment);
        mRow->setSize(200, entry.mHeight);
        EXPECT_EQ(mRow->GetNbRows(), entry.mRows);
        EXPECT_EQ(mRow->GetLabel().getBounds(), entry.mLabel);
        EXPECT_EQ(mRow->GetNameEditor().getBounds(), entry.mEditor);
        EXPECT_EQ(mRow->GetCommentComponent().getBounds(), entry.mCommentBounds);
        EXPECT_EQ(mRow->GetButton().getY(), (30 - mRow->GetButton().getHeight()) / 2);
    }
    EXPECT_EQ(mRow->GetLabel().GetText(), "Save Preset Old on group 2 as...");
    EXPECT_EQ(mRow->GetCommentComponent().GetTextColour(), juce::Colour(0xffff0000U));
}

// Off puts the old name back over whatever was typed and hides the editor; on again shows the old name.
// Each switch announces the row once, by its name, and logs the old name.
TEST_F(ChangeNameTest, LedOffRestoresTheOldName)
{
    EXPECT_TRUE(mRow->IsActivated());
    EXPECT_EQ(mRow->GetNewName(), "Old_1");
    mRow->GetNameEditor().setText("Typed", false);

    ClickLed();
    EXPECT_FALSE(mRow->IsActivated());
    EXPECT_EQ(mRow->GetNewName(), "Old");
    EXPECT_FALSE(mRow->GetNameEditor().isVisible());
    EXPECT_FALSE(mRow->GetNameEditor().isEnabled());
    EXPECT_EQ(mHeard, std::vector<std::string>{"Save_1"});
    EXPECT_TRUE(mLog.Contains("Disable button for ChangeNameComponent Old"));

    ClickLed();
    EXPECT_TRUE(mRow->IsActivated());
    EXPECT_EQ(mRow->GetNewName(), "Old");
    EXPECT_TRUE(mRow->GetNameEditor().isVisible());
    EXPECT_TRUE(mLog.Contains("Activate button for ChangeNameComponent Old"));

    // Activate forces on and announces even when on already.
    mHeard.clear();
    mRow->Activate();
    EXPECT_TRUE(mRow->IsActivated());
    EXPECT_EQ(mHeard, std::vector<std::string>{"Save_1"});
}

// Typing is limited to the maximum length; every change, Return and Escape announce the row's name once.
TEST_F(ChangeNameTest, EditsAnnounceTheRowNameAndRespectTheLength)
{
    juce::TextEditor& editor = mRow->GetNameEditor();
    editor.setText("", false);
    editor.insertTextAtCaret("ABCDEFGHIJKL");
    EXPECT_EQ(mRow->GetNewName(), "ABCDEFGH");
    Pump(1);
    EXPECT_EQ(mHeard, std::vector<std::string>{"Save_1"});

    mHeard.clear();
    editor.setText("Other", true);
    Pump(1);
    EXPECT_EQ(mHeard, std::vector<std::string>{"Save_1"});

    mHeard.clear();
    mRow->textEditorReturnKeyPressed(editor);
    mRow->textEditorEscapeKeyPressed(editor);
    EXPECT_EQ(mHeard, (std::vector<std::string>{"Save_1", "Save_1"}));
}
