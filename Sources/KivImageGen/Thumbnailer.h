#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kiv::imagegen {

inline constexpr int kThumbnailHeight = 256;

// Writes a PNG of the picture at `source`, `height` pixels high with its
// aspect kept, to `destination`. Anything that cannot be read, scaled or
// written leaves no file there.
void writeThumbnail(const std::string& source, const std::string& destination, int height = kThumbnailHeight);

// The picture's bytes as a PNG `width` pixels wide with its aspect kept;
// nothing for bytes that do not decode.
std::optional<std::string> scaledPNG(std::string_view picture, int width);
// The same, `width` pixels wide and as high as the aspect gives, cut to a
// whole pixel: a picture too wide to keep one pixel of height gets none.
void writeThumbnailToWidth(const std::string& source, const std::string& destination, int width);

// The pixel size of an encoded picture (PNG, JPEG, ...), none when the
// bytes do not decode as one.
std::optional<std::pair<int, int>> pictureSize(std::string_view bytes);

} // namespace kiv::imagegen
