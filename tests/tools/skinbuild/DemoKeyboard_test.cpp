// The demo skin's keyboard: built from the bitmaps the picture generator made, bound to the key parameters
// of the demo contents, under the key zone's range selector.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <memory>
#include <string>

#include "jucevelmarolib/src/KFont.h"
#include "jucevelmarolib/src/KLookAndFeel.h"
#include "jucevelmarolib/src/widgets/Keyboard.h"
#include "jucevelmarolib/src/widgets/RangeSelector.h"
#include "log/Resources.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"
#include "tests/support/ContentsTestBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"
#include "tools/skinbuild/SkinBuildRun.h"

using Velmaro::JuceVelmaroLib::Keyboard;
using Velmaro::JuceVelmaroLib::RangeSelector;

namespace
{
class DemoKeyboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::copy(lumbra_test::EnvPath("LUMBRA_DEMO_SKIN_DIR"), mResources.Path(),
                              std::filesystem::copy_options::recursive);
        Velmaro::Resources::Kill();
        Velmaro::Resources* folders = Velmaro::Resources::GetInstance();
        folders->InitSearchFolders(mResources.Path(), mResources / "t_demo_skin");
        folders->SetResourcesFolder(mResources.Path());
        mBuild = std::make_unique<lumbra_skinbuild::SkinBuild>(lumbra_test::EnvPath("LUMBRA_DEMO_CONTENTS"), true);
        ASSERT_TRUE(mBuild->IsLoaded());
        ASSERT_TRUE(mBuild->Build(mResources / "lumbra_vst3_gui.xml"));
        mBuilder = dynamic_cast<lumbra_test::ContentsTestBuilder*>(&mBuild->Builder());
        ASSERT_NE(mBuilder, nullptr);
    }

    void TearDown() override
    {
        mBuild.reset();
        Velmaro::JuceVelmaroLib::DestroySkinLookSingletons();
        Velmaro::JuceVelmaroLib::KFont::Kill();
        Velmaro::Resources::Kill();
    }

    juce::ScopedJuceInitialiser_GUI mGui;
    lumbra_test::TempFolder mResources;
    std::unique_ptr<lumbra_skinbuild::SkinBuild> mBuild;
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
