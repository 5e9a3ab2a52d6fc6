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

namespace kiv::text {

// Whether `phrase` stands in `text` as whole words: an occurrence counts
// only where no letter, mark or number (of any script) touches it, on a side
// where the phrase itself begins or ends with one. So "git" is not in
// "digit", "diff" not in "difficult", and "forge_" is in "forge_install".
bool containsWholePhrase(std::string_view text, std::string_view phrase);

} // namespace kiv::text
