#include "KivDidOdura/DirectoryWalk.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace kiv::didodura {

namespace {

namespace fs = std::filesystem;

struct Listed {
    std::string name;
    bool isDirectory { false };
    bool isRegularFile { false };
    bool isLink { false };
};

std::optional<std::vector<Listed>> listFolder(const std::string& folder, HiddenEntries hidden)
{
    std::error_code error;
    fs::directory_iterator iterator(folder, error);
    if (error)
        return std::nullopt;
    std::vector<Listed> entries;
    for (const auto& entry : iterator) {
        auto name = entry.path().filename().string();
        if (hidden == HiddenEntries::skip && name.starts_with('.'))
            continue;
        std::error_code statusError;
        auto status = entry.status(statusError);
        entries.push_back({ .name = std::move(name),
            .isDirectory = !statusError && fs::is_directory(status),
            .isRegularFile = !statusError && fs::is_regular_file(status),
            .isLink = entry.is_symlink(statusError) });
    }
    std::sort(entries.begin(), entries.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
    return entries;
}

bool walkFolder(const std::string& folder, const std::string& relative, HiddenEntries hidden,
    const std::function<bool(const WalkEntry&)>& visit)
{
    auto entries = listFolder(folder, hidden);
    if (!entries)
        return true;
    for (const auto& listed : *entries) {
        WalkEntry entry { .path = folder + "/" + listed.name,
            .relativePath = relative.empty() ? listed.name : relative + "/" + listed.name,
            .isDirectory = listed.isDirectory,
            .isRegularFile = listed.isRegularFile };
        if (!visit(entry))
            return false;
        if (listed.isDirectory && !listed.isLink && !walkFolder(entry.path, entry.relativePath, hidden, visit))
            return false;
    }
    return true;
}

} // namespace

bool walkDirectory(const std::string& root, HiddenEntries hidden, const std::function<bool(const WalkEntry&)>& visit)
{
    std::error_code error;
    if (!fs::is_directory(root, error) || !listFolder(root, hidden))
        return false;
    walkFolder(root, "", hidden, visit);
    return true;
}

} // namespace kiv::didodura
