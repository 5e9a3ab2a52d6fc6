#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiv::settings {

// One segment of the dock's position picker: the stored id and its label.
struct DockPositionChoice {
    std::string_view id;
    std::string_view label;
};

// Left, Right, Top, Bottom, Hidden, in the order the segments show.
const std::vector<DockPositionChoice>& dockPositionChoices();

// The stored icon size truncated toward zero, then "pt" ("20pt" for 20.7);
// a size that is not a finite number shows "—".
std::string iconSizeText(double size);
// "Off" at or below 1.0, else one decimal and "×" ("1.6×"); a value that is
// not a finite number shows "—".
std::string magnificationText(double level);

} // namespace kiv::settings
