#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::text {

// The text of a file as other programs write it: UTF-8, with or without
// its byte-order mark, or UTF-16 in either byte order behind its mark (what
// Windows editors save as "Unicode"). The mark is dropped. Nothing when the
// bytes are none of these, hold a sequence that does not decode, or are no
// text at all: a NUL character, or an archive's or program's magic.
std::optional<std::string> decodedFileText(std::string_view bytes);

} // namespace kiv::text
