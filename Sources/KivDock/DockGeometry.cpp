#include "KivDock/DockGeometry.h"

#include "KivDock/DockState.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kiv::dock {

namespace {

constexpr double kTitleScale = 0.4;
constexpr double kMinTitleFont = 9;
constexpr double kMaxTitleFont = 14;
constexpr double kTitleWidthFactor = 5.4;
constexpr double kTilePadding = 2 * DockMetrics::hitZoneInset;
constexpr double kVisibleEdge = 8;

double clampOrLower(double value, double lower, double upper)
{
    if (std::isnan(value))
        return lower;
    return std::min(std::max(value, lower), upper);
}

// The tile's slot across the dock's edge.
double slotThickness(double iconSize, DockPosition position)
{
    return isVertical(position) ? slotWidth(iconSize, position) : slotHeight(iconSize, position);
}

// The slot along the dock, as the strip estimates it for magnification.
double slotLengthAlongDock(double iconSize, DockPosition position)
{
    if (isVertical(position))
        return iconSize + titleReservedHeight(iconSize) + 4;
    return std::max(titleReservedWidth(iconSize), iconSize);
}

double iconCenterCorrection(DockPosition position)
{
    switch (position) {
    case DockPosition::left:
    case DockPosition::right:
        return 2;
    case DockPosition::top:
        return 0.5;
    case DockPosition::bottom:
        return 7;
    case DockPosition::hidden:
        break;
    }
    return 0;
}

} // namespace

double clampIconSize(double iconSize)
{
    return clampOrLower(iconSize, DockMetrics::minIconSize, DockMetrics::maxIconSize);
}

double clampMagnification(double magnification)
{
    return clampOrLower(magnification, 1.0, DockMetrics::maxMagnification);
}

double titleFontSize(double iconSize)
{
    return std::clamp(kTitleScale * iconSize, kMinTitleFont, kMaxTitleFont);
}

double titleReservedWidth(double iconSize)
{
    return titleFontSize(iconSize) * kTitleWidthFactor;
}

double titleReservedHeight(double iconSize)
{
    return titleFontSize(iconSize) + 4;
}

double slotWidth(double iconSize, DockPosition position)
{
    const double iconSide = isVertical(position) ? iconSize + 8 : iconSize;
    return std::max(titleReservedWidth(iconSize), iconSide);
}

double slotHeight(double iconSize, DockPosition position)
{
    if (isVertical(position))
        return iconSize + titleReservedHeight(iconSize) + 4;
    return iconSize + 7 + titleReservedHeight(iconSize);
}

std::string stackedTitle(std::string_view name)
{
    // Leading blanks would cut off empty pieces, which are dropped.
    const auto start = name.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return std::string(name);
    const auto cut = name.find(' ', start);
    if (cut == std::string_view::npos || cut + 1 == name.size())
        return std::string(name);
    std::string title(name.substr(start, cut - start));
    title.append("\n").append(name.substr(cut + 1));
    return title;
}

DockOffset hideOffset(double iconSize, DockPosition position, bool autoHide, bool isRevealed)
{
    if (!autoHide || isRevealed)
        return {};
    const double distance = 2 * DockMetrics::dockPadding + slotThickness(iconSize, position) + kVisibleEdge;
    switch (position) {
    case DockPosition::left:
        return { -distance, 0 };
    case DockPosition::right:
        return { distance, 0 };
    case DockPosition::top:
        return { 0, -distance };
    case DockPosition::bottom:
        return { 0, distance };
    case DockPosition::hidden:
        break;
    }
    return {};
}

double estimatedIconCenter(int index, double iconSize, DockPosition position)
{
    const double pitch = slotLengthAlongDock(iconSize, position) + kTilePadding + DockMetrics::iconSpacing;
    return index * pitch + DockMetrics::hitZoneInset + iconSize / 2 + iconCenterCorrection(position);
}

double stripMaxLength(DockPosition position, double screenWidth, double screenHeight)
{
    // A vertical strip keeps its top margin of 49 points clear as well.
    constexpr double kVerticalTopMargin = 49;
    const double available = isVertical(position)
        ? screenHeight - kVerticalTopMargin - DockMetrics::edgeBreathingRoom
        : screenWidth - 2 * DockMetrics::edgeBreathingRoom;
    return std::max(available, DockMetrics::minStripLength);
}

void syncReveal(DockState& state, bool autoHide)
{
    state.cancelPendingHide();
    if (!autoHide) {
        state.setRevealed(true);
        return;
    }
    state.setRevealed(false);
    state.setCursor(std::nullopt);
}

void DockScrollTracker::apply(DockState& state, double newOffset)
{
    const double previous = std::exchange(m_lastOffset, newOffset);
    if (std::abs(newOffset - previous) > threshold)
        state.setCursor(std::nullopt);
}

} // namespace kiv::dock
