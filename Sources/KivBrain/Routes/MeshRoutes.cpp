#include "KivBrain/Routes/MeshRoutes.h"

#include "KivBase/NlohmannJson.h"
#include "KivBase/Time.h"
#include "KivMesh/Runtime/MeshRuntime.h"

#include <algorithm>

namespace kiv::brain::meshroutes {

namespace {

constexpr std::size_t nodeIDLength = 32;

ResponseBytes unavailable() { return jsonErrorResponse(503, "Service Unavailable", "the mesh is not available"); }

ResponseBytes badRequest(std::string_view message) { return jsonErrorResponse(400, "Bad Request", message); }

ResponseBytes jsonAnswer(const nlohmann::json& body)
{
    auto text = jsonSerialize(body);
    if (!text)
        return internalServerErrorResponse(strayFailureBody);
    return jsonResponse(*text);
}

std::string timeText(const mesh::MeshDate& date) { return time::iso8601(time::fromUnixSeconds(date.unixSeconds()), time::Precision::milliseconds); }

bool isNodeID(std::string_view text)
{
    return text.size() == nodeIDLength && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

nlohmann::json pingJSON(const mesh::PingLogEntry& entry)
{
    nlohmann::json row { { "id", entry.id }, { "peerNodeID", entry.peerNodeID },
        { "direction", entry.direction == mesh::PingLogEntry::Direction::sent ? "sent" : "received" }, { "body", entry.body },
        { "at", timeText(entry.at) } };
    if (entry.sequence)
        row["sequence"] = *entry.sequence;
    return row;
}

nlohmann::json statusJSON(const mesh::MeshRuntime& runtime)
{
    const auto overview = runtime.overview();
    return { { "status", overview.status.description() }, { "running", overview.status.kind == mesh::MeshRuntime::Status::Kind::running },
        { "nodeID", overview.myNodeID } };
}

} // namespace

ResponseBytes peers(const mesh::MeshRuntime* runtime)
{
    if (!runtime)
        return unavailable();
    auto rows = nlohmann::json::array();
    for (const auto& peer : runtime->peers()) {
        nlohmann::json row { { "id", peer.id }, { "label", peer.label }, { "isOnline", peer.isOnline } };
        if (peer.lastMessageAt)
            row["lastMessageAt"] = timeText(*peer.lastMessageAt);
        if (peer.endpointDescription)
            row["endpointDescription"] = *peer.endpointDescription;
        rows.push_back(std::move(row));
    }
    auto pending = nlohmann::json::array();
    for (const auto& request : runtime->pendingLinkRequests())
        pending.push_back({ { "requesterNodeID", request.requesterNodeID }, { "requesterLabel", request.requesterLabel },
            { "requestID", request.requestID }, { "receivedAt", timeText(request.receivedAt) } });
    auto discovered = nlohmann::json::array();
    for (const auto& peer : runtime->discovered())
        discovered.push_back({ { "id", peer.id }, { "serviceName", peer.serviceName }, { "endpointDescription", peer.endpointDescription } });
    return jsonAnswer({ { "peers", std::move(rows) }, { "pendingLinkRequests", std::move(pending) }, { "discovered", std::move(discovered) } });
}

ResponseBytes pings(const mesh::MeshRuntime* runtime)
{
    if (!runtime)
        return unavailable();
    auto entries = nlohmann::json::array();
    for (const auto& entry : runtime->pings())
        entries.push_back(pingJSON(entry));
    return jsonAnswer({ { "pings", std::move(entries) } });
}

ResponseBytes sendPing(const RouteRequest& request, mesh::MeshRuntime* runtime)
{
    if (!runtime)
        return unavailable();
    if (request.body.size() > maxPingRequestBytes)
        return jsonErrorResponse(413, "Payload Too Large", "the ping request exceeds 4096 bytes");
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object())
        return badRequest("the body must be a JSON object with \"node_id\" and \"body\"");
    auto nodeID = body.find("node_id");
    if (nodeID == body.end() || !nodeID->is_string() || !isNodeID(nodeID->get_ref<const std::string&>()))
        return badRequest("\"node_id\" must be the peer's node id: 32 hexadecimal digits");
    auto text = body.find("body");
    if (text == body.end() || !text->is_string())
        return badRequest("\"body\" must be a text");
    const bool sent = runtime->sendPing(nodeID->get<std::string>(), text->get<std::string>());
    auto latest = runtime->pings();
    nlohmann::json answer { { "sent", sent } };
    if (!latest.empty())
        answer["entry"] = pingJSON(latest.front());
    return jsonAnswer(answer);
}

ResponseBytes activity(const mesh::MeshRuntime* runtime)
{
    if (!runtime)
        return unavailable();
    auto events = nlohmann::json::array();
    for (const auto& event : runtime->activity()) {
        nlohmann::json row { { "id", event.id }, { "kind", mesh::MeshActivityLog::rawValue(event.kind) }, { "message", event.message },
            { "at", timeText(event.at) } };
        if (event.peerNodeID)
            row["peerNodeID"] = *event.peerNodeID;
        if (event.peerLabel)
            row["peerLabel"] = *event.peerLabel;
        events.push_back(std::move(row));
    }
    return jsonAnswer({ { "events", std::move(events) } });
}

ResponseBytes startOrStop(const mesh::MeshRuntime* runtime, const std::function<void()>& change)
{
    if (!runtime || !change)
        return unavailable();
    change();
    return jsonAnswer(statusJSON(*runtime));
}

} // namespace kiv::brain::meshroutes
