#pragma once

#include <string>

namespace kiv::imagegen {

inline constexpr int kThumbnailHeight = 256;

// Writes a PNG of the picture at `source`, `height` pixels high with its
// aspect kept, to `destination`. Anything that cannot be read, scaled or
// written leaves no file there.
void writeThumbnail(const std::string& source, const std::string& destination, int height = kThumbnailHeight);

} // namespace kiv::imagegen
