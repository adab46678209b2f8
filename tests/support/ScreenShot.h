#pragma once

// A picture of the whole X screen named by $DISPLAY, for tests that run under tests/support/xvfb_window.sh:
// taken with xwd, converted by ImageMagick into a binary PPM and read back for pixel probes at chosen
// points (never compared with a whole golden image).

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace lumbra_test
{
struct Rgb
{
    int mRed = 0;
    int mGreen = 0;
    int mBlue = 0;

    bool operator==(const Rgb& inOther) const
    {
        return mRed == inOther.mRed && mGreen == inOther.mGreen && mBlue == inOther.mBlue;
    }
};

inline std::ostream& operator<<(std::ostream& ioStream, const Rgb& inRgb)
{
    return ioStream << "rgb(" << inRgb.mRed << ", " << inRgb.mGreen << ", " << inRgb.mBlue << ")";
}

class ScreenShot
{
public:
    // Takes the picture; false (with Error() telling why) when the tools fail or give no picture.
    bool Take()
    {
        mWidth = 0;
        mHeight = 0;
        mPixels.clear();
        std::FILE* pipe = ::popen("xwd -root -silent | convert xwd:- ppm:-", "r");
        if (pipe == nullptr)
            return Fail("cannot start xwd");
        std::string bytes;
        char buffer[65536];
        std::size_t read = 0;
        while ((read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            bytes.append(buffer, read);
        const int status = ::pclose(pipe);
        if (status != 0)
            return Fail("xwd or convert failed");
        return Parse(bytes);
    }

    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    const std::string& Error() const { return mError; }

    // The pixel at screen position (x, y); black outside the picture.
    Rgb At(int inX, int inY) const
    {
        if (inX < 0 || inY < 0 || inX >= mWidth || inY >= mHeight)
            return {};
        const std::size_t offset =
            (static_cast<std::size_t>(inY) * static_cast<std::size_t>(mWidth) + static_cast<std::size_t>(inX)) * 3;
        return Rgb{mPixels[offset], mPixels[offset + 1], mPixels[offset + 2]};
    }

private:
    bool Fail(const std::string& inWhy)
    {
        mError = inWhy;
        return false;
    }

    // "P6 <width> <height> <max>" (with "#" comment lines between the fields) and one blank, then 8-bit RGB
    // rows.
    bool Parse(const std::string& inBytes)
    {
        std::size_t position = 0;
        std::string fields[4];
        for (std::string& field : fields)
        {
            while (position < inBytes.size())
            {
                if (inBytes[position] == '#')
                    position = inBytes.find('\n', position);
                else if (std::isspace(static_cast<unsigned char>(inBytes[position])) != 0)
                    ++position;
                else
                    break;
            }
            while (position < inBytes.size() && std::isspace(static_cast<unsigned char>(inBytes[position])) == 0)
                field += inBytes[position++];
        }
        ++position;
        if (fields[0] != "P6" || fields[3] != "255")
            return Fail("not an 8-bit PPM picture");
        mWidth = std::atoi(fields[1].c_str());
        mHeight = std::atoi(fields[2].c_str());
        if (mWidth <= 0 || mHeight <= 0)
            return Fail("not an 8-bit PPM picture");
        const std::size_t size = static_cast<std::size_t>(mWidth) * static_cast<std::size_t>(mHeight) * 3;
        if (position > inBytes.size() || inBytes.size() - position < size)
            return Fail("truncated picture");
        mPixels.assign(inBytes.begin() + static_cast<std::ptrdiff_t>(position),
                       inBytes.begin() + static_cast<std::ptrdiff_t>(position + size));
        return true;
    }

    int mWidth = 0;
    int mHeight = 0;
    std::vector<std::uint8_t> mPixels;
    std::string mError;
};
} // namespace lumbra_test
