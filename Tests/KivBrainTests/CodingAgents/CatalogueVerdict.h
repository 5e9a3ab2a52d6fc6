#pragma once

// What the reference client's walk of a running program's catalogue (every
// listed tool called with an empty argument object) must show: a call that
// misses a required argument is refused as invalid params naming it, one that
// did nothing is a failed call with a sentence, no listed tool answers that
// it cannot run here, and neither what a tool answers nor what its listing
// tells the model holds another platform's words.

#include "KivTestSupport/LinuxWords.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain::test {

// What says a tool cannot run on this platform, which no tool it lists may answer.
inline constexpr std::array<std::string_view, 6> cannotRunHere { "macOS-only", "only on macOS", "not available on this system",
    "not supported on this system", "Apple Events are not available", "runs only on macOS" };

// Every text of a tool's listing that the model reads: its description and
// each description within its argument schema, named by where it stands.
inline void collectSchemaTexts(const nlohmann::json& schema, const std::string& where, std::vector<std::pair<std::string, std::string>>& texts)
{
    if (schema.is_object()) {
        for (const auto& [key, value] : schema.items()) {
            if (key == "description" && value.is_string())
                texts.emplace_back(where, value.get<std::string>());
            else
                collectSchemaTexts(value, where + "." + key, texts);
        }
    } else if (schema.is_array()) {
        for (std::size_t index = 0; index < schema.size(); ++index)
            collectSchemaTexts(schema[index], where + "[" + std::to_string(index) + "]", texts);
    }
}

inline std::vector<std::pair<std::string, std::string>> listingTexts(const nlohmann::json& call)
{
    std::vector<std::pair<std::string, std::string>> texts;
    texts.emplace_back("description", call.value("description", ""));
    if (call.contains("inputSchema"))
        collectSchemaTexts(call["inputSchema"], "inputSchema", texts);
    return texts;
}

// How a tool words, as plain text, a call that did nothing: a missing or
// wrong argument, a refusal, a failure. Case is ignored.
inline constexpr std::array<std::string_view, 18> nothingDoneWords { " requires ", "required", " needs ", "missing", "must be", "must not",
    "provide ", "unknown ", "error", "invalid", "not found", "failed", "refused", "cannot ", "could not", "not allowed", "unreachable",
    "not running" };

// Whether a result that says it worked words a call that did nothing.
inline std::string nothingDoneIn(const std::string& text)
{
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_object()) {
        if (parsed.value("ok", true) == false)
            return "\"ok\":false";
        if (parsed.contains("status") && parsed["status"] == "error")
            return "\"status\":\"error\"";
        if (parsed.contains("error") && parsed["error"].is_string() && !parsed["error"].get<std::string>().empty())
            return "an \"error\"";
        return {};
    }
    if (parsed.is_structured())
        return {};
    std::string lowered = text.substr(0, 240);
    std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (auto words : nothingDoneWords)
        if (lowered.find(words) != std::string::npos)
            return std::string(words);
    return {};
}

// Every call of the walk: one whose call did nothing is a failed call with
// a sentence, none says it cannot run here, and none speaks another
// platform's words in its answer or its listing, nor do the instructions
// the endpoint gives the agent with the catalogue.
inline void expectEveryCallToldTheTruth(const nlohmann::json& walk)
{
    ASSERT_FALSE(kiv::test::linuxWords().empty()) << "the list of another platform's words could not be read at " << KIV_LINUX_WORDS_FILE;
    const auto instructions = walk.value("instructions", "");
    EXPECT_FALSE(instructions.empty()) << "the endpoint gave the agent no instructions: " << walk.value("protocolVersion", "");
    if (auto word = kiv::test::foreignWordIn(instructions, kiv::test::linuxWords()))
        ADD_FAILURE() << "the endpoint's instructions tell the agent of " << *word << ": " << instructions;
    const auto calls = walk.value("calls", nlohmann::json::array());
    ASSERT_TRUE(calls.is_array() && !calls.empty()) << walk;
    for (const auto& call : calls) {
        const auto name = call.value("name", "");
        EXPECT_FALSE(call.value("description", "").empty()) << name << " is listed without a description";
        for (const auto& [where, listed] : listingTexts(call))
            if (auto word = kiv::test::foreignWordIn(listed, kiv::test::linuxWords()))
                ADD_FAILURE() << name << "'s " << where << " tells the model of " << *word << ": " << listed;
        // A call without what the schema requires is refused as invalid
        // params before the tool runs, naming the member.
        if (call.contains("error") && call["error"].get<std::string>().contains("MCP error -32602")) {
            EXPECT_TRUE(call["error"].get<std::string>().contains("` is required")) << name << " was refused: " << call;
            continue;
        }
        ASSERT_TRUE(call.contains("result")) << name << " got no result: " << call;
        const auto& result = call["result"];
        const auto text = result["content"].is_array() && !result["content"].empty() ? result["content"][0].value("text", "") : std::string();
        for (auto words : cannotRunHere)
            EXPECT_FALSE(text.contains(words)) << name << " is listed but cannot run here: " << text;
        if (auto word = kiv::test::foreignWordIn(text, kiv::test::linuxWords()))
            ADD_FAILURE() << name << " answers with " << *word << ": " << text;
        if (result.value("isError", false)) {
            EXPECT_GE(text.size(), 12u) << name << " failed without a sentence: " << call;
            continue;
        }
        const auto said = nothingDoneIn(text);
        EXPECT_TRUE(said.empty()) << name << " did nothing (" << said << ") but its call did not fail: " << text.substr(0, 600);
    }
}

} // namespace kiv::brain::test
