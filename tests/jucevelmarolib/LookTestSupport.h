#pragma once

// A fixture for the look's tests: the UI framework started without a display, the resource search folders
// in a temporary folder, the logger's "gui" and "description" lines captured, and every look singleton
// destroyed after each test.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>

#include "jucevelmarolib/src/KColour.h"
#include "jucevelmarolib/src/KFont.h"
#include "jucevelmarolib/src/KLookAndFeel.h"
#include "jucevelmarolib/src/VelmaroImageManager.h"
#include "log/Resources.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace lumbra_test
{
class LookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mLog = std::make_unique<LogCapture>(std::vector<std::string>{"gui", "description"});
        Velmaro::Resources::Kill();
        // Search folders: <root>/bin/, <root>/bin/resources/, <root>/resources/, <root>/, the current
        // directory, then the product data folders.
        ASSERT_TRUE(Velmaro::Resources::GetInstance()->InitSearchFolders(mRoot / "data", mRoot / "bin/lumbra_vst3.so"));
    }

    void TearDown() override
    {
        Velmaro::JuceVelmaroLib::KLookAndFeel::Kill();
        Velmaro::JuceVelmaroLib::VelmaroImageManager::Kill();
        Velmaro::JuceVelmaroLib::KFont::Kill();
        Velmaro::JuceVelmaroLib::KColour::Kill();
        Velmaro::Resources::Kill();
        mLog.reset();
    }

    // A file of the resources folder that the search finds (an absolute path).
    std::string Resource(const std::string& inName) const { return mRoot / ("bin/resources/" + inName); }

    juce::ScopedJuceInitialiser_GUI mGui;
    TempFolder mRoot;
    std::unique_ptr<LogCapture> mLog;
};

// A PNG file of one colour.
inline void WritePng(const std::string& inPath, int inWidth, int inHeight, juce::Colour inColour)
{
    juce::Image image(juce::Image::ARGB, inWidth, inHeight, false);
    image.clear(image.getBounds(), inColour);
    const juce::File file(juce::String::fromUTF8(inPath.c_str()));
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    if (!out.openedOk() || !png.writeImageToStream(image, out))
        throw std::runtime_error("cannot write " + inPath);
}

// What a paint call draws into a transparent ARGB image.
inline juce::Image Paint(int inWidth, int inHeight, const std::function<void(juce::Graphics&)>& inPaint)
{
    juce::Image image(juce::Image::ARGB, inWidth, inHeight, true);
    juce::Graphics g(image);
    inPaint(g);
    return image;
}

// Pixels of exactly this colour.
inline int CountPixels(const juce::Image& inImage, juce::Colour inColour)
{
    int count = 0;
    for (int y = 0; y < inImage.getHeight(); ++y)
        for (int x = 0; x < inImage.getWidth(); ++x)
            count += inImage.getPixelAt(x, y) == inColour ? 1 : 0;
    return count;
}
} // namespace lumbra_test
