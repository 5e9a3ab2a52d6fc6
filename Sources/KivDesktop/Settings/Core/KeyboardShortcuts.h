#pragma once

#include <string_view>
#include <vector>

namespace kiv::settings {

// One shortcut of the application: the name its binding goes by, the keys
// as shown (and bound), and what they do.
struct KeyboardShortcut {
    std::string_view id;
    std::string_view keys;
    std::string_view action;
};

// The shortcuts the application binds, in the order the reference lists
// them (Ctrl for the Mac's Command): the application's shortcuts are made
// from this table, so the list names exactly the keys that work. A row
// without an id is each sheet's and window's own (Esc).
const std::vector<KeyboardShortcut>& keyboardShortcuts();

} // namespace kiv::settings
