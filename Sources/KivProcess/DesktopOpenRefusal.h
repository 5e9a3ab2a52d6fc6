#pragma once

#include <string>

namespace kiv::process {

// What was handed to the desktop's opener (xdg-open): a web address, or a
// local file or folder; or an app's desktop entry to its launcher.
enum class OpenedTarget { page, local, app };

// Why the opener could not open `target`, from what it and the browser it
// chose printed (`said`), in words a person can act on: as root, that
// browsers do not run as root; else the opener's last line.
std::string desktopOpenRefusal(const std::string& target, OpenedTarget kind, const std::string& said);

} // namespace kiv::process
