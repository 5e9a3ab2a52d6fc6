/*
 * Builds the text of a streamed reply as server-sent events, so a fake server can send the
 * returned strings joined in order. Each builder frames its JSON objects through sse(). A full
 * reply is messageStart, then blocks with rising indexes, then messageEnd; nothing here checks
 * that order, so the caller must keep it.
 */
#pragma once

// The cloud Messages API's streamed reply, written event by event the way
// the provider sends it, for the fake servers the tests run.

#include "KivBase/NlohmannJson.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain::test::messages {

// Where the provider answers the Messages API.
inline constexpr std::string_view messagesPath = "/v1/messages";

inline std::string sse(const nlohmann::json& data)
{
    // The event line is taken from the object's own type, so the two cannot disagree; data without
    // a string "type" throws. dump() with no indent stays on one line, and the blank line ends the
    // event.
    return "event: " + data.at("type").get<std::string>() + "\ndata: " + data.dump() + "\n\n";
}

inline std::string messageStart(int inputTokens, int outputTokens = 1)
{
    return sse({ { "type", "message_start" },
        { "message",
            { { "id", "msg_1" }, { "type", "message" }, { "role", "assistant" }, { "content", nlohmann::json::array() },
                { "model", "claude-test" }, { "usage", { { "input_tokens", inputTokens }, { "output_tokens", outputTokens } } } } } });
}

inline std::string textBlock(int index, const std::vector<std::string>& pieces)
{
    std::string events = sse({ { "type", "content_block_start" }, { "index", index }, { "content_block", { { "type", "text" }, { "text", "" } } } });
    // Two pieces, "Hel" and "lo", give four events: start, two deltas, stop.
    for (const auto& piece : pieces)
        events += sse({ { "type", "content_block_delta" }, { "index", index }, { "delta", { { "type", "text_delta" }, { "text", piece } } } });
    return events + sse({ { "type", "content_block_stop" }, { "index", index } });
}

inline std::string toolUseBlock(int index, const std::string& id, const std::string& name, const std::vector<std::string>& pieces)
{
    std::string events = sse({ { "type", "content_block_start" }, { "index", index },
        { "content_block", { { "type", "tool_use" }, { "id", id }, { "name", name }, { "input", nlohmann::json::object() } } } });
    // Pieces are fragments of the input's JSON text, so one may break off mid-value; only their
    // concatenation has to parse.
    for (const auto& piece : pieces)
        events += sse({ { "type", "content_block_delta" }, { "index", index },
            { "delta", { { "type", "input_json_delta" }, { "partial_json", piece } } } });
    return events + sse({ { "type", "content_block_stop" }, { "index", index } });
}

inline std::string messageEnd(std::optional<std::string> stopReason, int outputTokens = 5)
{
    // A missing stop reason is sent as null, not left out.
    nlohmann::json delta = { { "stop_reason", stopReason ? nlohmann::json(*stopReason) : nlohmann::json(nullptr) }, { "stop_sequence", nullptr } };
    return sse({ { "type", "message_delta" }, { "delta", delta }, { "usage", { { "output_tokens", outputTokens } } } })
        + sse({ { "type", "message_stop" } });
}

inline std::string errorEvent(const std::string& message)
{
    return sse({ { "type", "error" }, { "error", { { "type", "overloaded_error" }, { "message", message } } } });
}

} // namespace kiv::brain::test::messages
