#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::shell {

// Temporary files only the current user can read or write, named
// "<prefix>_" + six random characters + ".<ext>" in the temporary directory
// ($TMPDIR, else /tmp). Nothing is the only failure; the caller owns the
// file and deletes it.
class SecureTempFile {
public:
    static std::optional<std::string> create(std::string_view prefix, std::string_view ext);
    static std::optional<std::string> writeData(std::string_view data, std::string_view prefix, std::string_view ext);
    // Nothing, and no file, when `text` is not valid UTF-8.
    static std::optional<std::string> writeString(std::string_view text, std::string_view prefix, std::string_view ext);
};

} // namespace kiv::shell
