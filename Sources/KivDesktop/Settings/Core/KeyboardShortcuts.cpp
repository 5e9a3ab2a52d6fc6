#include "KivSettingsCore/KeyboardShortcuts.h"

namespace kiv::settings {

// Ctrl+N opens a new window here, so a new conversation is the menu-bar
// extra's New Chat.
const std::vector<KeyboardShortcut>& keyboardShortcuts()
{
    static const std::vector<KeyboardShortcut> shortcuts {
        { "Ctrl+,", "Settings" },
        { "Ctrl+Shift+N", "New Conversation" },
        { "Ctrl+K", "Quick Launcher" },
        { "Ctrl+.", "Toggle Sidebar" },
        { "Ctrl+\\", "Toggle Drawer" },
        { "Ctrl+Return", "Send Message" },
        { "Esc", "Cancel / Close" },
    };
    return shortcuts;
}

} // namespace kiv::settings
