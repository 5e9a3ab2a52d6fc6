#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Finds the tool calls that local models write into their reply text instead
// of the reply's structured field: a JSON object between <tool_call> tags or
// in a fenced block, a bare JSON object, or a Python-style call with keyword
// arguments. Pure text processing; nothing here fails towards the caller.
namespace kiv::brain {

// One tool call of a local model; argsJSON is JSON object text ("{}" when none).
struct OllamaToolCall {
    std::string id;
    std::string name;
    std::string argsJSON;

    bool operator==(const OllamaToolCall&) const = default;
};

struct InlineToolCallExtraction {
    std::vector<OllamaToolCall> calls;
    // The reply without the text of the calls, trimmed of white space.
    std::string remainingText;
};

// Only calls of a tool offered this turn are taken out of the reply; all other
// text, including fenced code the user asked for, stays as the model wrote it.
InlineToolCallExtraction extractInlineToolCalls(std::string_view reply, std::span<const std::string> offeredToolNames);

// How many bytes at the head of `text`, a reply still being written, stay
// out of every call of an offered tool whatever the model writes next, so
// they may be shown at once. White space at the end of that head is left out
// too: a call after it would have it trimmed away.
std::size_t callFreePrefixLength(std::string_view text, std::span<const std::string> offeredToolNames);

// One candidate as a call named by its "name" member, with the id
// "ollama_inline_<indexSeed>".
std::optional<OllamaToolCall> parseToolCallJSON(std::string_view candidate, std::size_t indexSeed);

// Take the bare JSON objects / Python-style calls of offered tools out of
// `text`, numbering them from `indexSeed`.
std::vector<OllamaToolCall> scanBareJSONObjects(
    std::string& text, std::size_t indexSeed, std::span<const std::string> offeredToolNames);
std::vector<OllamaToolCall> scanPythonStyleCalls(
    std::string& text, std::size_t indexSeed, std::span<const std::string> offeredToolNames);

// The text between the parentheses of a Python-style call as compact JSON
// object text, or nothing when it is not a list of keyword arguments whose
// values JSON can hold.
std::optional<std::string> parsePythonKwargs(std::string_view argumentList);

} // namespace kiv::brain
