/*
 * Lists the folders that may hold desktop entries and looks up an app in them by name, ignoring
 * case. Folder order is precedence: the first folder with a match ends the search. Within a folder
 * all file names are tried before any entry is opened for its Name= line.
 */
#include "KivShell/DesktopEntries.h"

#include "KivBase/Environment.h"
#include "KivBase/Files.h"
#include "KivText/Text.h"

#include <algorithm>
#include <sstream>

namespace kiv::shell {

namespace {

// The Name= value of a desktop entry's main group.
std::optional<std::string> entryName(const std::filesystem::path& entry)
{
    auto text = base::readFile(entry.string());
    if (!text)
        return std::nullopt;
    std::istringstream lines(*text);
    std::string line;
    // Other groups, such as those for desktop actions, can have a Name= of their own, so the key
    // counts in the main group only.
    bool inMainGroup = false;
    while (std::getline(lines, line)) {
        auto trimmed = text::trimmedWhitespace(line);
        if (trimmed.starts_with('['))
            inMainGroup = trimmed == "[Desktop Entry]";
        else if (inMainGroup && trimmed.starts_with("Name="))
            return text::trimmedWhitespace(std::string_view(trimmed).substr(5));
    }
    return std::nullopt;
}

} // namespace

std::vector<std::filesystem::path> xdgApplicationFolders()
{
    std::vector<std::filesystem::path> folders { std::filesystem::path(base::xdgDataHome()) / "applications" };
    auto dataDirs = base::environmentValue("XDG_DATA_DIRS").value_or("");
    if (dataDirs.empty())
        dataDirs = "/usr/local/share:/usr/share";
    std::istringstream parts(dataDirs);
    std::string part;
    // An empty part, as in "/a::/b", would otherwise become the relative path "applications".
    while (std::getline(parts, part, ':'))
        if (!part.empty())
            folders.push_back(std::filesystem::path(part) / "applications");
    return folders;
}

std::optional<std::filesystem::path> findDesktopEntry(
    const std::vector<std::filesystem::path>& applicationFolders, const std::string& appName)
{
    if (appName.empty())
        return std::nullopt;
    auto wanted = text::lowercased(appName);
    for (const auto& folder : applicationFolders) {
        // With the error code, a folder that cannot be opened lists as empty and the search moves
        // on.
        std::error_code error;
        std::vector<std::filesystem::path> entries;
        for (const auto& item : std::filesystem::directory_iterator(folder, error))
            if (item.path().extension() == ".desktop")
                entries.push_back(item.path());
        // Directory order is unspecified; sorting makes the choice between several matches
        // repeatable.
        std::sort(entries.begin(), entries.end());
        for (const auto& entry : entries)
            if (text::lowercased(entry.stem().string()) == wanted)
                return entry;
        for (const auto& entry : entries)
            if (auto name = entryName(entry); name && text::lowercased(*name) == wanted)
                return entry;
    }
    return std::nullopt;
}

} // namespace kiv::shell
