// KIV_TRY returns from inside a GCC statement expression. Written inside a
// braced initialiser (an aggregate, an initializer list, a JSON object), the
// members built before it are never destroyed when it returns: every refused
// input leaks them. Each field is read into a local first; this test keeps
// the sources that way.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The text with comments and string and character literals blanked, line
// breaks kept, so brackets and names inside them count for nothing.
std::string codeOnly(const std::string& source)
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
        if (source[at] == 'R' && std::regex_search(here, here + std::min<std::size_t>(20, source.size() - at), raw, rawStart)) {
            std::string closing(1, ')');
            closing.append(raw[1].first, raw[1].second).push_back('"');
            auto end = source.find(closing, at + raw[0].length());
            end = end == std::string::npos ? source.size() : end + closing.size();
            blank(at + 1, end);
            at = end;
            continue;
        }
        if (source[at] == '"' || (source[at] == '\'' && (at == 0 || !std::isxdigit(static_cast<unsigned char>(source[at - 1]))))) {
            auto quote = source[at];
            auto end = at + 1;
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

enum class Brace { block, initializer };

// What a '{' opens, judged by what stands before it.
Brace braceAt(const std::string& code, std::size_t at, const std::vector<std::pair<char, Brace>>& open)
{
    auto before = code.find_last_not_of(" \t\r\n", at == 0 ? 0 : at - 1);
    if (at == 0 || before == std::string::npos)
        return Brace::block;
    char previous = code[before];
    if (std::string_view(");}:]").find(previous) != std::string_view::npos)
        return Brace::block;
    if (previous == '{')
        return open.empty() ? Brace::block : open.back().second;
    if (previous == ',' || previous == '=' || previous == '(')
        return Brace::initializer;
    const char* headEnd = code.data() + before + 1;
    const char* head = headEnd - std::min<std::size_t>(before + 1, 300);
    if (previous == '>') {
        // A trailing return type ends at a function or lambda body.
        static const std::regex trailing(R"(->\s*[\w:<>,\s\*&]+$)");
        return std::regex_search(head, headEnd, trailing) ? Brace::block : Brace::initializer;
    }
    static const std::regex lastWord(R"((\w+)$)");
    std::cmatch word;
    if (!std::regex_search(head, headEnd, word, lastWord))
        return Brace::block;
    static const std::vector<std::string> blockWords { "else", "do", "try", "const", "noexcept", "mutable", "override", "final" };
    return std::ranges::find(blockWords, word[1].str()) != blockWords.end() ? Brace::block : Brace::initializer;
}

// The 1-based lines holding a KIV_TRY whose nearest enclosing brace, up to
// the statement it belongs to, is an initialiser's.
std::vector<int> trysInsideInitializers(const std::string& source)
{
    auto code = codeOnly(source);
    std::vector<std::pair<char, Brace>> open;
    std::vector<int> lines;
    int line = 1;
    for (std::size_t at = 0; at < code.size(); ++at) {
        char c = code[at];
        if (c == '\n') {
            ++line;
        } else if (c == '{') {
            open.emplace_back('{', braceAt(code, at, open));
        } else if (c == '(' || c == '[') {
            open.emplace_back(c, Brace::block);
        } else if (c == ')' || c == ']' || c == '}') {
            if (!open.empty())
                open.pop_back();
        } else if (code.compare(at, 8, "KIV_TRY(") == 0 && (at == 0 || !(std::isalnum(static_cast<unsigned char>(code[at - 1])) || code[at - 1] == '_'))) {
            for (auto enclosing = open.rbegin(); enclosing != open.rend(); ++enclosing) {
                if (enclosing->first != '{')
                    continue;
                if (enclosing->second == Brace::initializer)
                    lines.push_back(line);
                break;
            }
        }
    }
    return lines;
}

TEST(TryPlacementTest, TheCheckFindsATryInsideEveryKindOfBracedInitialiser)
{
    struct Case {
        std::string code;
        bool flagged;
    };
    const std::vector<Case> cases {
        { "Expected<P> f() { return P { P::Load { KIV_TRY(a()), KIV_TRY(b()) } }; }", true },
        { "Expected<P> f() { return { KIV_TRY(a()) }; }", true },
        { "Expected<P> f() { return Agg { .a = 1, .b = KIV_TRY(b()) }; }", true },
        { "Expected<J> f() { J object { { \"name\", n }, { \"schema\", KIV_TRY(s()) } }; return object; }", true },
        { "Expected<void> f() { v.push_back({ KIV_TRY(a()), KIV_TRY(b()) }); return {}; }", true },
        { "Expected<void> f() { std::vector<std::string> v { x, KIV_TRY(b()) }; return {}; }", true },
        { "Expected<void> f() { auto v = KIV_TRY(a()); return use(v, KIV_TRY(b())); }", false },
        { "Expected<void> f() { if (x) { KIV_TRY(a()); } for (auto& i : KIV_TRY(l())) { g(i); } return {}; }", false },
        { "void f() { auto run = [&]() -> Expected<std::string> { KIV_TRY(a()); return KIV_TRY(b()); }; }", false },
        { "void f() { auto run = [&] { return h(KIV_TRY(a())); }; }", false },
        { "Expected<P> f() { auto a = KIV_TRY(x()); return P { std::move(a) }; } // P { KIV_TRY(y()) }", false },
        { "Expected<P> f() { log(\"{ KIV_TRY(\"); switch (k) { case 1: { auto a = KIV_TRY(x()); return P { a }; } } }", false },
    };
    for (const auto& test : cases)
        EXPECT_EQ(!trysInsideInitializers(test.code).empty(), test.flagged) << test.code;
}

TEST(TryPlacementTest, NoSourceReadsAFieldWithTryInsideABracedInitialiser)
{
    std::vector<std::string> found;
    for (auto folder : { "Sources", "Pkg", "Tests" }) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(KIV_SOURCE_ROOT) / folder)) {
            auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            auto source = text.str();
            if (source.find("#define KIV_TRY") != std::string::npos)
                continue;
            for (int line : trysInsideInitializers(source))
                found.push_back(fs::relative(entry.path(), KIV_SOURCE_ROOT).string() + ":" + std::to_string(line));
        }
    }
    EXPECT_THAT(found, ::testing::IsEmpty()) << "read each field into a local first, then build the value from the locals";
}

} // namespace
