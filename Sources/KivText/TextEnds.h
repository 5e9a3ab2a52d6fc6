#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::text {

// The last `count` user-perceived characters, or the whole text when shorter;
// the counterpart of `characterPrefix` (Text.h).
std::string characterSuffix(std::string_view text, std::size_t count);

} // namespace kiv::text
