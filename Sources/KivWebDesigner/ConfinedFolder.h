#pragma once

#include "KivBase/Error.h"
#include "KivBase/OutputFile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::webdesigner {

// Files below one folder, reached one component at a time without
// following a link, so a link planted inside (by an imported template, say)
// never leads outside. A relative path is split on "/", empty and "."
// components are dropped, and a ".." component is refused.
class ConfinedFolder {
public:
    explicit ConfinedFolder(std::string root);

    // Writes `content` through a temporary file renamed over the target,
    // creating the missing folders on the way. With Replace::no, anything
    // at the target by the time the file is put there stays, and the write
    // fails naming it.
    Expected<void> writeFile(std::string_view relative, std::string_view content, base::Replace replace = base::Replace::yes) const;
    // The bytes of a regular file of at most `maxBytes`; nothing otherwise.
    std::optional<std::string> readFile(std::string_view relative, std::size_t maxBytes) const;
    // The size of a regular file there (no link followed); nothing otherwise.
    std::optional<std::uintmax_t> regularFileBytes(std::string_view relative) const;
    // Removes a file, or a folder with everything in it (links removed, not followed).
    Expected<void> remove(std::string_view relative) const;
    Expected<void> makeDirectories(std::string_view relative) const;

    const std::string& root() const { return m_root; }

    // The components of `relative`; nothing when one is "..".
    static std::optional<std::vector<std::string>> components(std::string_view relative);

private:
    std::string m_root;
};

} // namespace kiv::webdesigner
