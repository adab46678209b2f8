#pragma once

// Probing a plug-in editor for its skin: points of the bundle's skin pictures that the editor shows unchanged,
// and those pictures, each read once.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ScreenShot.h"

namespace lumbra_test
{
// A point of a skin picture (path under the bundle's bitmap folder) that shows unchanged at an editor point
// where no widget lies.
struct SkinSpot
{
    const char* picture;
    int pictureX;
    int pictureY;
    int x;
    int y;
};

// The demo skin's main page (editor of 960 x 640): its sections' backgrounds where no widget lies.
inline const std::vector<SkinSpot>& MainPageSpots()
{
    static const std::vector<SkinSpot> spots = {{"frame/header.png", 500, 6, 500, 6},
                                                {"frame/panel.png", 100, 224, 354, 300},
                                                {"frame/band.png", 700, 60, 720, 530},
                                                {"frame/footer.png", 500, 20, 500, 620}};
    return spots;
}

// A bundle's skin pictures (Contents/resources/bitmap/<name>), each read on first use: an empty picture, whose
// Error() tells why, when it cannot be read.
class SkinPictures
{
public:
    explicit SkinPictures(std::string inBundle) : mBundle(std::move(inBundle)) {}

    const ScreenShot& Get(const std::string& inName)
    {
        auto found = mPictures.find(inName);
        if (found == mPictures.end())
        {
            found = mPictures.emplace(inName, ScreenShot()).first;
            found->second.Read(mBundle + "/Contents/resources/bitmap/" + inName);
        }
        return found->second;
    }

private:
    std::string mBundle;
    std::map<std::string, ScreenShot> mPictures;
};
} // namespace lumbra_test
