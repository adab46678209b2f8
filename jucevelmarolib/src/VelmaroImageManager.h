#pragma once

#include <map>
#include <memory>
#include <string>

#include <juce_graphics/juce_graphics.h>

#include "log/CSingleton.h"

namespace Velmaro::JuceVelmaroLib
{
// Skin images by relative path, found through the resource search folders and kept for the instance's
// life under their resolved path (an image that could not be loaded is kept as a null image, so a missing
// file is looked up once). PNG pictures are decoded on a thread of their own while the editor is built and
// taken over on their first use. It also knows the predefined close-button crosses. UI thread only.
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

    struct PendingPicture;

protected:
    VelmaroImageManager();
    ~VelmaroImageManager() override;

private:
    friend class CSingleton<VelmaroImageManager>;
    class Decoder;

    void GetPredefinedImages();
    // A PNG file's picture is checked at once and decoded on the decoding thread; other files at once.
    juce::Image LoadImageFile(const std::string& inPath);

    std::map<std::string, juce::Image> mImages;
    std::map<int, std::string> mPredefinedImagesPath;
    // Started with the first PNG file; taken down (waiting for the picture in hand) with the manager.
    std::unique_ptr<Decoder> mDecoder;
};
}
