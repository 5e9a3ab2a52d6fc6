/*
 * Runs a table of inputs through the sanitizer and compares each result exactly, including inputs
 * whose result depends on which step runs first.
 */
#include "KivShell/AppleScriptSanitizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::shell {
namespace {

TEST(AppleScriptSanitizerTest, EscapesAndRemovesInTheirOrder)
{
    struct Case {
        std::string input;
        std::string expected;
    };
    // Pairs of dashes go before line breaks do: "---" loses one pair and keeps a dash, while
    // "-\n-" holds no pair yet and ends as "--".
    const std::vector<Case> cases {
        { "", "" },
        { "\"", "\\\"" },
        { "\\", "\\\\" },
        { "\\\"", "\\\\\\\"" },
        { "---", "-" },
        { "----", "" },
        { "-\n-", "--" },
        { "a\r\nb", "ab" },
        { "a\tb", "a b" },
        { "e\u0301", "\u00e9" },
        { "a\u2028b\u2029c", "abc" },
        { "a\x1E" "b\x1F", "a\x1E" "b\x1F" },
        { "  keep  blanks  ", "  keep  blanks  " },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppleScriptSanitizer::sanitize(c.input), c.expected) << c.input;
}

} // namespace
} // namespace kiv::shell
