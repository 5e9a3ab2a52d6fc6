// The code tools as the running program offers them: listed in their own
// row of the catalogue without the test runner, offered when the user talks
// about code, and answered from the program's one project index.

#include "KivBrain/Tools/ToolArgumentSchema.h"
#include "KivShell/CodeToolCalls.h"
#include "KivTestSupport/TempDir.h"
#include "RunningBrain.h"
#include "ToolCallTurn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace kiv::brain::test {
namespace {

using shell::CodeToolCalls;

TEST(CodeToolWiringTest, TheFourCodeToolsAreListedInTheirRowWithoutTheTestRunner)
{
    RunningBrain running;
    const std::vector<std::string> expected { "code_search", "code_context", "code_diff", "code_analyze" };
    EXPECT_EQ(CodeToolCalls::toolNames(), expected);
    auto order = catalogueOrder(running);
    auto first = std::ranges::find(order, "code_search");
    // The same guard as for any slice of the catalogue: if code_search is absent the distance is
    // 0, and the test ends before the range of four is built.
    ASSERT_GE(order.end() - first, 4);
    EXPECT_EQ(std::vector<std::string>(first, first + 4), expected);
    // The coding agents' rows come after the index's.
    EXPECT_LT(first, std::ranges::find(order, "harness_enqueue"));
    // The test runner must be missing from the catalogue as well as from its own address, which
    // answers 404 at the end of this test.
    EXPECT_FALSE(contains(order, "run_tests"));

    auto listed = nlohmann::json::parse(running.get("/v1/tools").body, nullptr, false);
    for (const auto& name : expected) {
        auto detail = nlohmann::json::parse(running.get("/v1/tools/" + name).body, nullptr, false);
        EXPECT_EQ(detail.value("description", ""), CodeToolCalls::definition(name)->at("description").get<std::string>()) << name;
        // The definition's parameters go through ToolArgumentSchema before the comparison, because
        // the served schema is the declared form and not the raw definition.
        EXPECT_EQ(detail["jsonSchema"], ToolArgumentSchema::fromJSON(CodeToolCalls::definition(name)->at("parameters")).declared()) << name;
    }
    EXPECT_EQ(running.get("/v1/tools/run_tests").status, 404);
}

TEST(CodeToolWiringTest, AQuestionAboutCodeIsAnsweredFromTheProjectIndex)
{
    // The tree is built so that every count below can be worked out: parse.ts declares two
    // symbols, json.js one, app.ts none and handlers.py 120. That makes the 4 files and 123
    // symbols of the log line.
    kiv::test::TempDir tree;
    std::filesystem::create_directories(tree.file("src"));
    std::ofstream(tree.file("src/parse.ts")) << "export function parse(text: string) {}\nexport class Parser {}\n";
    std::ofstream(tree.file("src/json.js")) << "function parseJSON(text) {}\n";
    std::ofstream(tree.file("src/app.ts")) << "import { parse } from './parse';\n";
    std::ofstream handlers(tree.file("src/handlers.py"));
    for (int index = 0; index < 120; ++index)
        handlers << "def handler" << index << "():\n";
    // This stream is a named variable, so it must be closed by hand to flush its lines before the
    // index reads the file. The streams above are temporaries that close at the end of their
    // statements.
    handlers.close();
    RunningBrain running({ .localModels = { std::string(chatModel) } });

    constexpr std::string_view question = "Find the parse function in my code";
    // The query is in capitals to show that case does not matter. It matches parse, Parser and
    // parseJSON, which gives the 3 symbols expected below, and also shows that part of a name is
    // enough.
    auto turn = turnCalling(running, std::string(question), "code_search", { { "query", "PARSE" }, { "directory", tree.path() } });
    for (const auto& name : CodeToolCalls::toolNames())
        EXPECT_TRUE(contains(turn.offered, name)) << name;
    EXPECT_TRUE(contains(turn.offered, "zuraziru"));
    ASSERT_EQ(turn.toolResults.size(), 1u);
    const auto& found = turn.toolResults.front();
    EXPECT_TRUE(found.starts_with("Found 3 symbols (showing 3):\n\n")) << found;
    for (auto entry : { "function parse \u2014 ", "class Parser \u2014 ", "function parseJSON \u2014 " })
        EXPECT_NE(found.find(entry), std::string::npos) << entry;
    EXPECT_TRUE(running.waitForLog("ProjectIndexer: indexed 4 files, 123 unique symbols in " + tree.path()));

    // Runs one more turn against the same program and gives back its first tool result. The
    // directory is set here for each call, and a turn without a result yields a marker text, so
    // the check fails readably instead of calling front() on an empty list.
    auto call = [&](const std::string& tool, nlohmann::json arguments) {
        arguments["directory"] = tree.path();
        auto answered = turnCalling(running, std::string(question), tool, arguments);
        return answered.toolResults.empty() ? std::string("(no tool result)") : answered.toolResults.front();
    };
    // The language filter keeps the two symbols of parse.ts and drops parseJSON, whose file is
    // JavaScript.
    auto typescript = call("code_search", { { "query", "parse" }, { "language", "typescript" } });
    EXPECT_TRUE(typescript.starts_with("Found 2 symbols (showing 2):\n\n")) << typescript;
    EXPECT_EQ(typescript.find("parseJSON"), std::string::npos);
    // All 120 handlers match, but only 50 are shown: the heading gives the full number even when
    // the list is cut.
    EXPECT_TRUE(call("code_search", { { "query", "handler" } }).starts_with("Found 120 symbols (showing 50):\n\nfunction handler"));
    // app.ts imports './parse' without an extension, so the reference appears only if that
    // relative path is matched to parse.ts.
    EXPECT_TRUE(call("code_context", { { "file_path", tree.file("src/parse.ts") } }).ends_with("Referenced by:\n  - " + tree.file("src/app.ts")));

    // A search without matches is still a tool result with a sentence for the model, not an empty
    // one.
    auto none = turnCalling(running, std::string(question), "code_search", { { "query", "Widget" }, { "directory", tree.path() } });
    ASSERT_EQ(none.toolResults.size(), 1u);
    EXPECT_EQ(none.toolResults.front(), "No symbols found matching 'Widget'.");
}

} // namespace
} // namespace kiv::brain::test
