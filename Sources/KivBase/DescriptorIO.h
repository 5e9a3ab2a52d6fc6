#pragma once

#include "KivBase/Error.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::base {

// Writes the whole of `data` to `fd`, going on after an interrupted write;
// a failed (or empty) write is an error naming `shown`.
Expected<void> writeAll(int fd, std::string_view data, std::string_view shown);

// The contents of an open file that is a regular file of at most
// `maxBytes`; nothing for anything else, a larger file (one that grew past
// the cap while read as well) or a failed read.
std::optional<std::string> readRegularCapped(int fd, std::size_t maxBytes);

} // namespace kiv::base
