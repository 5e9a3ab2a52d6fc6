#include "KivBase/Environment.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace kiv::base {

std::optional<std::string> environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

std::string homeDirectory()
{
    if (auto home = environmentValue("HOME"))
        return *home;
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr && found->pw_dir != nullptr)
        return found->pw_dir;
    return "/";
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

std::string kivDataDirectory()
{
    if (auto dir = environmentValue("KIV_DATA_DIR"))
        return *dir;
    return xdgDataHome() + "/" + kBundleIdentifier;
}

std::string kivConfigDirectory()
{
    return xdgConfigHome() + "/" + kBundleIdentifier;
}

} // namespace kiv::base
