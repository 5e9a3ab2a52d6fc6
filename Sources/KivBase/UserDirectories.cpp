/*
 * Looks up folders in the user-dirs file and picks the user's Videos folder from it, falling back
 * to one under the home folder. The file is read afresh on each lookup, and a file that cannot be
 * opened simply yields no lines.
 */
#include "KivBase/UserDirectories.h"

#include "KivBase/Environment.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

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
        // Asking for "=" right after the key rejects longer names that merely begin with it. The
        // first matching line decides: if its value is malformed, the search ends without a
        // result.
        if (!entry.starts_with(key) || entry.substr(key.size(), 1) != "=")
            continue;
        entry.remove_prefix(key.size() + 1);
        // The length test stops a lone quote from passing as both the opening and the closing one.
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
    auto ownHome = std::filesystem::path(home).lexically_normal();
    if (videos) {
        auto named = std::filesystem::path(*videos).lexically_normal();
        // "$HOME/" is how the user-dirs file marks a folder the user removed;
        // a folder that holds the home folder ("/") is no Videos folder either.
        auto inside = std::mismatch(named.begin(), named.end(), ownHome.begin(), ownHome.end());
        // With home /home/u, "/" runs out while still matching, and "/home/u/" differs only by the
        // empty last component its slash leaves; both hold the home folder. "/home/u/Films"
        // differs at "Films" and is accepted.
        bool holdsHome = inside.first == named.end() || (std::next(inside.first) == named.end() && inside.first->empty());
        if (!holdsHome) {
            auto text = named.string();
            while (text.size() > 1 && text.back() == '/')
                text.pop_back();
            return text;
        }
    }
    return (ownHome / "Videos").string();
}

} // namespace kiv::base
