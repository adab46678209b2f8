#pragma once

// The X screen as a user sees it, for end-to-end tests of a program running in the same X server: where a
// top-level window lies (xwininfo). Its pixels are tests/support/ScreenShot.h's.

#include <cstdlib>
#include <string>

#include "tests/support/ScreenShot.h"

namespace lumbra_test
{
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
    std::string text;
    RunCommand("xwininfo -id " + ShellQuoted(inWindowId) + " 2>/dev/null", text);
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
    std::string tree;
    RunCommand("xwininfo -root -tree 2>/dev/null", tree);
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
} // namespace lumbra_test
