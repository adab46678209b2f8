// The key bitmaps of the band's keyboard: the keyboard's own generator draws all 128 notes into a scratch
// folder, and the skin keeps the shown range, notes 48 to 72, under bitmap/keyboard/ with their file names.

#include <filesystem>
#include <memory>
#include <string>

#include "demo/skin/images/SkinImages.h"
#include "jucevelmarolib/src/widgets/Keyboard.h"

namespace Velmaro::DemoSkin
{
namespace
{
constexpr int kFirstNote = 48;
constexpr int kLastNote = 72;
constexpr int kKeyHeight = 96;
constexpr int kBlackDepth = 58;
constexpr int kWhiteWidth = 40;
constexpr int kBlackWidth = 24;

// A note's number from a generated file name "key_<kind>_<note>_bounds_...".
int NoteOf(const std::string& inName)
{
    const std::size_t first = inName.find('_', 4);
    return first == std::string::npos ? -1 : std::atoi(inName.c_str() + first + 1);
}

SkinImageList KeyboardImages()
{
    const juce::File scratch = juce::File::createTempFile("lumbra_keys");
    if (!scratch.createDirectory())
        return {};
    const std::string folder = scratch.getFullPathName().toStdString();
    JuceVelmaroLib::Keyboard::GenerateKeyBitmaps(folder, kKeyHeight, kBlackDepth, kWhiteWidth, kBlackWidth);

    SkinImageList list;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        const std::string name = entry.path().filename().string();
        const int note = NoteOf(name);
        if (note < kFirstNote || note > kLastNote)
            continue;
        const juce::Image image = juce::ImageFileFormat::loadFrom(juce::File(entry.path().string()));
        if (!image.isValid())
            continue;
        list.push_back({"bitmap/keyboard/" + name, image.getWidth(), image.getHeight(),
                        [image](juce::Graphics& g, juce::Rectangle<float>) { g.drawImageAt(image, 0, 0); }});
    }
    scratch.deleteRecursively();
    return list;
}

const SkinImageGroup kGroup(KeyboardImages);
} // namespace
} // namespace Velmaro::DemoSkin
