/*
 * Holds the single table of shortcuts, built on the first call and returned by reference from then
 * on. Its rows are views of string literals, so they stay valid for as long as the program runs.
 */
#include "KivSettingsCore/KeyboardShortcuts.h"

namespace kiv::settings {

const std::vector<KeyboardShortcut>& keyboardShortcuts()
{
    static const std::vector<KeyboardShortcut> shortcuts {
        { "settings", "Ctrl+,", "Settings" },
        { "new", "Ctrl+N", "New Note, Canvas or Window" },
        { "newChat", "Ctrl+Shift+N", "New Chat" },
        { "toggleWorkbench", "Ctrl+Shift+T", "Show or Hide the Workbench" },
        { "walkieTalkie", "Ctrl+Shift+W", "Walkie-Talkie" },
        { "modules", "Ctrl+Shift+A", "Modules" },
        { "showLogs", "Ctrl+Shift+L", "Show Logs" },
        { "quit", "Ctrl+Q", "Quit Kiv" },
        { "", "Esc", "Cancel / Close" },
    };
    return shortcuts;
}

} // namespace kiv::settings
