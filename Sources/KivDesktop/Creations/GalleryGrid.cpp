/*
 * Computes the tile size and column count from the window width, with no state of its own.
 */
#include "KivDesktop/Creations/GalleryGrid.h"

#include <algorithm>
#include <cmath>

namespace kiv::desktop {

double GalleryGrid::tileSide(double width, double thumbSize)
{
    return std::min(std::max(width - 16, kNarrowestTile), thumbSize);
}

int GalleryGrid::columns(double width, double tileSide)
{
    // The last column needs no spacing after it, so one is added to the width first: 600 wide with
    // 140 tiles gives 596 / 148, so 4 columns. A very narrow window still gets one.
    return std::max(1, static_cast<int>(std::floor((width - 2 * kPadding + kSpacing) / (tileSide + kSpacing))));
}

} // namespace kiv::desktop
