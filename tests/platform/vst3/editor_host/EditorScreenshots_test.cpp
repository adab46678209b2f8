// The editor's pages as a user sees them, in a real X window on a private copy of the built bundle: pixels
// probed at chosen points of screenshots (never whole golden pictures), each page's picture kept as a PNG
// under $LUMBRA_TEST_ARTIFACTS.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/vst3/editor_host/EditorHost.h"
#include "tests/platform/vst3/editor_host/PngWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"

using namespace lumbra_editor_host;

namespace
{
// The pixels of a PNG file as another decoder (ImageMagick) reads them, 3 bytes a pixel; empty on failure.
std::vector<std::uint8_t> DecodedElsewhere(const std::string& inPath)
{
    std::vector<std::uint8_t> bytes;
    std::FILE* pipe = ::popen(("convert 'png:" + inPath + "' -depth 8 rgb:-").c_str(), "r");
    if (pipe == nullptr)
        return bytes;
    std::uint8_t buffer[65536];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + read);
    return ::pclose(pipe) == 0 ? bytes : std::vector<std::uint8_t>{};
}
} // namespace

// Pictures of a screen's sizes and of odd ones read back the same; bad sizes write nothing.
TEST(EditorScreenshotsPng, ReadsBackTheSamePixelsInAnotherDecoder)
{
    lumbra_test::TempFolder dir;
    struct Size
    {
        int width;
        int height;
    };
    for (const Size size : {Size{1, 1}, Size{3, 7}, Size{960, 640}})
    {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        std::vector<std::uint8_t> rgb(static_cast<size_t>(size.width * size.height * 3));
        // Flat areas and noise, so both the short and the long codes of the compressor are used.
        std::uint32_t noise = 12345;
        for (size_t i = 0; i < rgb.size(); ++i)
        {
            noise = noise * 1103515245U + 12345U;
            rgb[i] =
                (i / 3000) % 2 == 0 ? static_cast<std::uint8_t>(i % 7 * 30) : static_cast<std::uint8_t>(noise >> 16);
        }
        const std::string path = dir.Path() + "/picture.png";
        std::string error;
        ASSERT_TRUE(WritePng(path, size.width, size.height, rgb, error)) << error;
        EXPECT_EQ(DecodedElsewhere(path), rgb);
    }
    for (const Size size : {Size{0, 4}, Size{4, -1}, Size{2, 2}})
    {
        const std::string path = dir.Path() + "/bad.png";
        std::string error;
        EXPECT_FALSE(WritePng(path, size.width, size.height, std::vector<std::uint8_t>(3 * 3 * 2), error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    std::string error;
    EXPECT_FALSE(WritePng(dir.Path() + "/no/such/folder.png", 1, 1, {1, 2, 3}, error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}
