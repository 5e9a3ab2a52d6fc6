// KIV_TRY returns from inside a GCC statement expression. Written inside a
// braced initialiser (an aggregate, an initializer list, a JSON object), the
// members built before it are never destroyed when it returns: every refused
// input leaks them. Each field is read into a local first; this test keeps
// the sources that way.

#include "KivTestSupport/SourceText.h"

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
using kiv::test::codeOnly;

enum class Brace { block, initializer };

// What a '{' opens, judged by what stands before it.
Brace braceAt(const std::string& code, std::size_t at, const std::vector<std::pair<char, Brace>>& open)
{
    // For at == 0 the search looks at the brace itself, which is why the next line tests at as
    // well as npos.
    auto before = code.find_last_not_of(" \t\r\n", at == 0 ? 0 : at - 1);
    if (at == 0 || before == std::string::npos)
        return Brace::block;
    char previous = code[before];
    // These end a function head or condition, a statement, an earlier block, a case label, or a
    // lambda's capture list without parameters, as in [&] { ... }.
    if (std::string_view(");}:]").find(previous) != std::string_view::npos)
        return Brace::block;
    // The caller has not pushed the new brace yet, so the last entry of open is the brace just
    // before it. In J object { { "name", n } } the inner brace is therefore an initialiser like
    // the outer one.
    if (previous == '{')
        return open.empty() ? Brace::block : open.back().second;
    if (previous == ',' || previous == '=' || previous == '(')
        return Brace::initializer;
    const char* headEnd = code.data() + before + 1;
    // Looks back over at most 300 characters, and fewer near the start of the code, so the pointer
    // never goes before the first character.
    const char* head = headEnd - std::min<std::size_t>(before + 1, 300);
    // Both -> Expected<std::string> { and std::vector<std::string> { end in '>'. Only type
    // characters may stand between the arrow and the brace, so p->x = std::vector<int> { stays an
    // initialiser: the '=' breaks the match.
    if (previous == '>') {
        // A trailing return type ends at a function or lambda body.
        static const std::regex trailing(R"(->\s*[\w:<>,\s\*&]+$)");
        return std::regex_search(head, headEnd, trailing) ? Brace::block : Brace::initializer;
    }
    static const std::regex lastWord(R"((\w+)$)");
    std::cmatch word;
    if (!std::regex_search(head, headEnd, word, lastWord))
        return Brace::block;
    // Other words count as a type, a variable or return, which makes the brace an initialiser. The
    // body of a class or namespace lands there too, but a KIV_TRY in a function inside it is
    // judged by the function's own, nearer brace.
    static const std::vector<std::string> blockWords { "else", "do", "try", "const", "noexcept", "mutable", "override", "final" };
    return std::ranges::find(blockWords, word[1].str()) != blockWords.end() ? Brace::block : Brace::initializer;
}

// The 1-based lines holding a KIV_TRY whose nearest enclosing brace, up to
// the statement it belongs to, is an initialiser's.
std::vector<int> trysInsideInitializers(const std::string& source)
{
    // Working on codeOnly's result keeps a KIV_TRY in a comment or a string from counting. The
    // line numbers count the newlines in that result, so they match the source only while codeOnly
    // keeps every newline.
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
            // Parentheses and square brackets are pushed only so that their closers pop the right
            // entry. The Brace given here is never read, because both readers look at '{' entries
            // alone.
            open.emplace_back(c, Brace::block);
        } else if (c == ')' || c == ']' || c == '}') {
            // A closer with nothing open is ignored, so unbalanced code does not pop an empty
            // vector.
            if (!open.empty())
                open.pop_back();
        } else if (code.compare(at, 8, "KIV_TRY(") == 0 && (at == 0 || !(std::isalnum(static_cast<unsigned char>(code[at - 1])) || code[at - 1] == '_'))) {
            // Walks outwards past parentheses to the first brace and stops there. In v.push_back({
            // KIV_TRY(a()) }) that is the argument's initialiser; in use(v, KIV_TRY(b())) it is
            // the function body. A lambda body inside an initialiser also ends the walk, since the
            // try returns from the lambda only.
            for (auto enclosing = open.rbegin(); enclosing != open.rend(); ++enclosing) {
                if (enclosing->first != '{')
                    continue;
                // One entry for each KIV_TRY, so two of them on a line give that line twice.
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
    // Only whether something was found is compared; the line numbers are not checked here.
    for (const auto& test : cases)
        EXPECT_EQ(!trysInsideInitializers(test.code).empty(), test.flagged) << test.code;
}

TEST(TryPlacementTest, NoSourceReadsAFieldWithTryInsideABracedInitialiser)
{
    std::vector<std::string> found;
    for (auto folder : { "Sources", "Pkg", "Tests" }) {
        // The iterator throws when a folder is missing, so a wrong source root fails the test
        // instead of passing with nothing read.
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(KIV_SOURCE_ROOT) / folder)) {
            auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            auto source = text.str();
            // A file that defines the macro is skipped whole. The search runs on the raw text, so
            // this file is skipped as well: the literal on this line holds the words it looks for.
            if (source.find("#define KIV_TRY") != std::string::npos)
                continue;
            for (int line : trysInsideInitializers(source))
                found.push_back(fs::relative(entry.path(), KIV_SOURCE_ROOT).string() + ":" + std::to_string(line));
        }
    }
    EXPECT_THAT(found, ::testing::IsEmpty()) << "read each field into a local first, then build the value from the locals";
}

} // namespace
