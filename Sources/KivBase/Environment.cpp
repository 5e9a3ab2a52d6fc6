#include "KivBase/Environment.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kiv::base {

std::map<std::string, std::string> environmentVariables(const std::function<bool(std::string_view name)>& keep)
{
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0)
            continue;
        auto name = text.substr(0, equals);
        if (!keep || keep(name))
            variables.emplace(std::string(name), std::string(text.substr(equals + 1)));
    }
    return variables;
}

std::optional<std::string> environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

namespace {

// One field of this account's password database entry; nothing when the
// entry or the field is missing or empty.
std::optional<std::string> accountField(char* passwd::*field)
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    const char* value = found->*field;
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

} // namespace

std::string homeDirectory()
{
    if (auto home = environmentValue("HOME"))
        return *home;
    return accountField(&passwd::pw_dir).value_or("/");
}

std::string expandingTilde(const std::string& path)
{
    if (path == "~")
        return homeDirectory();
    if (path.starts_with("~/"))
        return homeDirectory() + path.substr(1);
    return path;
}

std::optional<std::string> accountLoginShell()
{
    return accountField(&passwd::pw_shell);
}

std::string xdgDataHome()
{
    if (auto dir = environmentValue("XDG_DATA_HOME"))
        return *dir;
    return homeDirectory() + "/.local/share";
}

std::string xdgConfigHome()
{
    if (auto dir = environmentValue("XDG_CONFIG_HOME"))
        return *dir;
    return homeDirectory() + "/.config";
}

std::string xdgCacheHome()
{
    return xdgCacheHome(homeDirectory());
}

std::string xdgCacheHome(const std::string& home)
{
    if (auto dir = environmentValue("XDG_CACHE_HOME"))
        return *dir;
    return home + "/.cache";
}

std::optional<std::string> shellVariable()
{
    return environmentValue("SHELL");
}

std::optional<std::string> searchPathVariable()
{
    return environmentValue("PATH");
}

std::optional<std::string> dataDirectoryVariable()
{
    return environmentValue("KIV_DATA_DIR");
}

std::string kivDataDirectory()
{
    if (auto dir = dataDirectoryVariable())
        return *dir;
    return xdgDataHome() + "/" + kBundleIdentifier;
}

std::string kivSupportDirectory()
{
    if (auto dir = dataDirectoryVariable())
        return *dir + "/Kiv";
    return xdgDataHome() + "/Kiv";
}

std::string kivConfigDirectory()
{
    return xdgConfigHome() + "/" + kBundleIdentifier;
}

} // namespace kiv::base
