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
#include <regex>
#include <set>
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

// The bounds and lists a member's description names ("Range 1-4", "max:
// 50", "min 64", "between 1 and 10", "at most 20", "1 through 4", "hard cap
// 100", "(0=lossless, 51=worst)"; "one of a|b|c", "\"a\", \"b\" or \"c\"",
// "supports 5 or 10") that its schema does not declare, each as "minimum",
// "maximum" or "enum".
inline std::vector<std::string> describedBoundsUndeclared(const nlohmann::json& memberSchema)
{
    static const std::regex both(R"((?:\brange\s+-?\d+(?:\.\d+)?\s*(?:-|–|to)\s*-?\d)|(?:\bbetween\s+-?\d+(?:\.\d+)?\s+and\s+-?\d)|(?:\b\d+\s+through\s+\d)|(?:\(-?\d+\s*=\s*\w+[^)]*,\s*-?\d+\s*=\s*\w+\)))", std::regex::icase);
    static const std::regex upper(R"((?:\bmax(?:imum)?:?\s+\d)|(?:\bat most\s+\d)|(?:\bhard cap\s+\d))", std::regex::icase);
    static const std::regex lower(R"((?:\bmin(?:imum)?:?\s+\d)|(?:\bat least\s+\d))", std::regex::icase);
    static const std::regex listed(R"((?:\bone of\s+\w+(?:\|\w+)+)|(?:"\w+",\s*(?:"\w+",\s*)*"\w+"\s+or\s+"\w+")|(?:\bsupports\s+\d+\s+or\s+\d+))", std::regex::icase);
    std::vector<std::string> missing;
    if (!memberSchema.is_object())
        return missing;
    const auto description = memberSchema.value("description", "");
    if (std::regex_search(description, listed) && !memberSchema.contains("enum"))
        missing.emplace_back("enum");
    const bool namesBoth = std::regex_search(description, both);
    if ((namesBoth || std::regex_search(description, lower)) && !memberSchema.contains("minimum") && !memberSchema.contains("exclusiveMinimum"))
        missing.emplace_back("minimum");
    if ((namesBoth || std::regex_search(description, upper)) && !memberSchema.contains("maximum") && !memberSchema.contains("exclusiveMaximum"))
        missing.emplace_back("maximum");
    return missing;
}

// What the walk of stray calls ("strayEach") must show: each listed tool
// refuses a member it does not declare (and says what it does with such
// members), a value outside a member's list naming the list, and a number
// just beyond a declared bound naming the bound, all as invalid params
// before the tool runs; a listed word in another case is taken (the
// refusal names the stray member beside it, not the list); and no member's
// description names a bound its schema leaves undeclared. Returns the tools
// that were walked, and those with a list.
struct StrayWalk {
    std::set<std::string> tools;
    std::set<std::string> listing;
    std::set<std::string> cased;
    std::set<std::string> bounded;
};

inline StrayWalk expectEveryStrayCallRefused(const nlohmann::json& walk)
{
    StrayWalk seen;
    for (const auto& call : walk["calls"]) {
        const auto name = call.value("name", "");
        const auto member = call.value("member", "");
        const auto error = call.value("error", "");
        EXPECT_EQ(call.value("code", nlohmann::json()), -32602) << name << " ran with " << member << ": " << call;
        if (call.contains("beyond")) {
            seen.bounded.insert(name);
            const auto said = call.value("bound", "") == "minimum" ? "` must be at least " : "` must be at most ";
            EXPECT_TRUE(error.contains("`" + member + said)) << name << " took " << call["beyond"] << " for " << member << ": " << call;
            continue;
        }
        if (call.contains("outside")) {
            seen.listing.insert(name);
            EXPECT_TRUE(error.contains("`" + member + "` must be one of " + call["listed"][0].dump())) << name << ": " << call;
            continue;
        }
        if (call.contains("cased")) {
            seen.cased.insert(name);
            EXPECT_TRUE(error.contains("`" + member + "` is not one of its arguments")) << name << " refused "
                << call["cased"] << " for " << call.value("casedMember", "") << ", which it lists in another case: " << call;
            continue;
        }
        seen.tools.insert(name);
        const auto& undeclared = call["inputSchema"]["additionalProperties"];
        const bool saysWhy = undeclared.is_object() && !undeclared.value("description", "").empty();
        EXPECT_TRUE(undeclared == false || saysWhy) << name << " does not say what it does with other members: " << call["inputSchema"];
        EXPECT_TRUE(error.contains("`" + member + "` is not one of its arguments, which are ")) << name << ": " << call;
        const auto properties = call["inputSchema"].value("properties", nlohmann::json::object());
        for (const auto& declared : properties.items()) {
            EXPECT_TRUE(error.contains("`" + declared.key() + "`")) << name << " does not name a member it takes: " << call;
            for (const auto& bound : describedBoundsUndeclared(declared.value()))
                ADD_FAILURE() << name << "'s `" << declared.key() << "` names a " << (bound == "enum" ? "list" : bound)
                              << " its schema does not declare: " << declared.value();
            // An object member the tool reads says what it holds, or that it is free.
            if (declared.value().value("type", nlohmann::json()) == "object") {
                const auto& inner = declared.value();
                const auto& free = inner.value("additionalProperties", nlohmann::json());
                const bool declaresFree = free.is_object() && !free.value("description", "").empty();
                EXPECT_TRUE(inner.contains("properties") || declaresFree)
                    << name << "'s `" << declared.key() << "` is an object with neither its members nor a word on why it is free: " << inner;
            }
        }
    }
    return seen;
}

} // namespace kiv::brain::test
