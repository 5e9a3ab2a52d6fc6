#pragma once

#include "KivAppKit/ModuleTrust.h"
#include "KivBase/Uuid.h"

#include <optional>
#include <string>

namespace kiv::didodura {

// An absolute path with "." and ".." components, repeated and trailing
// slashes removed; a relative path is taken from the working directory.
// Symbolic links are not resolved: the id only has to be stable for the
// same path text.
std::string standardizedPath(const std::string& path);

// The module id of a bundle folder: the first 16 bytes of the SHA-256 of its
// lower-cased standardized path, so the same folder keeps its id across
// installs and paths that differ only in letter case share one.
Uuid deterministicID(const std::string& bundleDir);

// personal-modules, core-modules or an explicit path, from the path text
// alone.
appkit::BundleLoadpath inferLoadpath(const std::string& bundleDir);

// Whether the item (links followed) carries a mark of downloaded content:
// the user attribute "user.com.apple.quarantine" that copies from a Mac
// keep, or "user.xdg.origin.url" that browsers set here. No attributes, or
// a file system without user attributes, means not quarantined.
bool hasQuarantineXattr(const std::string& path);

// The bundle folder itself when it is marked, else the first marked file or
// folder of a walk that skips hidden entries; nothing when none is.
std::optional<std::string> quarantinedPath(const std::string& bundleDir);

// Removes those marks from the bundle folder and everything inside it,
// hidden entries included; links themselves lose the mark, their targets
// are left alone. Best effort.
void clearQuarantineXattrs(const std::string& bundleDir);

} // namespace kiv::didodura
