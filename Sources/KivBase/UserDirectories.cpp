#include "KivBase/UserDirectories.h"

#include "KivBase/Environment.h"

#include <fstream>

namespace kiv::base {

namespace {

std::string_view trimmedLine(std::string_view line)
{
    constexpr std::string_view kSpace = " \t\r";
    auto first = line.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    return line.substr(first, line.find_last_not_of(kSpace) - first + 1);
}

} // namespace

std::optional<std::string> xdgUserDirectory(std::string_view key)
{
    return xdgUserDirectory(key, xdgConfigHome());
}

std::optional<std::string> xdgUserDirectory(std::string_view key, const std::string& configHome)
{
    std::ifstream file(configHome + "/user-dirs.dirs");
    std::string line;
    while (std::getline(file, line)) {
        auto entry = trimmedLine(line);
        if (!entry.starts_with(key) || entry.substr(key.size(), 1) != "=")
            continue;
        entry.remove_prefix(key.size() + 1);
        if (entry.size() < 2 || entry.front() != '"' || entry.back() != '"')
            return std::nullopt;
        entry = entry.substr(1, entry.size() - 2);
        if (entry.starts_with("$HOME"))
            return homeDirectory() + std::string(entry.substr(5));
        if (entry.starts_with('/'))
            return std::string(entry);
        return std::nullopt;
    }
    return std::nullopt;
}

std::string userVideosDirectory(std::string_view home, const std::string& configHome)
{
    auto videos = xdgUserDirectory("XDG_VIDEOS_DIR", configHome);
    while (videos && videos->size() > 1 && videos->back() == '/')
        videos->pop_back();
    if (videos && *videos != home)
        return *videos;
    return std::string(home) + "/Videos";
}

} // namespace kiv::base
