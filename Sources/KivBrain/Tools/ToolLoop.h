#pragma once

#include "KivBrain/Tools/ToolDispatcher.h"
#include "KivBrain/WireFormats/AnthropicTypes.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::brain {

// The reports a tool loop makes while it runs. Every member may be left
// empty, which does nothing; the loop calls them one at a time.
struct BrainToolLoopHandlers {
    std::function<void(const std::string& text)> onText {};
    std::function<void(const std::string& toolName)> onToolStart {};
    std::function<void(const std::string& toolName, bool isError, const std::string& result)> onToolFinish {};
    std::function<void(const std::string& message)> onError {};
    std::function<void(const std::string& toolUseID, const std::string& toolName, const std::string& argumentsJSON)> onClientToolUse {};
    std::function<void(const std::vector<AnthropicBlockMessage>& turns)> onPriorTurnsDelta {};
    // Each finished hop's token counts, as the provider billed them; a loop
    // that fails later has still been charged for these.
    std::function<void(std::int64_t inputTokens, std::int64_t outputTokens)> onHopBilled {};
};

// What a tool loop returns when it ran to its end.
struct BrainToolLoopUsage {
    std::int64_t inputTokens { 0 };
    std::int64_t outputTokens { 0 };
    std::string assistantText {};
    std::set<std::string> toolNamesCalled {};

    bool operator==(const BrainToolLoopUsage&) const = default;
};

namespace toolloop {

// Calls a handler of the record when it is set; an empty one does nothing.
template <typename Handler, typename... Arguments>
void notify(const Handler& handler, Arguments&&... arguments)
{
    if (handler)
        handler(std::forward<Arguments>(arguments)...);
}

// Which wording of the duplicate-call note a loop uses.
enum class DuplicateNoteScope { thisTurn, plain };

// The arguments a tool receives from what a call sent, on every road alike
// (the local model's, the cloud model's, MCP's): an object as it is, null or
// blank text as none, and a string that holds a JSON object as that object, as some models
// write them; anything else (an array, a scalar, other text) is refused,
// naming what was sent.
std::expected<ToolArguments, ArgumentMismatch> argumentsFrom(const nlohmann::json& sent);
// The same for the text of the arguments: empty text is none, and text that
// is not JSON is refused.
std::expected<ToolArguments, ArgumentMismatch> parseArguments(std::string_view argumentsJSON);

// Runs the call a model made with the arguments text it wrote: arguments
// that are no object are refused naming what was sent, and the tool is not
// run. The one way a tool loop runs a call.
DispatchResult dispatchCall(const ToolDispatcher& dispatcher, const std::string& toolName, std::string_view argumentsJSON);

// The tool result of a call repeated with the same arguments within one run:
// {"ok":false,"error":"duplicate_call","note":"You already ran '<name>' ..."}.
std::string duplicateCallResult(std::string_view toolName, DuplicateNoteScope scope);
inline constexpr std::string_view duplicateCallError = "duplicate_call";

// The tool result of a call to a tool that was not offered to the model in
// this run. Such a call is never dispatched: a model (or text it read from
// the web) must not reach tools the turn's intent filter held back.
std::string notOfferedResult(std::string_view toolName);
inline constexpr std::string_view notOfferedError = "tool not offered this turn";

// The calls one model reply may run; the rest are refused together, so a
// reply of thousands of calls costs a few lines, not thousands.
inline constexpr std::size_t maxCallsPerReply = 16;
inline constexpr std::string_view tooManyCallsError = "too many tool calls in one reply";

// The tool result that refuses the `refused` calls of a reply past the cap.
std::string tooManyCallsResult(std::size_t refused);

// A model-chosen tool name as a log line, an event or a refusal shows it:
// at most 64 bytes, a cut one marked with its full size.
inline constexpr std::size_t maxShownNameBytes = 64;
std::string shownToolName(std::string_view toolName);

} // namespace toolloop

} // namespace kiv::brain
