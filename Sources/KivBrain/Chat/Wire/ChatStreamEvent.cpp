/*
 * Builds what a chat stream sends: JSON events, the framing that turns an event into server-sent
 * text, and the wording of two errors. The builders keep no state and send nothing themselves; an
 * event has to pass through eventFrame before it can go out. Optional members without a value are
 * left out rather than sent as null.
 */
#include "KivBrain/Chat/Wire/ChatStreamEvent.h"

#include "KivBrain/Gateway/GatewayResponse.h"

#include "KivBase/HttpReasons.h"
#include "KivBase/Json.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <cmath>

namespace kiv::brain::chat {

std::optional<std::string> eventFrame(const nlohmann::json& event)
{
    auto text = jsonSerialize(event);
    if (!text)
        return std::nullopt;
    // The blank line ends the event; without it a client would join this data to the next frame's.
    return "data: " + *text + "\n\n";
}

// Content-Length counts bytes, not characters, so an "é" in UTF-8 adds 2.
std::string plainResponse(int status, std::string_view body)
{
    return base::httpStatusLine(status)
        + fmt::format("Content-Type: text/plain; charset=utf-8\r\n"
                      "Content-Length: {}\r\n"
                      "Connection: close\r\n"
                      "\r\n"
                      "{}",
            body.size(), body);
}

namespace chatstreamevent {

using Json = nlohmann::json;

namespace {

// What a chip's tooltip and its detail can hold.
constexpr std::size_t maxToolErrorCharacters = 600;

} // namespace

// nlohmann reads a braced list as an object only when each element is a pair starting with a
// string; otherwise it becomes an array.
Json token(std::string_view text)
{
    return { { "type", "token" }, { "text", text } };
}

Json done(const std::optional<std::string>& assistantId)
{
    Json event { { "type", "done" } };
    if (assistantId)
        event["assistant_id"] = *assistantId;
    return event;
}

Json error(std::string_view message)
{
    return { { "type", "error" }, { "message", message } };
}

Json routing(std::string_view tier, std::string_view model, std::string_view reason)
{
    return { { "type", "routing" }, { "tier", tier }, { "model", model }, { "reason", reason } };
}

// Presence decides, not the value: an estimate of 0 is still sent.
Json warmup(std::string_view model, std::optional<std::int64_t> promptTokensEstimate)
{
    Json event { { "type", "warmup" }, { "model", model } };
    if (promptTokensEstimate)
        event["promptTokensEstimate"] = *promptTokensEstimate;
    return event;
}

Json loading(std::string_view model)
{
    return { { "type", "loading" }, { "model", model }, { "message", fmt::format("Loading {}\u2026", model) } };
}

Json toolStart(std::string_view name)
{
    return { { "type", "tool_start" }, { "name", name } };
}

Json toolFinish(std::string_view name, bool isError, std::string_view result)
{
    Json event { { "type", "tool_finish" }, { "name", name }, { "isError", isError } };
    if (!isError)
        return event;
    // The whole result stands unless it parses as an object with a string "error": {"error": "no
    // such file"} gives "no such file", while the plain text "timeout" stays as it is.
    std::string said(result);
    if (auto parsed = json::parse(result); parsed && parsed->is_object()) {
        if (const auto* error = json::findString(*parsed, "error"))
            said = *error;
    }
    // Made valid UTF-8 first, since eventFrame would otherwise drop the whole event; trimmed
    // before the cut, so that leading blanks use up none of the 600 characters.
    said = text::characterPrefix(text::trimmedWhitespace(text::validUtf8(said)), maxToolErrorCharacters);
    if (!said.empty())
        event["error"] = std::move(said);
    return event;
}

Json clientToolUse(std::string_view id, std::string_view name, const Json& input)
{
    return { { "type", "tool_use" }, { "id", id }, { "name", name }, { "target", "client" }, { "input", input } };
}

Expected<Json> priorTurnsDelta(const std::vector<AnthropicBlockMessage>& turns)
{
    // Starts as an array so that no turns encode as [] and not null.
    Json encoded = Json::array();
    for (const auto& turn : turns)
        encoded.push_back(Json(KIV_TRY(encodeJson(turn))));
    return Json { { "type", "prior_turns_delta" }, { "turns", std::move(encoded) } };
}

Json cost(std::int64_t inputTokens, std::int64_t outputTokens, double usd, const std::optional<std::string>& model)
{
    Json event { { "type", "cost" }, { "inputTokens", inputTokens }, { "outputTokens", outputTokens }, { "usd", usd } };
    if (model)
        event["model"] = *model;
    return event;
}

Json confabulation(std::string_view severity, std::string_view pattern, std::string_view claim)
{
    return { { "type", "confabulation" }, { "severity", severity }, { "pattern", pattern }, { "claim", claim } };
}

std::optional<Json> zuzContext(const Json& manifest)
{
    if (!manifest.is_object())
        return std::nullopt;
    Json event = manifest;
    // Set after the copy, so it replaces a "type" the manifest brought along.
    event["type"] = "zuz_context";
    return event;
}

} // namespace chatstreamevent

namespace chatstreamerrortext {

namespace {

// To the cent; an amount a cent would round away keeps as many places as
// its first digit needs (at least four), so a budget of a thousandth of a
// cent is not read as none.
std::string dollars(double amount)
{
    // From 0.005 up, two places show at least $0.01; zero gives $0.00.
    if (amount <= 0 || amount >= 0.005)
        return fmt::format("${:.2f}", amount);
    constexpr int mostPlaces = 10;
    int places = 4;
    // Adds places until the rounded amount is no longer zero: 0.00002 is 0.2 at four places, which
    // rounds to 0, and 2 at five, giving $0.00002. The cap ends the loop for amounts too small
    // even for ten places.
    while (places < mostPlaces && std::round(amount * std::pow(10.0, places)) == 0)
        ++places;
    return fmt::format("${:.{}f}", amount, places);
}

} // namespace

std::string dailyBudgetReached(double spentUSD, double budgetUSD)
{
    // Each amount picks its own places: 1.5 spent of 0.002 reads "$1.50 / $0.0020".
    return fmt::format("Daily chat budget reached ({} / {}). Use a local model, or raise KIV_DAILY_CHAT_BUDGET_USD.", dollars(spentUSD), dollars(budgetUSD));
}

std::string agentDisabled(std::string_view agentName)
{
    return fmt::format("Agent '{}' is disabled. Re-enable it in the Agents app to chat.", agentName.empty() ? "this agent" : agentName);
}

} // namespace chatstreamerrortext

} // namespace kiv::brain::chat
