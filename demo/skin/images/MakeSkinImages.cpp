// Writes the demo skin's pictures: lumbra_skin_images <resources folder>
// Every image of every group is painted onto a transparent ARGB image of its size and written as PNG under
// the folder, at the entry's relative path.

#include <cstdio>
#include <set>
#include <string>

#include "demo/skin/images/SkinImages.h"

namespace Velmaro::DemoSkin
{
// The function-local static is made on first call, so SkinImageGroup objects in any source can
// register during static start-up, whatever order the files are initialised in.
std::vector<SkinImageGroupList>& SkinImageGroups()
{
    static std::vector<SkinImageGroupList> groups;
    return groups;
}
} // namespace Velmaro::DemoSkin

namespace
{
using Velmaro::DemoSkin::SkinImage;
using Velmaro::DemoSkin::SkinImageList;

bool Write(const juce::File& inRoot, const SkinImage& inEntry)
{
    juce::Image image(juce::Image::ARGB, inEntry.mWidth, inEntry.mHeight, true);
    {
        // The braces end the Graphics context before the image is saved.
        juce::Graphics g(image);
        inEntry.mPaint(g, image.getBounds().toFloat());
    }
    const juce::File file = inRoot.getChildFile(juce::String::fromUTF8(inEntry.mPath.c_str()));
    if (!file.getParentDirectory().createDirectory())
        return false;
    // FileOutputStream appends to an existing file, so the old picture is removed first to be
    // replaced, not added to.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    // A relative argument resolves against the working folder, while an absolute one is used as
    // given.
    const juce::File root = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1]));

    SkinImageList all;
    for (const Velmaro::DemoSkin::SkinImageGroupList list : Velmaro::DemoSkin::SkinImageGroups())
    {
        const SkinImageList group = list();
        all.insert(all.end(), group.begin(), group.end());
    }

    std::set<std::string> paths;
    for (const SkinImage& entry : all)
    {
        // A path listed twice stops the run with status 1. Entries before it are already on disk.
        if (!paths.insert(entry.mPath).second)
        {
            std::fprintf(stderr, "%s is listed twice\n", entry.mPath.c_str());
            return 1;
        }
        // A zero or negative size fails like a failed write, before any image is made.
        if (entry.mWidth <= 0 || entry.mHeight <= 0 || !Write(root, entry))
        {
            std::fprintf(stderr, "cannot write %s\n", entry.mPath.c_str());
            return 1;
        }
    }
    std::printf("%zu skin images written to %s\n", all.size(), root.getFullPathName().toRawUTF8());
    return 0;
}
