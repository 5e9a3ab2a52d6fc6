#pragma once

#include "KivDock/DockPosition.h"

#include <string>
#include <string_view>

namespace kiv::dock {

class DockState;

// The dock's measures, in points.
struct DockMetrics {
    static constexpr double iconSpacing = 22;
    static constexpr double dockPadding = 8;
    static constexpr double triggerSize = 8;
    static constexpr double stayOpenBandThickness = 100;
    static constexpr double edgeBreathingRoom = 60;
    static constexpr double minIconSize = 15;
    static constexpr double maxIconSize = 40;
    static constexpr double maxMagnification = 2.5;
    static constexpr double hideDelaySeconds = 0.3;
    static constexpr double minStripLength = 120;
    // Padding around a tile's slot that still belongs to the tile.
    static constexpr double hitZoneInset = 6;
    // The visible frame used when the program has no screen.
    static constexpr double fallbackScreenWidth = 1440;
    static constexpr double fallbackScreenHeight = 900;
};

struct DockOffset {
    double x { 0 };
    double y { 0 };
    bool operator==(const DockOffset&) const = default;
};

// Values that are not numbers become the lower bound.
double clampIconSize(double iconSize);
double clampMagnification(double magnification);

// A tile's title and slot, which the dock's geometry is built from.
double titleFontSize(double iconSize);
double titleReservedWidth(double iconSize);
double titleReservedHeight(double iconSize);
double slotWidth(double iconSize, DockPosition position);
double slotHeight(double iconSize, DockPosition position);
// The name cut into two lines at its first inner blank, or unchanged.
std::string stackedTitle(std::string_view name);

// How far the strip moves off its edge: zero unless auto-hide is on and the
// strip is hidden; its last few points stay in view.
DockOffset hideOffset(double iconSize, DockPosition position, bool autoHide, bool isRevealed);

// The estimated centre of tile `index` along the dock, in the coordinates of
// the tile stack without its padding (those of `cursorAlongAxis`).
double estimatedIconCenter(int index, double iconSize, DockPosition position);

// The longest the strip's scroll view grows along its edge on a visible
// frame of that size.
double stripMaxLength(DockPosition position, double screenWidth, double screenHeight);

// The dock coming on screen, or auto-hide or the edge changing: the pending
// hide goes; auto-hide hides the strip at once and clears the cursor,
// without it the strip shows.
void syncReveal(DockState& state, bool autoHide);

// The strip's scroll position. A move of more than half a point under the
// pointer drops the magnification until the pointer moves again.
class DockScrollTracker {
public:
    static constexpr double threshold = 0.5;

    void apply(DockState& state, double newOffset);
    double lastOffset() const { return m_lastOffset; }

private:
    double m_lastOffset { 0 };
};

} // namespace kiv::dock
