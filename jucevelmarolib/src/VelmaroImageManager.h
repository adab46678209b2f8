#pragma once

#include <map>
#include <string>

#include <juce_graphics/juce_graphics.h>

#include "log/CSingleton.h"

namespace Velmaro::JuceVelmaroLib
{
// Skin images by relative path, found through the resource search folders and kept for the instance's
// life under their resolved path (an image that could not be loaded is kept as a null image, so a missing
// file is looked up once). A PNG file is read and checked at once and decoded on a thread of its own, or
// on the first use of its pixels when that comes first. It also knows the predefined close-button crosses.
// UI thread only.
class VelmaroImageManager : public CSingleton<VelmaroImageManager>
{
public:
    // Keys of the predefined images.
    enum PredefinedImage
    {
        kCrossPressed = 0,
        kCrossHover = 1,
        kCrossInactive = 2
    };

    // The image at the path with every "__SKIN__" replaced by the skin (when the skin is not empty); a
    // null image when it cannot be loaded.
    juce::Image GetImage(const std::string& inPath, const std::string& inSkin);

    // A predefined image; an unknown key is logged and gives a null image.
    juce::Image GetImage(int inKey);

protected:
    VelmaroImageManager();
    // Stops the picture decoder: no thread of the cache outlives it.
    ~VelmaroImageManager() override;

private:
    friend class CSingleton<VelmaroImageManager>;

    void GetPredefinedImages();

    std::map<std::string, juce::Image> mImages;
    std::map<int, std::string> mPredefinedImagesPath;
};
}
