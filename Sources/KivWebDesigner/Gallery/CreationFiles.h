#pragma once

#include "KivBase/Error.h"
#include "KivBase/OutputFile.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::webdesigner {

// The folders the program's generators write creations into. A creation's
// path comes from a list other programs and peers feed, so a site only ever
// takes copies from these folders, read one component at a time without
// following a link.
struct CreationFolders {
    // Folders whose whole content is creations (the image library, the
    // music and video folders).
    std::vector<std::string> roots;
    // Folders whose sub-folders named "<kind>_creations" are creation folders.
    std::vector<std::string> kindParents;
};

class CreationFiles {
public:
    static constexpr std::size_t kMaxCopyBytes = 512 * 1024 * 1024;
    static constexpr std::string_view kOutsideReason = "source outside creation folders";

    explicit CreationFiles(CreationFolders folders);

    // The creation folder holding `path` and the path below it; nothing when
    // the path is relative, climbs with "..", or lies in no creation folder.
    std::optional<std::pair<std::string, std::string>> locate(std::string_view path) const;
    bool isInsideCreationFolders(std::string_view path) const { return locate(path).has_value(); }
    // The file's bytes when it lies in a creation folder, is reached without
    // a link and holds at most kMaxCopyBytes.
    Expected<std::string> read(std::string_view path) const;
    // Copies the creation file to `relative` inside `projectDir`, atomically
    // and without following a link on either side; what is there is
    // replaced only with Replace::yes.
    Expected<void> copyInto(std::string_view source, const std::string& projectDir, std::string_view relative, base::Replace replace) const;

private:
    std::vector<std::string> currentRoots() const;

    CreationFolders m_folders;
};

} // namespace kiv::webdesigner
