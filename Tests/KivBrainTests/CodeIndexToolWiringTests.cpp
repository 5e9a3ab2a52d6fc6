// The code index tools as the running program offers them: listed in their
// row of the catalogue, offered when the user talks about an index of files
// and declarations, and answered from the program's own index file.

#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Tools/ToolArgumentSchema.h"
#include "KivCodeIndex/CodeIndexTools.h"
#include "KivTestSupport/TempDir.h"
#include "RunningBrain.h"
#include "ToolCallTurn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace kiv::brain::test {
namespace {

using codeindex::CodeIndexTools;

// Parent folders are made first, because an ofstream does not create them and would fail without a
// word. The stream is a temporary, so it is flushed and closed by the end of the statement, and
// the file is complete before a turn reads it.
void write(const std::string& path, std::string_view contents)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << contents;
}

// A local model that refreshes the index of ~/src/demo, then searches it for
// Parser, then says where the search found it.
kiv::test::ScriptedReply indexingModel(const kiv::test::ReceivedRequest& request)
{
    // With exceptions off, a malformed body parses to a discarded value. That is not an object, so
    // the next check answers 400 instead of throwing inside the handler.
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object())
        return { 400, {}, "" };
    // The model keeps no state between calls. It counts the tool messages in the request to know
    // how far the turn has come: none means refresh, one means search, two means answer.
    std::vector<std::string> results;
    for (const auto& message : body.value("messages", nlohmann::json::array())) {
        if (message.value("role", "") == "tool")
            results.push_back(message.value("content", ""));
    }
    // Both tool steps also require that the request offers tools. A chat request without them
    // falls through to a plain text reply, so it cannot start a tool call.
    if (body.contains("tools") && results.empty())
        return ollamaToolCallReply(body, "code_index_refresh", { { "root_path", "~/src/demo" } });
    if (body.contains("tools") && results.size() == 1)
        return ollamaToolCallReply(body, "code_index_search", { { "symbol", "Parser" } });
    std::string answer = "I could not find it.";
    if (!results.empty()) {
        // The last tool result is the search's, since the refresh came before it. Anything that is
        // not an object with a positive count leaves the "could not find it" answer in place, so a
        // failed search shows up in the final reply.
        auto found = nlohmann::json::parse(results.back(), nullptr, false);
        if (found.is_object() && found.value("count", 0) > 0) {
            const auto& first = found["results"][0];
            answer = "Parser is declared in " + first.value("file_path", "") + " at line " + std::to_string(first.value("line", 0)) + ".";
        }
    }
    // ollamaChatAnswering gives back a handler, which is called at once with this same request.
    return ollamaChatAnswering(answer)(request);
}

// Names come back in the order the request lists them, and a request without tools gives an empty
// list, which the turn test uses to pass over such requests. The body must be a JSON object, since
// value() throws on other kinds.
std::vector<std::string> offeredIn(const kiv::test::ReceivedRequest& request)
{
    std::vector<std::string> names;
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    for (const auto& tool : body.value("tools", nlohmann::json::array()))
        names.push_back(tool["function"].value("name", ""));
    return names;
}

// Joins the text of the token events in order. Other event types add nothing, so the result is the
// reply as the user would read it.
std::string replyOf(const std::vector<nlohmann::json>& events)
{
    std::string reply;
    for (const auto& event : events)
        reply += event.value("type", "") == "token" ? event.value("text", "") : "";
    return reply;
}

// Each test gets a new home folder and a new running program. home is declared before running
// because the adjust callback reads its path, and members are destroyed in reverse, so the folder
// outlives the program that uses it.
class CodeIndexToolWiringTest : public ::testing::Test {
protected:
    kiv::test::TempDir home;
    RunningBrain running { { .localModels = { std::string(chatModel) },
        .script = [](RunningBrain& brain) { brain.ollama.handle("POST", "/api/chat", indexingModel); },
        .adjust = [this](BrainOptions& options) {
            // The environment is filled first because the next line writes through it. Replacing
            // the home folder makes ~/src/demo resolve inside the temporary folder and not in the
            // real home of whoever runs the tests.
            options.environment = BrainEnvironment::read();
            options.environment->homeDirectory = home.path();
        } } };
};

