#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::appleapps {

// Outside text made fit to stand between the double quotes of an AppleScript
// string literal that a driver writes around it.
std::string sanitize(std::string_view text);

// The sanitized text between double quotes.
std::string quotedLiteral(std::string_view text);

// Script lines joined by line feeds, none after the last.
std::string scriptLines(std::initializer_list<std::string> lines);
std::string scriptLines(const std::vector<std::string>& lines);

} // namespace kiv::appleapps
