#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::base {

// The value of an environment variable, or nothing when it is unset or empty.
std::optional<std::string> environmentValue(const char* name);

// The process's environment variables whose names `keep` passes (all of
// them without it); an entry without a name or an "=" is passed over, and of
// a name set twice the first stands.
std::map<std::string, std::string> environmentVariables(const std::function<bool(std::string_view name)>& keep = {});

// The user's home directory: $HOME, else the password database's entry.
std::string homeDirectory();

// `path` with a leading "~" (alone or before a slash) as the home directory;
// any other path as it is.
std::string expandingTilde(const std::string& path);

// The login shell the password database names for this account; nothing
// when it names none.
std::optional<std::string> accountLoginShell();

// $XDG_DATA_HOME, else ~/.local/share.
std::string xdgDataHome();

// $XDG_CONFIG_HOME, else ~/.config.
std::string xdgConfigHome();

// $XDG_CACHE_HOME, else ~/.cache; or else <home>/.cache for the home given.
std::string xdgCacheHome();
std::string xdgCacheHome(const std::string& home);

// $SHELL, the shell the person runs, when it is set.
std::optional<std::string> shellVariable();

// $PATH, the folders programs are looked up in, when it is set.
std::optional<std::string> searchPathVariable();

// $KIV_DATA_DIR, the data directory this run was given, when it is set.
std::optional<std::string> dataDirectoryVariable();

// The folder name every per-user location of the program ends in.
inline constexpr const char* kBundleIdentifier = "ai.qavo.Kiv";

// The program's data directory: $KIV_DATA_DIR when set, else
// <xdgDataHome>/ai.qavo.Kiv. Computed afresh on each call.
std::string kivDataDirectory();

// The "Kiv" folder of per-user files kept apart from the stores: the vector
// memory's settings, the continuity files, web projects and the older vector
// store. Inside $KIV_DATA_DIR when that is set, so such a run writes nothing
// outside its data folder; else <xdgDataHome>/Kiv, beside the data directory.
std::string kivSupportDirectory();

// Where the program's settings files live: <xdgConfigHome>/ai.qavo.Kiv.
std::string kivConfigDirectory();

} // namespace kiv::base