TEST_F(CodeIndexToolWiringTest, TheThreeToolsAreListedInTheCodeIndexRow)
{
    auto order = catalogueOrder(running);
    auto first = std::ranges::find(order, "code_index_refresh");
    // Four entries are needed: three are compared as a range and the fourth is read as first[3]. A
    // missing tool gives a distance of 0, and the assertion stops the test before anything past
    // the end is read.
    ASSERT_GE(order.end() - first, 4);
    EXPECT_EQ(std::vector<std::string>(first, first + 3), CodeIndexTools::toolNames());
    // The project index's code tools come in the next row.
    EXPECT_EQ(first[3], "code_search");

    auto listed = nlohmann::json::parse(running.get("/v1/tools").body, nullptr, false);
    for (const auto& name : CodeIndexTools::toolNames()) {
        EXPECT_TRUE(std::ranges::any_of(listed, [&](const nlohmann::json& tool) { return tool.value("id", "") == name; })) << name;
        auto detail = nlohmann::json::parse(running.get("/v1/tools/" + name).body, nullptr, false);
        // The description served over HTTP must be the one in the tool's own definition, so the
        // two cannot drift apart.
        EXPECT_EQ(detail.value("description", ""), CodeIndexTools::definition(name)->at("description").get<std::string>()) << name;
        // Offered as calls are held to it: members it does not declare are refused.
        EXPECT_EQ(detail["jsonSchema"], ToolArgumentSchema::fromJSON(CodeIndexTools::definition(name)->at("parameters")).declared()) << name;
    }
}

TEST_F(CodeIndexToolWiringTest, ATurnAboutTheCodeIndexRefreshesItAndFindsTheDeclaration)
{
    write(home.file("src/demo/Sources/Parser.swift"), "import Foundation\n\nstruct Parser {\n    func parse() {}\n}\n");
    write(home.file("src/demo/Sources/Lexer.swift"), "final class Lexer {}\n");
    // A second declaration of Parser under build, which the index must leave out. Were it scanned,
    // the count at the end would be 3, and the search could name this file instead.
    write(home.file("src/demo/build/Parser.swift"), "struct Parser {}\n");

    // The requests made before the turn are counted so that the checks below look only at what
    // this chat caused.
    const auto before = running.ollama.requests().size();
    auto events = running.chat({ { "model", chatModel },
        { "messages", nlohmann::json::array({ { { "role", "user" },
                          { "content", "Refresh the code index of ~/src/demo and tell me which file declares struct Parser" } } }) } });

    auto requests = running.ollama.requests();
    auto chats = std::vector<kiv::test::ReceivedRequest>();
    std::copy_if(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(), std::back_inserter(chats),
        [](const kiv::test::ReceivedRequest& request) { return request.target == "/api/chat"; });
    // The first request that offers tools is the turn's first model call.
    auto first = std::ranges::find_if(chats, [](const kiv::test::ReceivedRequest& request) { return !offeredIn(request).empty(); });
    ASSERT_NE(first, chats.end());
    // At least three calls must follow: one answered with the refresh, one with the search and one
    // with the text.
    ASSERT_GE(chats.end() - first, 3);
    const auto offered = offeredIn(*first);
    for (const auto* name : { "code_index_refresh", "code_index_tree", "code_index_search", "code_search", "code_context", "code_diff", "code_analyze" })
        EXPECT_TRUE(contains(offered, name)) << name;

    const std::string parser = home.file("src/demo/Sources/Parser.swift");
    // The path in the reply comes from the search result, so this holds only if the refresh really
    // indexed the temporary folder. The events are printed on failure because the reply alone does
    // not show which step went wrong.
    EXPECT_EQ(replyOf(events), "Parser is declared in " + parser + " at line 3.") << nlohmann::json(events).dump();
    EXPECT_TRUE(std::filesystem::exists(running.brain->context().shared->layout.support + "/code-index/index.sqlite"));

    // The refresh's own result went back to the model first.
    auto body = nlohmann::json::parse(chats.back().body, nullptr, false);
    nlohmann::json refreshed;
    // The last request carries the whole exchange, with both tool results in it. The is_null check
    // keeps the first one, the refresh's, and stops the search's from replacing it.
    for (const auto& message : body["messages"]) {
        if (message.value("role", "") == "tool" && refreshed.is_null())
            refreshed = nlohmann::json::parse(message.value("content", ""), nullptr, false);
    }
    EXPECT_EQ(refreshed.value("root", ""), home.file("src/demo"));
    // Two files: Parser.swift and Lexer.swift under Sources. The default of -1 keeps a missing
    // count apart from a real count of zero.
    EXPECT_EQ(refreshed.value("scanned", -1), 2);
}

TEST_F(CodeIndexToolWiringTest, ATurnAboutTheWeatherIsNotOfferedTheCodeIndexTools)
{
    const auto before = running.ollama.requests().size();
    running.chat({ { "model", chatModel }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "What's the weather?" } } }) } });
    auto requests = running.ollama.requests();
    // Without this flag the test would pass if the program never called the model, as the loop
    // would then check nothing.
    bool asked = false;
    for (auto request = requests.begin() + static_cast<std::ptrdiff_t>(before); request != requests.end(); ++request) {
        if (request->target != "/api/chat")
            continue;
        asked = true;
        for (const auto& name : CodeIndexTools::toolNames())
            EXPECT_FALSE(contains(offeredIn(*request), name)) << name;
    }
    EXPECT_TRUE(asked);
}

} // namespace
} // namespace kiv::brain::test
