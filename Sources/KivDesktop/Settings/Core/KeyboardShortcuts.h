#pragma once

#include <string_view>
#include <vector>

namespace kiv::settings {

// One row of the shortcut reference: the keys as shown and what they do.
struct KeyboardShortcut {
    std::string_view keys;
    std::string_view action;
};

// The desktop's main shortcuts in the order the list shows them, each with
// the keys the desktop binds to it here (Ctrl for the Mac's Command).
const std::vector<KeyboardShortcut>& keyboardShortcuts();

} // namespace kiv::settings
