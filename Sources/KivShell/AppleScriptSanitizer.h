#pragma once

#include <string>
#include <string_view>

namespace kiv::shell {

// Outside text made fit to stand between the double quotes of an AppleScript
// string literal that a script writes around it.
struct AppleScriptSanitizer {
    static std::string sanitize(std::string_view text);
};

} // namespace kiv::shell
