#pragma once

// A picture of the whole X screen named by $DISPLAY, for tests that run under tests/support/xvfb_window.sh:
// taken with xwd, converted by ImageMagick into a binary PPM and read back for pixel probes at chosen
// points (never compared with a whole golden image). A picture file can be read the same way, to know what
// the screen should show, and a screenshot kept as a PNG file for whoever looks into a failure.

#include <algorithm>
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
// A text in single quotes for the shell.
inline std::string ShellQuoted(const std::string& inText)
{
    std::string quoted = "'";
    for (const char c : inText)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The standard output of a shell command; false when it cannot start or ends with a failure.
inline bool RunCommand(const std::string& inCommand, std::string& outText)
{
    outText.clear();
    std::FILE* pipe = ::popen(inCommand.c_str(), "r");
    if (pipe == nullptr)
        return false;
    char buffer[65536];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        outText.append(buffer, read);
    return ::pclose(pipe) == 0;
}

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

// Each channel within the tolerance of the other's.
inline bool Near(const Rgb& inA, const Rgb& inB, int inTolerance)
{
    return std::abs(inA.mRed - inB.mRed) <= inTolerance && std::abs(inA.mGreen - inB.mGreen) <= inTolerance &&
           std::abs(inA.mBlue - inB.mBlue) <= inTolerance;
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
        std::string bytes;
        if (!RunCommand("xwd -root -silent | convert xwd:- ppm:-", bytes))
            return Fail("xwd or convert failed");
        return Parse(bytes);
    }

    // Reads a picture file instead (its first frame, in any format ImageMagick reads); false as Take().
    bool Read(const std::string& inPath)
    {
        mWidth = 0;
        mHeight = 0;
        mPixels.clear();
        std::string bytes;
        if (!RunCommand("convert " + ShellQuoted(inPath + "[0]") + " -depth 8 ppm:- 2>/dev/null", bytes))
            return Fail("convert cannot read " + inPath);
        return Parse(bytes);
    }

    // Writes the picture as a PNG file (through a PPM file beside it, which goes again); false when there is no
    // picture or ImageMagick fails.
    bool SavePng(const std::string& inPath) const
    {
        if (mPixels.empty())
            return false;
        const std::string ppm = inPath + ".ppm";
        std::FILE* file = std::fopen(ppm.c_str(), "wb");
        if (file == nullptr)
            return false;
        const std::string header = "P6\n" + std::to_string(mWidth) + " " + std::to_string(mHeight) + "\n255\n";
        const bool written = std::fwrite(header.data(), 1, header.size(), file) == header.size() &&
                             std::fwrite(mPixels.data(), 1, mPixels.size(), file) == mPixels.size();
        const bool closed = std::fclose(file) == 0;
        std::string output;
        const bool converted =
            written && closed &&
            RunCommand("convert " + ShellQuoted("ppm:" + ppm) + " " + ShellQuoted("png:" + inPath) + " 2>/dev/null",
                       output);
        std::remove(ppm.c_str());
        return converted;
    }

    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    const std::string& Error() const { return mError; }

    bool Has(int inX, int inY) const { return inX >= 0 && inY >= 0 && inX < mWidth && inY < mHeight; }

    // The pixel at screen position (x, y); black outside the picture.
    Rgb At(int inX, int inY) const
    {
        if (!Has(inX, inY))
            return {};
        const std::size_t offset =
            (static_cast<std::size_t>(inY) * static_cast<std::size_t>(mWidth) + static_cast<std::size_t>(inX)) * 3;
        return Rgb{mPixels[offset], mPixels[offset + 1], mPixels[offset + 2]};
    }

    // How many different colours the rectangle shows: one for a window not painted yet.
    std::size_t Colours(int inX, int inY, int inWidth, int inHeight) const
    {
        std::vector<Rgb> seen;
        for (int y = inY; y < inY + inHeight; ++y)
            for (int x = inX; x < inX + inWidth; ++x)
            {
                const Rgb colour = At(x, y);
                if (std::find(seen.begin(), seen.end(), colour) == seen.end())
                    seen.push_back(colour);
            }
        return seen.size();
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
