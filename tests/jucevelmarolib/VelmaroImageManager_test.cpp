// The skin image cache: skin substitution, look-ups through the search folders, and the predefined images.
#include "tests/jucevelmarolib/LookTestSupport.h"

#include <unistd.h>

#include <filesystem>

using lumbra_test::WritePng;
using Velmaro::JuceVelmaroLib::VelmaroImageManager;

namespace
{
class ImageManagerTest : public lumbra_test::LookTest
{
protected:
    VelmaroImageManager& Images() { return *VelmaroImageManager::GetInstance(); }
};

TEST_F(ImageManagerTest, SubstitutesTheSkinIntoThePath)
{
    WritePng(Resource("skins/dark/knob.png"), 4, 3, juce::Colours::red);
    WritePng(Resource("skins/__SKIN__/knob.png"), 2, 2, juce::Colours::blue);
    struct Case
    {
        const char* path;
        const char* skin;
        int width; // 0: no image
    };
    const Case cases[] = {
        {"skins/__SKIN__/knob.png", "dark", 4},
        {"skins/__SKIN__/knob.png", "", 2},
        {"skins/__SKIN__/knob.png", "light", 0},
        {"skins/dark/knob.png", "light", 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.path) + " skin " + c.skin);
        const juce::Image image = Images().GetImage(c.path, c.skin);
        EXPECT_EQ(image.isValid(), c.width != 0);
        EXPECT_EQ(image.getWidth(), c.width);
    }
    EXPECT_EQ(Images().GetImage("skins/__SKIN__/knob.png", "dark").getPixelAt(1, 1), juce::Colours::red);
}

TEST_F(ImageManagerTest, AMissingImageIsLookedUpOnce)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(Images().GetImage("skins/late.png", "").isValid());
    EXPECT_EQ(mLog->Count("File not found on"), 1u);

    // Added later, the file is not seen by this cache; a fresh one finds it.
    WritePng(Resource("skins/late.png"), 5, 5, juce::Colours::green);
    EXPECT_FALSE(Images().GetImage("skins/late.png", "").isValid());
    VelmaroImageManager::Kill();
    EXPECT_EQ(Images().GetImage("skins/late.png", "").getWidth(), 5);
}

TEST_F(ImageManagerTest, LoadsFromAbsoluteAndCurrentDirectoryPaths)
{
    // Found in the resources folder: an absolute path, used as it is.
    WritePng(Resource("bitmap/abs.png"), 6, 6, juce::Colours::red);
    EXPECT_EQ(Images().GetImage("bitmap/abs.png", "").getWidth(), 6);

    // Found through the current-directory entry: a relative path, made absolute.
    WritePng(mRoot / "cwd/bitmap/here.png", 7, 7, juce::Colours::red);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(mRoot / "cwd");
    const juce::Image here = Images().GetImage("bitmap/here.png", "");
    std::filesystem::current_path(before);
    EXPECT_EQ(here.getWidth(), 7);

    // A file that is no image stays null, and is not read again.
    lumbra_test::WriteFile(Resource("bitmap/broken.png"), "not a picture");
    EXPECT_FALSE(Images().GetImage("bitmap/broken.png", "").isValid());
    EXPECT_FALSE(Images().GetImage("bitmap/broken.png", "").isValid());
    EXPECT_EQ(mLog->Count("File found on " + Resource("bitmap/broken.png")), 1u);
}

TEST_F(ImageManagerTest, KnowsThreePredefinedImages)
{
    WritePng(Resource("bitmap/predefined/CrossBtn_Pressed.png"), 1, 1, juce::Colours::red);
    WritePng(Resource("bitmap/predefined/CrossBtn_Hover.png"), 2, 2, juce::Colours::red);
    WritePng(Resource("bitmap/predefined/CrossBtn_Inactive.png"), 3, 3, juce::Colours::red);
    EXPECT_EQ(Images().GetImage(VelmaroImageManager::kCrossPressed).getWidth(), 1);
    EXPECT_EQ(Images().GetImage(VelmaroImageManager::kCrossHover).getWidth(), 2);
    EXPECT_EQ(Images().GetImage(VelmaroImageManager::kCrossInactive).getWidth(), 3);

    for (const int key : {3, -1})
    {
        SCOPED_TRACE(key);
        EXPECT_FALSE(Images().GetImage(key).isValid());
        EXPECT_TRUE(mLog->Contains("VelmaroImageManager.cpp:98 [ Velmaro::JuceVelmaroLib::VelmaroImageManager::"
                                   "GetImage ] Predefined image path not found : " +
                                   std::to_string(key)));
    }
}
}
