// The demo skin's sound tag box on the utility page's engine card, built in-process in strict mode against the
// demo contents file: its hexadecimal box edits the engine's SoundTag bytes, Return applies, Escape goes back.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <string>

#include "jucevelmarolib/src/widgets/DataMessageTextBox.h"
#include "tests/support/ContentsTestBuilder.h"
#include "tests/tools/skinbuild/DemoSkinTestSupport.h"

namespace
{
using Velmaro::JuceVelmaroLib::DataMessageTextBox;

const juce::Colour kBoxBackground(0xff0d0f12U);

// Runs the message loop until everything posted before this call was handled.
void DispatchPosted()
{
    bool reached = false;
    juce::MessageManager::callAsync([&reached] { reached = true; });
    while (!reached)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
}

class DemoDataBoxTest : public lumbra_test::DemoSkinFixture
{
protected:
    DemoDataBoxTest() : DemoSkinFixture("t_demo_data_box") {}

    void SetUp() override
    {
        DemoSkinFixture::SetUp();
        if (HasFatalFailure())
            return;
        auto* contents = dynamic_cast<lumbra_test::ContentsTestBuilder*>(&mBuild->Builder());
        ASSERT_NE(contents, nullptr);
        mTag = contents->FindId("SoundTag", true);
        ASSERT_NE(mTag, lumbra_test::ContentsTestBuilder::kUnknownId);
        mBox = dynamic_cast<DataMessageTextBox*>(mBuild->Builder().GetComponent("SoundTagBox"));
        ASSERT_NE(mBox, nullptr);
    }

    std::string Held() { return mBox->GetParamId(mTag)->GetDataValue(); }

    std::uint32_t mTag = 0;
    DataMessageTextBox* mBox = nullptr;
};

TEST_F(DemoDataBoxTest, TheUtilityPageShowsAHexadecimalBoxOnTheSoundTag)
{
    EXPECT_FALSE(Shown(mBox));
    EXPECT_EQ(mBox->GetDataType(), DataMessageTextBox::kHexa);
    EXPECT_EQ(mBox->GetParamIdByIndex(0), mTag);
    ShowPage("Utility");
    EXPECT_TRUE(Shown(mBox));

    // The box lies inside the frame, with the skin's background and the editor over all of it.
    const juce::Rectangle<int> area = mBuild->Root().getLocalArea(mBox, mBox->getLocalBounds());
    EXPECT_TRUE(juce::Rectangle<int>(0, 0, 960, 640).contains(area));
    EXPECT_EQ(mBox->GetEditor().getBounds(), mBox->getLocalBounds());
    const juce::Image frame = Paint();
    EXPECT_EQ(frame.getPixelAt(area.getRight() - 4, area.getCentreY()), kBoxBackground);
}

TEST_F(DemoDataBoxTest, ReturnAppliesEscapeGoesBack)
{
    ShowPage("Utility");
    juce::TextEditor& editor = mBox->GetEditor();
    editor.insertTextAtCaret("0xC0FFEE");
    editor.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    DispatchPosted();
    EXPECT_EQ(Held(), std::string("\xEE\xFF\xC0\x00", 4));
    EXPECT_EQ(mBox->GetText(), "0xc0ffee");

    editor.insertTextAtCaret("12");
    editor.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    DispatchPosted();
    EXPECT_EQ(Held(), std::string("\xEE\xFF\xC0\x00", 4));
    EXPECT_EQ(mBox->GetText(), "0xc0ffee");
    EXPECT_TRUE(Shown(mBox));
}
} // namespace
