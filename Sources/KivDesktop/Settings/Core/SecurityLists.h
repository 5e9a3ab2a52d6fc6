#pragma once

#include "KivBase/Error.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv::settings {

// The three lists of the Security section and the rule each entry follows.
// The gateway trusts a caller on this machine whose Origin is listed, so an
// origin is taken only in the one form a browser sends (scheme, host and
// optional port, no path); a wildcard or "null" would let any page in.
enum class SecurityList {
    sandboxPaths,
    corsOrigins,
    allowedCommands,
};

inline constexpr std::string_view kOriginForm = "Origin must look like https://host:port.";
inline constexpr std::string_view kPathForm = "Path must be absolute, starting with /.";

// What adding a typed entry does to a list.
struct ListAddition {
    // The list to store; equal to the old one when nothing was added.
    std::vector<std::string> entries;
    // Why the text was refused (the field keeps it); empty when it was taken
    // or dropped as a duplicate (the field is emptied).
    std::string refusal;
    // Nothing was typed: nothing changes.
    bool nothingTyped { false };
};

// The typed text, trimmed, appended to `entries` under the list's rule:
// paths must be absolute and may repeat; origins must have the browser's
// form; an origin or a command already listed is left out.
ListAddition addEntry(SecurityList list, std::vector<std::string> entries, std::string_view typed);

// `entries` without every copy of `entry`, the others in their order.
std::vector<std::string> removeEntry(std::vector<std::string> entries, std::string_view entry);

// http(s)://host[:port] with nothing after, as a browser's Origin header has it.
bool isOrigin(std::string_view text);

} // namespace kiv::settings
