#pragma once

#include "KivBase/Error.h"

#include <string>
#include <string_view>

namespace kiv::base {

// Standard Base64 with padding, as JSON carries raw bytes.
std::string base64Encode(std::string_view bytes);
Expected<std::string> base64Decode(std::string_view text);

} // namespace kiv::base
