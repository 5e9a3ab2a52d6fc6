#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiv::text {

// The runs of letters, marks and numbers (Unicode general categories L, M
// and N) in `text`, in order; every other code point separates. A malformed
// UTF-8 sequence separates too.
std::vector<std::string> letterMarkNumberRuns(std::string_view text);

// `text` with only its letters (L) and numbers (N), of any script, and the
// ASCII bytes in `alsoKept`.
std::string keepingLettersAndNumbers(std::string_view text, std::string_view alsoKept = {});

} // namespace kiv::text
