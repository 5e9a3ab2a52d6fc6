#pragma once

#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivBrain/Gateway/ConnectionLimits.h"
#include "KivBrain/Gateway/EventStreamHead.h"
#include "KivBrain/Gateway/StreamRoutes.h"
#include "KivConversation/ConversationRecords.h"

#include "KivBase/NlohmannJson.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kiv::conversation {
class TurnEventBus;
}

namespace kiv::brain {

// GET /v1/sync/stream: every turn stored by any surface, pushed live to a
// paired device as one server-sent event each.
namespace syncstreamroute {

inline constexpr std::string_view path = "/v1/sync/stream";

// What the stream reads: where it hears of stored turns (absent, it answers
// 503) and the gateway's connection limits, both alive as long as the gateway.
struct Services {
    conversation::TurnEventBus* turnEventBus { nullptr };
    const ConnectionLimits& limits;
};

inline constexpr std::string_view responseHead = eventStreamResponseHead;

inline constexpr std::string_view heartbeatComment = ": heartbeat\n\n";

// Splits a target into its path and its percent-decoded query parameters;
// a piece that does not decode keeps its raw text, and '+' stays '+'.
PathAndQuery parsePath(std::string_view target);

// The surfaces named by the "surfaces" parameter; nothing means no filter.
std::optional<std::set<std::string>> surfaceFilter(const QueryParams& query);

// A turn without a surface always passes.
bool passesFilter(const conversation::Turn& turn, const std::optional<std::set<std::string>>& filter);

// The "turn" object of one turn.
nlohmann::json encode(const conversation::Turn& turn);

// "data: <one-line JSON>\n\n"; nothing when the object cannot be written
// (text that is not UTF-8).
std::optional<std::string> event(const nlohmann::json& object);

// The stream itself: head, open event, then one event per turn from the
// gateway's turn bus and a heartbeat comment while idle, until the bus ends
// the subscription or the client goes away.
void handle(const StreamRequest& request, std::shared_ptr<StreamWriter> writer, const Services& services);

// What `handle` would begin its answer with, for HEAD, without subscribing.
std::string head(const conversation::TurnEventBus* turnEventBus);

} // namespace syncstreamroute

} // namespace kiv::brain
