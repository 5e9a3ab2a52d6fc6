#pragma once

#include <string_view>

namespace kiv::base {

// Whether `bytes` begin as a PNG, JPEG, WebP or GIF file does: an error page
// or any other text never does.
bool startsAsPicture(std::string_view bytes);

} // namespace kiv::base
