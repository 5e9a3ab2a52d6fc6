#pragma once

#include "KivBase/Error.h"

#include <string>
#include <string_view>

namespace kiv::autonomy::research {

// Replaces "<baseDir>/KIV/skills/<skill>/<file>" with `contents` through a
// temporary file in the same folder. No folder is created, and no link is
// followed below `baseDir`: a link where a folder or the file should be
// fails the write or is replaced, never written through. `skill` and
// `file` must each be one safe path component.
Expected<void> writeSkillPromptFile(const std::string& baseDir, std::string_view skill, std::string_view file, std::string_view contents);

// Replaces the file `name` in the open folder `folder` through a temporary
// file beside it, flushed to disk before the rename; a link at `name` is
// replaced, never written through.
Expected<void> replaceFileInFolder(int folder, const std::string& name, std::string_view contents);

} // namespace kiv::autonomy::research
