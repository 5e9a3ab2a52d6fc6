#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::imagegen {

inline constexpr int kThumbnailHeight = 256;

// Writes a PNG of the picture at `source`, `height` pixels high with its
// aspect kept, to `destination`. Anything that cannot be read, scaled or
// written leaves no file there.
void writeThumbnail(const std::string& source, const std::string& destination, int height = kThumbnailHeight);

// The picture's bytes as a PNG `width` pixels wide with its aspect kept;
// nothing for bytes that do not decode.
std::optional<std::string> scaledPNG(std::string_view picture, int width);

} // namespace kiv::imagegen
