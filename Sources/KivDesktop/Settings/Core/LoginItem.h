#pragma once

#include "KivBase/Error.h"

#include <string>
#include <string_view>

namespace kiv::settings {

// Launch at login as an XDG autostart entry: the program starts with the
// session while the entry file exists in the autostart folder.
class LoginItem {
public:
    static constexpr std::string_view kFileName = "ai.qavo.Kiv.desktop";

    // `autostartDirectory` is <XDG config home>/autostart; `executable` is
    // the program to start.
    LoginItem(std::string autostartDirectory, std::string executable);

    std::string filePath() const;
    bool isEnabled() const;
    // Writes the entry, or removes it (an absent entry is success).
    Expected<void> setEnabled(bool enabled);

    // The entry's text, with the program on its Exec line.
    std::string entryText() const;
    // One argument of an Exec line: quoted when it holds a reserved
    // character, with the quoting's and the string value's escapes, and a
    // literal percent sign doubled so it is not read as a field code.
    static std::string execArgument(std::string_view argument);

private:
    std::string m_directory;
    std::string m_executable;
};

} // namespace kiv::settings
