#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::shell {

// A second line of defence against plainly dangerous command shapes, with
// simple quoting and spacing tricks folded away first. It is not a
// boundary: the approval gate is.
std::optional<std::string_view> blockedReason(std::string_view command);

} // namespace kiv::shell
