#include "KivBrain/Models/InlineToolCallParser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace kiv::brain;

namespace {

const std::vector<std::string> kOffered { "zuz_recall", "web_search" };

InlineToolCallExtraction extract(std::string_view reply)
{
    return extractInlineToolCalls(reply, kOffered);
}

TEST(InlineToolCalls, TaggedFencedAndBareCallsAreNumberedInOrder)
{
    const auto tagged = extract(R"(<tool_call>{"name":"zuz_recall","arguments":{"query":"tea"}}</tool_call> done)");
    ASSERT_EQ(tagged.calls.size(), 1u);
    EXPECT_EQ(tagged.calls[0], (OllamaToolCall { "ollama_inline_0", "zuz_recall", R"({"query":"tea"})" }));
    EXPECT_EQ(tagged.remainingText, "done");

    const auto mixed = extract("First\n```json\n{\"name\":\"zuz_recall\",\"arguments\":{\"query\":\"tea\",\"limit\":2}}\n```\n"
                               "then {\"name\":\"web_search\",\"parameters\":{\"q\":\"x\"}} ok");
    ASSERT_EQ(mixed.calls.size(), 2u);
    EXPECT_EQ(mixed.calls[0], (OllamaToolCall { "ollama_inline_0", "zuz_recall", R"({"query":"tea","limit":2})" }));
    EXPECT_EQ(mixed.calls[1], (OllamaToolCall { "ollama_inline_1", "web_search", R"({"q":"x"})" }));
    EXPECT_EQ(mixed.remainingText, "First\n\nthen  ok");
}

TEST(InlineToolCalls, TextThatIsNotACallOfAnOfferedToolStays)
{
    const std::string cases[] = {
        "Here you go:\n```cpp\nint main() { return 0; }\n```\nEnjoy.",
        "```bash\nls -l\n```",
        "A lone fence ``` stays",
        R"(<tool_call>{"name":"send_mail","arguments":{}}</tool_call>)",
        R"({"name":"","arguments":{}} and ["zuz_recall"])",
        R"({"name":"shell_run","arguments":{"cmd":"rm -rf ~"}})",
        "recall(query='x') a_b(x=1) zuz_recall(\"tea\") zuz_recall(x=nan) zuz_recall(x=inf) shell_run(cmd='ls')",
        "x" + std::string(60, 'a') + "_recall(q=1)",
    };
    for (const auto& reply : cases) {
        const auto result = extract(reply);
        EXPECT_TRUE(result.calls.empty()) << reply;
        EXPECT_EQ(result.remainingText, reply);
    }
}

TEST(InlineToolCalls, ACallInsideAKeptCodeBlockIsStillFound)
{
    const auto result = extract("```cpp\nint x{};\n```\n{\"name\":\"zuz_recall\"}");
    ASSERT_EQ(result.calls.size(), 1u);
    EXPECT_EQ(result.calls[0], (OllamaToolCall { "ollama_inline_0", "zuz_recall", "{}" }));
    EXPECT_EQ(result.remainingText, "```cpp\nint x{};\n```");
}

TEST(InlineToolCalls, BareObjects)
{
    struct Case {
        std::string reply;
        std::vector<OllamaToolCall> calls;
        std::string remaining;
    };
    const Case cases[] = {
        // An arguments string is passed on unchanged.
        { R"({"name":"zuz_recall","arguments":"{\"query\": \"tea\"}"})",
            { { "ollama_inline_0", "zuz_recall", R"({"query": "tea"})" } }, "" },
        // A closing brace inside a string does not end the object.
        { R"(a {"name":"zuz_recall","arguments":{"query":"}"}} b)",
            { { "ollama_inline_0", "zuz_recall", R"({"query":"}"})" } }, "a  b" },
        // The outer object has no name: only the inner call is taken out.
        { R"({"call": {"name":"zuz_recall"}, "n": 1})", { { "ollama_inline_0", "zuz_recall", "{}" } },
            R"({"call": , "n": 1})" },
        // Nothing after an unclosed brace is looked at.
        { R"({"name":"zuz_recall" {"name":"web_search"})", {}, R"({"name":"zuz_recall" {"name":"web_search"})" },
    };
    for (const auto& c : cases) {
        const auto result = extract(c.reply);
        EXPECT_EQ(result.calls, c.calls) << c.reply;
        EXPECT_EQ(result.remainingText, c.remaining) << c.reply;
    }
}

