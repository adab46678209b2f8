// The product's editor through both builds of the AAX module, in the AAX test host's own X window: opened, it
// shows the demo skin (pixels probed at points where only a skin picture shows, never a whole golden picture);
// closed, the skin goes; opened again, it shows again. Each picture is kept under $LUMBRA_TEST_ARTIFACTS.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "tests/Tessel/aax/host/AaxHost.h"
#include "tests/Tessel/aax/real/RealPlace.h"
#include "tests/support/ScreenShot.h"
#include "tests/support/SkinSpots.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WaitUntil.h"

using namespace AaxTest;
using Velmaro::Aax::kSuccess;

namespace
{
constexpr int kEditorWidth = 960;
constexpr int kEditorHeight = 640;

class RealEditor : public testing::TestWithParam<ModuleKind>
{
protected:
    void SetUp() override
    {
        for (const lumbra_test::SkinSpot& spot : lumbra_test::MainPageSpots())
        {
            const lumbra_test::ScreenShot& picture = mPictures.Get(spot.picture);
            EXPECT_TRUE(picture.Has(spot.pictureX, spot.pictureY)) << spot.picture << ": " << picture.Error();
        }
        mArtifacts = lumbra_test::EnvPath("LUMBRA_TEST_ARTIFACTS");
        std::error_code error;
        std::filesystem::create_directories(mArtifacts, error);
        ASSERT_FALSE(error) << mArtifacts << ": " << error.message();
        mWindow = std::make_unique<HostWindow>(kEditorWidth + 40, kEditorHeight + 60);
        ASSERT_TRUE(mWindow->IsOpen()) << mWindow->Error();
        mModule = LoadModule(GetParam());
        ASSERT_NE(mModule, nullptr);
        mInstance = std::make_unique<AaxInstance>(*mModule);
        ASSERT_TRUE(mInstance->IsValid()) << mInstance->Error();
        ASSERT_GE(mInstance->ParameterIDs().size(), 2u) << "no hosted plug-in";
        mEditor = std::make_unique<AaxEditor>(*mModule, *mInstance, mWindow.get());
        ASSERT_TRUE(mEditor->IsValid()) << mEditor->Error();
    }
    void TearDown() override
    {
        mEditor.reset();
        mInstance.reset();
        mModule.reset();
        mWindow.reset();
    }

    static const std::vector<lumbra_test::SkinSpot>& Spots() { return lumbra_test::MainPageSpots(); }

    // The skin picture's colour at a point.
    lumbra_test::Rgb Expected(const lumbra_test::SkinSpot& spot)
    {
        return mPictures.Get(spot.picture).At(spot.pictureX, spot.pictureY);
    }

    // The window's pixel at a point; black when the window cannot be read.
    lumbra_test::Rgb Seen(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= mWidth || y >= mHeight)
            return {};
        const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(mWidth) + static_cast<size_t>(x)) * 3;
        return {mPixels[at], mPixels[at + 1], mPixels[at + 2]};
    }

    // How many of the main page's spots the window shows as the skin's pictures have them, after a new grab.
    int SpotsShown()
    {
        if (!mWindow->Grab(mWidth, mHeight, mPixels))
            return 0;
        return static_cast<int>(std::count_if(Spots().begin(), Spots().end(), [&](const lumbra_test::SkinSpot& spot) {
            return lumbra_test::Near(Seen(spot.x, spot.y), Expected(spot), 2);
        }));
    }

    // Runs the GUI timer until `wanted` says yes about the spots shown; false when it never does.
    template <typename Wanted>
    bool TimerUntil(Wanted wanted)
    {
        return lumbra_test::WaitUntil([&] { return wanted(SpotsShown()); }, lumbra_test::kHangBound,
                                      [&] { mEditor->RunTimer(50); });
    }

    // The window's picture as <kind>_<name>.png among the artefacts.
    void Keep(const std::string& name)
    {
        std::string error;
        EXPECT_TRUE(mWindow->SavePng(mArtifacts + "/" + GetParam().kind + "_" + name + ".png", error)) << error;
    }

    // Every spot, with what differs.
    void ExpectSkin()
    {
        ASSERT_TRUE(mWindow->Grab(mWidth, mHeight, mPixels));
        for (const lumbra_test::SkinSpot& spot : Spots())
            EXPECT_TRUE(lumbra_test::Near(Seen(spot.x, spot.y), Expected(spot), 2))
                << spot.picture << ": " << Seen(spot.x, spot.y) << " in the window, " << Expected(spot)
                << " in the picture";
    }

    std::string mArtifacts;
    std::unique_ptr<HostWindow> mWindow;
    std::unique_ptr<AaxModule> mModule;
    std::unique_ptr<AaxInstance> mInstance;
    std::unique_ptr<AaxEditor> mEditor;
    lumbra_test::SkinPictures mPictures{RealPlace::Get().Bundle()};
    int mWidth = 0;
    int mHeight = 0;
    std::vector<uint8_t> mPixels;
};
} // namespace

INSTANTIATE_TEST_SUITE_P(Kinds, RealEditor, testing::ValuesIn(ModuleKinds()), KindName);

TEST_P(RealEditor, OpensWithTheDemoSkinClosesAndOpensAgain)
{
    const int spots = static_cast<int>(Spots().size());
    ASSERT_EQ(mEditor->Open(), kSuccess);
    EXPECT_TRUE(TimerUntil([&](int shown) { return shown == spots; })) << "the skin never showed";
    Keep("open");
    ExpectSkin();
    Velmaro::Aax::Point size;
    ASSERT_EQ(mEditor->GetViewSize(size), kSuccess);
    EXPECT_EQ(size.horizontal, static_cast<float>(kEditorWidth));
    EXPECT_EQ(size.vertical, static_cast<float>(kEditorHeight));

    ASSERT_EQ(mEditor->Close(), kSuccess);
    EXPECT_TRUE(TimerUntil([](int shown) { return shown == 0; })) << "the skin stays after closing";
    Keep("closed");

    ASSERT_EQ(mEditor->Open(), kSuccess);
    EXPECT_TRUE(TimerUntil([&](int shown) { return shown == spots; })) << "the skin never showed again";
    Keep("reopened");
    ExpectSkin();
}
