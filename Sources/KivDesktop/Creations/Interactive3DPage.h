#pragma once

#include <string>
#include <string_view>

namespace kiv::desktop {

// A page that shows a still of a 3D creation as a card tilting with the
// pointer: the picture inline (always declared PNG), a badge with the
// escaped label and a dot in `accent` (a CSS colour, inserted as given).
std::string kivInteractive3DHTML(std::string_view imageData, std::string_view label, std::string_view accent);

} // namespace kiv::desktop
