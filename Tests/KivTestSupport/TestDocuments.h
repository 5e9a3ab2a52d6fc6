#pragma once

#include <string>
#include <vector>

namespace kiv::test {

// A small but well-formed PDF: one page per entry, each showing its text in
// Helvetica, or nothing for an empty entry.
std::string testPDF(const std::vector<std::string>& pageTexts);

} // namespace kiv::test
