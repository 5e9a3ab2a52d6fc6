#pragma once

#include "KivShell/AppleScriptSanitizer.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::appleapps {

// Every outside text a driver writes into a script goes through this first.
inline std::string sanitize(std::string_view text)
{
    return shell::AppleScriptSanitizer::sanitize(text);
}

// The sanitized text between double quotes.
std::string quotedLiteral(std::string_view text);

// What a comma-separated answer's pieces lose at both ends.
enum class ListBlanks {
    spacesAndTabs,
    // The tab and the Unicode space separators; line breaks stay.
    horizontalSpace,
};

// The pieces between commas, trimmed, empty ones dropped.
std::vector<std::string> splitCommaList(std::string_view text, ListBlanks blanks);

// Script lines joined by line feeds, none after the last.
std::string scriptLines(std::initializer_list<std::string> lines);
std::string scriptLines(const std::vector<std::string>& lines);

} // namespace kiv::appleapps
