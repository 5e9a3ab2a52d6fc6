#pragma once

#include "KivBase/Error.h"

#include "KivBase/NlohmannJson.h"

#include <string>
#include <string_view>
#include <sys/types.h>

// How a tool that writes where its caller says treats a file already there:
// it is left as it is, and the call refused naming it, unless the call asks
// for it to be replaced with the argument below, which the tool's definition
// offers in these words.
namespace kiv::base {

// Whether a result may take the place of a file already at its path.
enum class Replace { no, yes };

inline constexpr std::string_view replaceArgumentName = "overwrite";
inline constexpr std::string_view replaceArgumentDescription =
    "If true, a file already at the output path is replaced once the result is ready. Default false: a call whose output path is taken is "
    "refused, naming the file, and the file is left as it is.";

// Replace::yes only for a boolean true under `replaceArgumentName`.
Replace replaceRequested(const nlohmann::json::object_t& args);

// Fails naming `path` and the argument `key` it came in when something is at
// `path` (a link is not followed) and the call did not ask to replace it.
Expected<void> refuseTaken(std::string_view key, const std::string& path, Replace replace);

// Writes a result as writeFileAtomically does (a reader sees the old or the
// new file, never half of one); with Replace::no, anything at `path` by the
// time it is put there stays, and the write fails naming it.
Expected<void> writeResultFile(const std::string& path, std::string_view contents, Replace replace, mode_t mode = 0644);

} // namespace kiv::base
