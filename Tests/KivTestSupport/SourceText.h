/*
 * Blanks everything in C++ source text that is not code, in one forward pass that skips each
 * comment or literal as a whole, so that a "//" inside a string starts no comment. The result has
 * the same length as the input, so an offset or line number found in one holds in the other.
 */
#pragma once

// The sources as the source checks read them.

#include <algorithm>
#include <cctype>
#include <regex>
#include <string>

namespace kiv::test {

// The text with comments and string and character literals blanked, line
// breaks kept, so brackets and names inside them count for nothing.
inline std::string codeOnly(const std::string& source)
{
    std::string code = source;
    auto blank = [&code](std::size_t from, std::size_t to) {
        for (auto at = from; at < to && at < code.size(); ++at)
            if (code[at] != '\n')
                code[at] = ' ';
    };
    static const std::regex rawStart(R"re(^R"([^(\s]{0,16})\()re");
    std::size_t at = 0;
    while (at < source.size()) {
        if (source.compare(at, 2, "//") == 0) {
            auto end = source.find('\n', at);
            end = end == std::string::npos ? source.size() : end;
            blank(at, end);
            at = end;
            continue;
        }
        if (source.compare(at, 2, "/*") == 0) {
            auto end = source.find("*/", at + 2);
            end = end == std::string::npos ? source.size() : end + 2;
            blank(at, end);
            at = end;
            continue;
        }
        std::cmatch raw;
        const char* here = source.data() + at;
        // The window of 20 characters has room for R, the quote, a delimiter of up to 16 and the
        // bracket. For R"re(a"b)re" the closing text is )re", so the quote after a does not end
        // it.
        if (source[at] == 'R' && std::regex_search(here, here + std::min<std::size_t>(20, source.size() - at), raw, rawStart)) {
            std::string closing(1, ')');
            closing.append(raw[1].first, raw[1].second).push_back('"');
            auto end = source.find(closing, at + raw[0].length());
            end = end == std::string::npos ? source.size() : end + closing.size();
            blank(at + 1, end);
            at = end;
            continue;
        }
        // A single quote after a hex digit is a digit separator, as in 1'000, and opens no
        // literal.
        if (source[at] == '"' || (source[at] == '\'' && (at == 0 || !std::isxdigit(static_cast<unsigned char>(source[at - 1]))))) {
            auto quote = source[at];
            auto end = at + 1;
            // A backslash takes the next character with it, so "a\"b" ends at its last quote.
            while (end < source.size() && source[end] != quote && source[end] != '\n')
                end += source[end] == '\\' ? 2 : 1;
            blank(at + 1, end);
            at = end + 1;
            continue;
        }
        ++at;
    }
    return code;
}

} // namespace kiv::test
