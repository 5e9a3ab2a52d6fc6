#pragma once

// What the reference client's walk of a running program's catalogue (every
// listed tool called with an empty argument object) must show: a call that
// did nothing is a failed call with a sentence, and no listed tool answers
// that it cannot run here.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

namespace kiv::brain::test {

// What says a tool cannot run on this platform, which no tool it lists may answer.
inline constexpr std::array<std::string_view, 6> cannotRunHere { "macOS-only", "only on macOS", "not available on this system",
    "not supported on this system", "Apple Events are not available", "runs only on macOS" };

// Another platform's words, which no tool's answer here may speak, and the
// pointer that names no cause.
inline constexpr std::array<std::string_view, 6> foreignWords { "AppleScript", "Accessibility", "WorkbenchBar", "permission not granted",
    "Bonjour", "see brain logs" };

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
// a sentence, and none says it cannot run here.
inline void expectEveryCallToldTheTruth(const nlohmann::json& calls)
{
    ASSERT_TRUE(calls.is_array() && !calls.empty()) << calls;
    for (const auto& call : calls) {
        const auto name = call.value("name", "");
        ASSERT_TRUE(call.contains("result")) << name << " got no result: " << call;
        const auto& result = call["result"];
        const auto text = result["content"].is_array() && !result["content"].empty() ? result["content"][0].value("text", "") : std::string();
        for (auto words : cannotRunHere)
            EXPECT_FALSE(text.contains(words)) << name << " is listed but cannot run here: " << text;
        for (auto words : foreignWords)
            EXPECT_FALSE(text.contains(words)) << name << " speaks of " << words << ": " << text;
        if (result.value("isError", false)) {
            EXPECT_GE(text.size(), 12u) << name << " failed without a sentence: " << call;
            continue;
        }
        const auto said = nothingDoneIn(text);
        EXPECT_TRUE(said.empty()) << name << " did nothing (" << said << ") but its call did not fail: " << text.substr(0, 600);
    }
}

} // namespace kiv::brain::test
