#pragma once

// The X screen as a user sees it, for end-to-end tests of a program running in the same X server: where a
// top-level window lies (xwininfo), and screenshots of the whole screen (xwd, converted to PNG by ImageMagick)
// probed pixel by pixel.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace lumbra_test
{
// The standard output of a shell command; empty when it fails to start.
inline std::string CommandOutput(const std::string& inCommand)
{
    std::string text;
    std::FILE* pipe = ::popen(inCommand.c_str(), "r");
    if (pipe == nullptr)
        return text;
    char buffer[65536];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        text.append(buffer, read);
    ::pclose(pipe);
    return text;
}

// A text in single quotes for the shell.
inline std::string ShellQuoted(const std::string& inText)
{
    std::string quoted = "'";
    for (const char c : inText)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct WindowPlace
{
    bool found = false;
    bool viewable = false;
    int x = 0; // on the screen
    int y = 0;
    int width = 0;
    int height = 0;
};

// The window details xwininfo gives about one window.
inline WindowPlace PlaceOf(const std::string& inWindowId)
{
    const std::string text = CommandOutput("xwininfo -id " + ShellQuoted(inWindowId) + " 2>/dev/null");
    WindowPlace place;
    auto number = [&](const std::string& inLabel, int& outValue) {
        const size_t at = text.find(inLabel);
        if (at == std::string::npos)
            return false;
        outValue = std::atoi(text.c_str() + at + inLabel.size());
        return true;
    };
    place.found = number("Absolute upper-left X:", place.x) && number("Absolute upper-left Y:", place.y) &&
                  number("Width:", place.width) && number("Height:", place.height);
    place.viewable = text.find("Map State: IsViewable") != std::string::npos;
    return place;
}

// A top-level window of that exact name, the first shown one when there are several. The UI framework names its
// windows in UTF-8, which `xwininfo -name` does not match: the names are read from the window tree.
inline WindowPlace FindWindow(const std::string& inName)
{
    const std::string tree = CommandOutput("xwininfo -root -tree 2>/dev/null");
    const std::string wanted = " \"" + inName + "\":";
    WindowPlace first;
    for (size_t at = tree.find(wanted); at != std::string::npos; at = tree.find(wanted, at + 1))
    {
        const size_t lineStart = tree.rfind('\n', at) + 1;
        const size_t idStart = tree.find_first_not_of(' ', lineStart);
        const WindowPlace place = PlaceOf(tree.substr(idStart, at - idStart));
        if (place.viewable)
            return place;
        if (!first.found)
            first = place;
    }
    return first;
}

struct Rgb
{
    int red = -1;
    int green = -1;
    int blue = -1;
    bool operator==(const Rgb& inOther) const
    {
        return red == inOther.red && green == inOther.green && blue == inOther.blue;
    }
    bool operator!=(const Rgb& inOther) const { return !(*this == inOther); }
};

inline bool Near(const Rgb& inA, const Rgb& inB, int inTolerance)
{
    return std::abs(inA.red - inB.red) <= inTolerance && std::abs(inA.green - inB.green) <= inTolerance &&
           std::abs(inA.blue - inB.blue) <= inTolerance;
}

inline std::string Text(const Rgb& inRgb)
{
    char text[32];
    std::snprintf(text, sizeof(text), "#%02x%02x%02x", inRgb.red & 0xFF, inRgb.green & 0xFF, inRgb.blue & 0xFF);
    return inRgb.red < 0 ? std::string("(outside)") : std::string(text);
}

// A picture's pixels, read by ImageMagick (any format it reads).
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    bool Has(int inX, int inY) const { return inX >= 0 && inY >= 0 && inX < width && inY < height; }
    Rgb At(int inX, int inY) const
    {
        if (!Has(inX, inY))
            return {};
        const size_t at = (static_cast<size_t>(inY) * static_cast<size_t>(width) + static_cast<size_t>(inX)) * 3;
        return {rgb[at], rgb[at + 1], rgb[at + 2]};
    }
    // How many different colours the rectangle shows.
    size_t Colours(int inX, int inY, int inWidth, int inHeight) const
    {
        std::vector<Rgb> seen;
        for (int y = inY; y < inY + inHeight; ++y)
            for (int x = inX; x < inX + inWidth; ++x)
            {
                const Rgb colour = At(x, y);
                bool known = false;
                for (const Rgb& other : seen)
                    known = known || other == colour;
                if (!known)
                    seen.push_back(colour);
            }
        return seen.size();
    }
};

inline Picture ReadPicture(const std::string& inPath)
{
    Picture picture;
    const std::string size = CommandOutput("identify -format '%w %h' " + ShellQuoted(inPath) + "'[0]' 2>/dev/null");
    if (std::sscanf(size.c_str(), "%d %d", &picture.width, &picture.height) != 2)
        return {};
    const std::string bytes = CommandOutput("convert " + ShellQuoted(inPath) + "'[0]' -depth 8 rgb:- 2>/dev/null");
    if (bytes.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 3)
        return {};
    picture.rgb.assign(bytes.begin(), bytes.end());
    return picture;
}

// The whole screen into a PNG file (xwd, then ImageMagick) and its pixels; an empty picture when it failed.
inline Picture Screenshot(const std::string& inPng)
{
    const std::string dump = inPng + ".xwd";
    const std::string command = "xwd -root -silent -out " + ShellQuoted(dump) + " && convert " + ShellQuoted(dump) +
                                " " + ShellQuoted("png:" + inPng) + "; rm -f " + ShellQuoted(dump);
    if (std::system(command.c_str()) == -1)
        return {};
    return ReadPicture(inPng);
}
} // namespace lumbra_test
