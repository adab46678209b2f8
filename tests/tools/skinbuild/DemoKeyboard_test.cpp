// The demo skin's keyboard: built from the bitmaps the picture generator made, bound to the key parameters
// of the demo contents, under the key zone's range selector.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <string>

#include "jucevelmarolib/src/DeclarativeUI/ViewLinked.h"
#include "jucevelmarolib/src/widgets/Keyboard.h"
#include "jucevelmarolib/src/widgets/RangeSelector.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"
#include "tests/support/ContentsTestBuilder.h"
#include "tests/tools/skinbuild/DemoSkinTestSupport.h"

using Velmaro::JuceVelmaroLib::Keyboard;
using Velmaro::JuceVelmaroLib::RangeSelector;
using Velmaro::JuceVelmaroLib::ViewLinked;

namespace
{
class DemoKeyboardTest : public lumbra_test::DemoSkinFixture
{
protected:
    void SetUp() override
    {
        DemoSkinFixture::SetUp();
        if (HasFatalFailure())
            return;
        mBuilder = dynamic_cast<lumbra_test::ContentsTestBuilder*>(&mBuild->Builder());
        ASSERT_NE(mBuilder, nullptr);
    }

    lumbra_test::ContentsTestBuilder* mBuilder = nullptr;
};
} // namespace

TEST_F(DemoKeyboardTest, KeysWriteTheirOwnParameters)
{
    auto* keyboard = dynamic_cast<Keyboard*>(mBuild->Builder().GetComponent("KeyZone_Child"));
    ASSERT_NE(keyboard, nullptr);
    EXPECT_NE(dynamic_cast<RangeSelector*>(mBuild->Builder().GetComponent("KeyZone")), nullptr);
    // Only the shown range of bitmaps is in the skin.
    EXPECT_TRUE(std::filesystem::exists(mResources / "bitmap/keyboard/key_up_48_bounds_1120_40.png"));
    EXPECT_FALSE(std::filesystem::exists(mResources / "bitmap/keyboard/key_up_47_bounds_1080_40.png"));

    for (const int note : {48, 60, 61, 72})
    {
        SCOPED_TRACE(note);
        auto* key = keyboard->FindChild("KeyZone_Child_" + std::to_string(note));
        ASSERT_NE(key, nullptr);
        const std::uint32_t id = mBuilder->FindId("Key" + std::to_string(note), true);
        ASSERT_NE(id, lumbra_test::ContentsTestBuilder::kUnknownId);
        key->mouseDown(lumbra_test::MouseAt(*key, 5, 40));
        EXPECT_GT(mBuilder->GetValue(id), 0.0f);
        key->mouseUp(lumbra_test::MouseAt(*key, 5, 40));
        EXPECT_EQ(mBuilder->GetValue(id), 0.0f);
    }
    EXPECT_EQ(keyboard->FindChild("KeyZone_Child_73"), nullptr);
}

// The zone's ends are linked in rising order: a low end written past the high one pulls the high one along,
// a high end written under the low one pulls the low one down; ends in order stay as written.
TEST_F(DemoKeyboardTest, TheZoneEndsStayInOrder)
{
    auto* link = dynamic_cast<ViewLinked*>(mBuild->Builder().GetListener("KeyZoneOrder"));
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->IsIncreasing());
    const std::uint32_t low = mBuilder->FindId("ZoneLow", true);
    const std::uint32_t high = mBuilder->FindId("ZoneHigh", true);
    ASSERT_EQ(link->GetParamCount(), 2U);
    EXPECT_EQ(link->GetParamIdByIndex(0), low);
    EXPECT_EQ(link->GetParamIdByIndex(1), high);

    struct Write
    {
        bool mLow;
        float mValue;
        float mExpectedLow;
        float mExpectedHigh;
    };
    mBuilder->SetValue(low, 0.2f);
    mBuilder->SetValue(high, 0.6f);
    for (const Write& write : {Write{true, 0.4f, 0.4f, 0.6f}, Write{true, 0.8f, 0.8f, 0.8f},
                               Write{false, 0.3f, 0.3f, 0.3f}, Write{false, 0.9f, 0.3f, 0.9f}})
    {
        SCOPED_TRACE(std::to_string(write.mValue));
        mBuilder->SetValue(write.mLow ? low : high, write.mValue);
        link->UpdateView(write.mLow ? low : high);
        EXPECT_FLOAT_EQ(mBuilder->GetValue(low), write.mExpectedLow);
        EXPECT_FLOAT_EQ(mBuilder->GetValue(high), write.mExpectedHigh);
    }
}
