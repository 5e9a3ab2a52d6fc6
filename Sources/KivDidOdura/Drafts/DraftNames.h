#pragma once

#include <string>
#include <string_view>

// The names a draft's display name turns into: its default target app id,
// the C++ type of its app, and the text placed inside the entry file's
// string and raw string literals.
namespace kiv::didodura::draftnames {

// "kiv.draft." and the lower-cased name's runs of letters, marks and digits
// joined by "_" ("untitled" when there are none): "Café-Log" gives
// "kiv.draft.café_log".
std::string defaultAppId(std::string_view name);

// Each leading ASCII digit spelled as a word ("42nd" gives "FourTwond");
// from the first other character on, the rest is copied.
std::string spellLeadingDigits(std::string_view text);

// The app's type name: the name's runs of letters, marks and digits with
// leading digits spelled and the first character upper-cased, joined, plus
// "App" ("42 things to do" gives "FourTwoThingsToDoApp"); "DraftApp" when
// nothing is left. Characters a C++ identifier cannot hold are dropped.
std::string typeName(std::string_view name);

// The text for the inside of a C++ "…" literal: `\` and `"` escaped, and
// CR, LF or CR LF each written as one space, other control characters as
// octal escapes. Malformed UTF-8 becomes U+FFFD so the compiler never meets
// it.
std::string escapeForCppStringLiteral(std::string_view text);

// The delimiter of a raw string literal that holds `text` unchanged: "kivN"
// for the smallest N whose `)kivN"` does not occur in the text.
std::string rawStringDelimiter(std::string_view text);

} // namespace kiv::didodura::draftnames
