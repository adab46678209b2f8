#pragma once

// How the editor's look draws a message box, for tests that look at one on the screen: its fill's vertical
// gradient, and the points its outline leaves outside.

#include <cmath>
#include <utility>
#include <vector>

#include "tests/support/ScreenShot.h"

namespace lumbra_test
{
// The fill at a height (box coordinates) of a box that high.
inline Rgb MessageBoxFillAt(int inY, int inHeight)
{
    const double f = (inY + 0.5) / inHeight;
    auto mix = [f](int inTop, int inBottom) { return static_cast<int>(std::lround(inTop + (inBottom - inTop) * f)); };
    return Rgb{mix(29, 24), mix(54, 38), mix(75, 51)};
}

// Points (x, y in the box) its outline leaves outside, clear of its antialiased edge: the four corners and the
// band right of the title's tab.
inline std::vector<std::pair<int, int>> MessageBoxMarginPoints(int inWidth, int inHeight)
{
    return {{1, 1}, {inWidth - 2, 2}, {inWidth - 12, 8}, {1, inHeight - 2}, {inWidth - 1, inHeight - 1}};
}
} // namespace lumbra_test
