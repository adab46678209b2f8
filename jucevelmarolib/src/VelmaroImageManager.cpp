#include "jucevelmarolib/src/VelmaroImageManager.h"

#include <exception>
#include <filesystem>

#include "log/CLog.h"
#include "log/PathTools.h"
#include "log/Resources.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
constexpr const char* kGetImageMethod = "Velmaro::JuceVelmaroLib::VelmaroImageManager::GetImage";
// Source positions named in the error lines.
constexpr int kLineLoadFailed = 86;
constexpr int kLineUnknownKey = 98;
}

VelmaroImageManager::VelmaroImageManager()
{
    GetPredefinedImages();
}

void VelmaroImageManager::GetPredefinedImages()
{
    mPredefinedImagesPath[kCrossPressed] = "bitmap/predefined/CrossBtn_Pressed.png";
    mPredefinedImagesPath[kCrossHover] = "bitmap/predefined/CrossBtn_Hover.png";
    mPredefinedImagesPath[kCrossInactive] = "bitmap/predefined/CrossBtn_Inactive.png";
}

juce::Image VelmaroImageManager::GetImage(const std::string& inPath, const std::string& inSkin)
{
    const std::string resolved = inSkin.empty() ? inPath : ReplaceAll(inPath, "__SKIN__", inSkin);
    const auto cached = mImages.find(resolved);
    if (cached != mImages.end())
        return cached->second;

    try
    {
        juce::Image image;
        std::string found;
        if (Resources::GetInstance()->FindFile(resolved, found))
        {
            // The current-directory search folder gives a relative path.
            if (!std::filesystem::path(found).is_absolute())
                found = std::filesystem::current_path().string() + "/" + found;
            image = juce::ImageFileFormat::loadFrom(juce::File(juce::String::fromUTF8(found.c_str())));
        }
        mImages.emplace(resolved, image);
        return image;
    }
    catch (const std::exception&)
    {
    }
    catch (...)
    {
    }
    CLog::LogError("gui", CLogWhere{__FILE__, kLineLoadFailed, kGetImageMethod}, "image was not found : ", resolved,
                   "(", inPath, ")");
    return juce::Image();
}

juce::Image VelmaroImageManager::GetImage(int inKey)
{
    const auto found = mPredefinedImagesPath.find(inKey);
    if (found == mPredefinedImagesPath.end())
    {
        CLog::LogError("gui", CLogWhere{__FILE__, kLineUnknownKey, kGetImageMethod},
                       "Predefined image path not found : ", inKey);
        return juce::Image();
    }
    return GetImage(found->second, std::string());
}
}