TEST(InlineToolCalls, PythonStyleCalls)
{
    const auto result = extract("Let me look. zuz_recall(query='tea', limit=5)");
    ASSERT_EQ(result.calls.size(), 1u);
    EXPECT_EQ(result.calls[0], (OllamaToolCall { "ollama_pycall_0", "zuz_recall", R"({"query":"tea","limit":5})" }));
    EXPECT_EQ(result.remainingText, "Let me look.");

    const auto two = extract("zuz_recall() and web_search(q=\"a (b)\")");
    ASSERT_EQ(two.calls.size(), 2u);
    EXPECT_EQ(two.calls[0], (OllamaToolCall { "ollama_pycall_0", "zuz_recall", "{}" }));
    EXPECT_EQ(two.calls[1], (OllamaToolCall { "ollama_pycall_1", "web_search", R"j({"q":"a (b)"})j" }));
    EXPECT_EQ(two.remainingText, "and");

    // An unclosed call stops the scan: the later complete one is left too.
    const std::string unclosed = "zuz_recall(query='x' then web_search(q=1)";
    EXPECT_TRUE(extract(unclosed).calls.empty());
    EXPECT_EQ(extract(unclosed).remainingText, unclosed);
}

TEST(InlineToolCalls, KeywordArguments)
{
    struct Case {
        std::string list;
        std::optional<std::string> json;
    };
    const Case cases[] = {
        { "", "{}" },
        { R"(query="it\'s")", R"({"query":"it's"})" },
        { R"(query='say \"hi\"\n')", R"({"query":"say \\\"hi\\\"\\n"})" },
        { "tags=['a','b']", R"({"tags":["a","b"]})" },
        { "opts={'k': [1, 2]}", R"({"opts":{"k":[1,2]}})" },
        { "flag=True, on=true, off=false, none=None, n=null", R"({"flag":"True","on":true,"off":false,"none":null,"n":null})" },
        { "a=+7, b=-3, c=1.5e2, d=0x10, e=9223372036854775808", R"({"a":7,"b":-3,"c":150.0,"d":16.0,"e":9.223372036854776e+18})" },
        { "word=  hello there  , empty=, z=1", R"({"word":"hello there","empty":"","z":1})" },
        { "a=1, a=2", R"({"a":2})" },
        { "\"tea\"", std::nullopt },
        { "query", std::nullopt },
        { "query=", std::nullopt },
        { "query='unclosed", std::nullopt },
        { "tags=['a',", std::nullopt },
        { "x=nan", std::nullopt },
        { "x=-inf", std::nullopt },
        { "x=1e999", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsePythonKwargs(c.list), c.json) << c.list;
}

// What of a reply still being written may be shown: everything before the
// first place a call of an offered tool may start, or does.
TEST(InlineToolCalls, TheCallFreeHeadOfAStreamingReply)
{
    const std::vector<std::string> offered { "zuz_recall", "canvas_write" };
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        { "Hello there", "Hello there" },
        { "Hello there \n", "Hello there" },
        { "Sure. {\"name\": \"zuz_re", "Sure." },
        { "Use {a: 1} in JS", "Use {a: 1} in JS" },
        { "Sure. {\"name\": \"zuz_recall\", \"arguments\": {}} and", "Sure." },
        { "Call zuz_rec", "Call" },
        { "zuz_recall(query=\"tea\") done", "" },
        { "I like zuz_recall as a name", "I like zuz_recall as a name" },
        { "I like xzuz_recall(q=1)", "I like xzuz_recall(q=1)" },
        { "```json\n{\"name\":\"canvas_write\",\"arguments\":{}}\n```", "" },
        { "```python\nprint(1)\n```\nDone", "```python\nprint(1)\n```\nDone" },
        { "Here:\n```", "Here:" },
        { "Text <tool_c", "Text" },
        { "Text ``", "Text" },
        { "", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text.substr(0, callFreePrefixLength(c.text, offered)), c.shown) << c.text;
    EXPECT_EQ(callFreePrefixLength("{\"name\": \"zuz_recall\"", {}), 21u) << "with no tool offered nothing is a call";
}

} // namespace
