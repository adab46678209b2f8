// The skin image cache: skin substitution, look-ups through the search folders, the predefined images, and its
// picture decoder at the end of a program and at a module's unload.
#include "tests/jucevelmarolib/LookTestSupport.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "tests/support/TestEnv.h"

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

// Pictures are decoded on their first use, with the framework's decoder: what a caller sees must be what an
// eager load gives, for each pixel format, through copies and clipped parts.
TEST_F(ImageManagerTest, ADeferredPictureShowsWhatTheFrameworkDecodes)
{
    struct Case
    {
        const char* name;
        juce::Image::PixelFormat format;
        juce::Colour colour;
    };
    const Case cases[] = {
        {"bitmap/argb.png", juce::Image::ARGB, juce::Colours::red.withAlpha(0.5f)},
        {"bitmap/rgb.png", juce::Image::RGB, juce::Colours::blue},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::Image source(c.format, 4, 3, true);
        source.clear({1, 1, 3, 2}, c.colour);
        const juce::File file(juce::String::fromUTF8(Resource(c.name).c_str()));
        file.getParentDirectory().createDirectory();
        {
            juce::FileOutputStream out(file);
            ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(source, out));
        }
        const juce::Image eager = juce::ImageFileFormat::loadFrom(file);
        const juce::Image image = Images().GetImage(c.name, "");
        EXPECT_EQ(image.getFormat(), eager.getFormat());
        EXPECT_EQ(image.getBounds(), eager.getBounds());
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{2, 1}, std::pair{3, 2}})
            EXPECT_EQ(image.getPixelAt(x, y), eager.getPixelAt(x, y)) << x << "," << y;
        EXPECT_EQ(image.createCopy().getPixelAt(2, 2), eager.getPixelAt(2, 2));
        EXPECT_EQ(image.getClippedImage({1, 1, 2, 2}).getPixelAt(0, 0), eager.getPixelAt(1, 1));
        juce::Image drawn(juce::Image::ARGB, 4, 3, true);
        juce::Graphics(drawn).drawImageAt(image, 0, 0);
        EXPECT_EQ(drawn.getPixelAt(3, 2), eager.getPixelAt(3, 2));
    }
}

// Each deferred picture keeps its own bytes: in whatever order they are first used, each shows its own
// pixels, also when the cache goes before them.
TEST_F(ImageManagerTest, PicturesAskedForTogetherEachShowTheirOwnPixels)
{
    constexpr int kCount = 24;
    std::vector<juce::Image> images;
    for (int i = 0; i < kCount; ++i)
    {
        const std::string name = "bitmap/many_" + std::to_string(i) + ".png";
        WritePng(Resource(name), 40 + i, 30, juce::Colour(static_cast<juce::uint32>(0xff000000U + i * 0x0a0b0cU)));
        images.push_back(Images().GetImage(name, ""));
    }
    // Used from the end.
    for (int i = kCount - 1; i >= kCount / 2; --i)
        EXPECT_EQ(images[static_cast<size_t>(i)].getPixelAt(39 + i, 29).getARGB(), 0xff000000U + i * 0x0a0b0cU) << i;
    VelmaroImageManager::Kill();
    for (int i = 0; i < kCount / 2; ++i)
        EXPECT_EQ(images[static_cast<size_t>(i)].getPixelAt(10, 10).getARGB(), 0xff000000U + i * 0x0a0b0cU) << i;
}

// The framework's decoder does not survive damaged pixel data: a damaged file is refused when it is read,
// logged, and gives a null image like a missing one; so does a file far too large to be a picture.
TEST_F(ImageManagerTest, ADamagedPictureIsRefusedAndLogged)
{
    WritePng(Resource("bitmap/damaged.png"), 6, 4, juce::Colours::red);
    WritePng(Resource("bitmap/cut.png"), 6, 4, juce::Colours::red);
    const auto damage = [&](const char* inName, const std::function<void(juce::MemoryBlock&, size_t)>& inHow) {
        juce::MemoryBlock bytes;
        const juce::File file(juce::String::fromUTF8(Resource(inName).c_str()));
        ASSERT_TRUE(file.loadFileAsData(bytes));
        const char* begin = static_cast<const char*>(bytes.getData());
        const char* end = begin + bytes.getSize();
        const std::string tag = "IDAT";
        const size_t data = static_cast<size_t>(std::search(begin, end, tag.begin(), tag.end()) - begin);
        ASSERT_LT(data + 16, bytes.getSize());
        inHow(bytes, data);
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
    };
    // Pixel data overwritten; a file cut in its pixel data.
    damage("bitmap/damaged.png", [](juce::MemoryBlock& ioBytes, size_t inData) {
        for (size_t i = inData + 4; i < inData + 12; ++i)
            ioBytes[i] = static_cast<char>(0xA5);
    });
    damage("bitmap/cut.png", [](juce::MemoryBlock& ioBytes, size_t inData) { ioBytes.setSize(inData + 10); });

    for (const char* name : {"bitmap/damaged.png", "bitmap/cut.png"})
    {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Images().GetImage(name, "").isValid());
        EXPECT_FALSE(Images().GetImage(name, "").isValid());
        EXPECT_EQ(mLog->Count("damaged PNG file : " + Resource(name)), 1u);
    }

    // A file far too large for a picture is not read at all.
    WritePng(Resource("bitmap/huge.png"), 2, 2, juce::Colours::red);
    std::filesystem::resize_file(Resource("bitmap/huge.png"), 65u * 1024u * 1024u);
    EXPECT_FALSE(Images().GetImage("bitmap/huge.png", "").isValid());
    EXPECT_EQ(mLog->Count("image file too large : " + Resource("bitmap/huge.png")), 1u);
}

// A program that returns from main, or a module that is unloaded, with the cache full and pictures still queued:
// the decoder is stopped and joined before the framework's statics it decodes with go (the thread sanitizer
// build reports a decode that races with their destruction).
TEST_F(ImageManagerTest, EndingWithPicturesQueuedStopsTheDecoderFirst)
{
    // The knob filmstrips of a skin, large enough that decoding them all outlasts the end.
    constexpr int kStrips = 30;
    WritePng(Resource("strip_0.png"), 64, 2048, juce::Colours::orange);
    for (int n = 1; n < kStrips; ++n)
        std::filesystem::copy_file(Resource("strip_0.png"), Resource("strip_" + std::to_string(n) + ".png"));

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            for (int n = 0; n < kStrips; ++n)
                Images().GetImage("strip_" + std::to_string(n) + ".png", "");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("ThreadSanitizer")));

    const std::string path = lumbra_test::EnvPath("LUMBRA_IMAGE_MODULE");
    Velmaro::Platform::DynamicLibrary module;
    ASSERT_TRUE(module.Open(path)) << module.GetError();
    using Queue = int (*)(const char*, const char*, int);
    auto queue = reinterpret_cast<Queue>(module.GetSymbol("QueueSkinPictures"));
    ASSERT_NE(queue, nullptr) << module.GetError();
    // On a thread that ends before the unload: a thread that logged through the module keeps it loaded.
    int valid = -1;
    std::thread([&] {
        valid = queue((mRoot / "data").c_str(), (mRoot / "bin/lumbra_vst3.so").c_str(), kStrips);
    }).join();
    EXPECT_EQ(valid, kStrips);
    ASSERT_TRUE(module.Close());
    void* loaded = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(loaded, nullptr) << "the module stays loaded";
    if (loaded != nullptr)
        ::dlclose(loaded);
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
