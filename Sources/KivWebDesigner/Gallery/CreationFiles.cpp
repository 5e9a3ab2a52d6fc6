/*
 * Decides whether a path lies in a creation folder and copies such files into a project. locate
 * works on the path text alone, against a folder list that currentRoots builds anew for each call;
 * read and copyInto then open the file through ConfinedFolder, relative to the folder that
 * matched.
 */
#include "KivWebDesigner/Gallery/CreationFiles.h"

#include "KivWebDesigner/ConfinedFolder.h"

#include <filesystem>

namespace kiv::webdesigner {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kKindSuffix = "_creations";

// Gives folders one spelling for the prefix test in locate: "/data/img/" becomes "/data/img",
// while "/" stays.
std::string normalFolder(const std::string& folder)
{
    auto text = fs::path(folder).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

CreationFiles::CreationFiles(CreationFolders folders)
    : m_folders(std::move(folders))
{
}

std::vector<std::string> CreationFiles::currentRoots() const
{
    std::vector<std::string> roots;
    for (const auto& root : m_folders.roots)
        if (!root.empty())
            roots.push_back(normalFolder(root));
    for (const auto& parent : m_folders.kindParents) {
        // With an error code, a parent that is missing or cannot be opened yields no entries
        // instead of throwing.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(parent, error)) {
            const auto name = entry.path().filename().string();
            // A linked folder would lead a copy out of the data folders.
            if (name.size() > kKindSuffix.size() && name.ends_with(kKindSuffix) && entry.is_directory(error) && !entry.is_symlink(error))
                roots.push_back(normalFolder(entry.path().string()));
        }
    }
    return roots;
}

std::optional<std::pair<std::string, std::string>> CreationFiles::locate(std::string_view path) const
{
    const fs::path given { std::string(path) };
    if (!given.is_absolute())
        return std::nullopt;
    // Checked before normalising, which would fold ".." away and hide it.
    for (const auto& part : given)
        if (part == "..")
            return std::nullopt;
    const auto normal = given.lexically_normal().string();
    for (const auto& root : currentRoots()) {
        // The "/" after the root must be there, so root "/data/img" takes "/data/img/x/a.png" as
        // "x/a.png" but refuses "/data/img2/a.png" and the folder itself.
        if (root == "/" || normal.size() <= root.size() + 1 || !normal.starts_with(root) || normal[root.size()] != '/')
            continue;
        return std::make_pair(root, normal.substr(root.size() + 1));
    }
    return std::nullopt;
}

Expected<std::string> CreationFiles::read(std::string_view path) const
{
    auto located = locate(path);
    if (!located)
        return fail(std::string(kOutsideReason));
    auto bytes = ConfinedFolder(located->first).readFile(located->second, kMaxCopyBytes);
    if (!bytes)
        return fail("The creation file " + std::string(path)
            + " could not be read as a plain file of at most 512 MiB; generate it again or pick another creation.");
    return std::move(*bytes);
}

Expected<void> CreationFiles::copyInto(std::string_view source, const std::string& projectDir, std::string_view relative, base::Replace replace) const
{
    // The whole file is held in memory between reading and writing, and a failed read returns
    // before the project is touched.
    auto bytes = KIV_TRY(read(source));
    return ConfinedFolder(projectDir).writeFile(relative, bytes, replace);
}

} // namespace kiv::webdesigner
