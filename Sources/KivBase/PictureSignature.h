#pragma once

#include <optional>
#include <string_view>

namespace kiv::base {

// The media type a PNG, JPEG, WebP or GIF file's first bytes name
// ("image/png", "image/jpeg", "image/webp", "image/gif"); nothing for any
// other bytes, an error page or other text among them.
std::optional<std::string_view> pictureMediaType(std::string_view bytes);

// Whether `bytes` begin as a PNG, JPEG, WebP or GIF file does.
bool startsAsPicture(std::string_view bytes);

} // namespace kiv::base
