// The demo skin's keyboard: built from the bitmaps the picture generator made, bound to the key parameters
// of the demo contents, under the key zone's range selector.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <string>

#include "jucevelmarolib/src/widgets/Keyboard.h"
#include "jucevelmarolib/src/widgets/RangeSelector.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"
#include "tests/support/ContentsTestBuilder.h"
#include "tests/tools/skinbuild/DemoSkinTestSupport.h"

using Velmaro::JuceVelmaroLib::Keyboard;
using Velmaro::JuceVelmaroLib::RangeSelector;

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
