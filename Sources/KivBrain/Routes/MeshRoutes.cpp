/*
 * Answers the mesh requests by checking what was sent and passing it to the mesh runtime, which
 * holds all the state. Each public function first answers 503 when there is no runtime; those that
 * read a body then limit its size before parsing it. Small helpers parse bodies and optional
 * fields and build the JSON rows, so refusals and shapes agree between routes. Where a ping or a
 * link call fails in the runtime, the answer is still ordinary JSON with a false flag and a
 * reason, not an error status.
 */
#include "KivBrain/Routes/MeshRoutes.h"

#include "KivBase/Base64.h"
#include "KivBase/NlohmannJson.h"
#include "KivBase/Time.h"
#include "KivBrain/Mesh/MeshInviteAcceptCoordinator.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivMesh/Transport/MeshAuthenticatedChannel.h"
#include "KivMesh/Trust/InviteCodec.h"
#include "KivText/Text.h"

#include <cmath>

#include <algorithm>

#include <fmt/format.h>

namespace kiv::brain::meshroutes {

namespace {

constexpr std::size_t nodeIDLength = 32;

ResponseBytes unavailable() { return jsonErrorResponse(503, "the mesh is not available"); }

ResponseBytes badRequest(std::string_view message) { return jsonErrorResponse(400, message); }

// Every successful answer passes through here. A body that cannot be serialised becomes a 500 with
// a fixed text, so no partial JSON is sent.
ResponseBytes jsonAnswer(const nlohmann::json& body)
{
    auto text = jsonSerialize(body);
    if (!text)
        return internalServerErrorResponse(strayFailureBody);
    return jsonResponse(*text);
}

// Peers' dates are bounded when their messages are read, so none falls back.
std::string timeText(const mesh::MeshDate& date)
{
    return time::iso8601(time::fromUnixSeconds(date.unixSeconds(), "date").value_or(time::TimePoint {}), time::Precision::milliseconds);
}

// Exactly 32 hexadecimal digits in either case. Because capitals pass, a caller that compares the
// id with a held one lowers it first, as trustPeer and linkAction do.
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
    // An absent value leaves the key out of the row and is not sent as null; the optional fields
    // in peers and activity are handled the same way.
    if (entry.sequence)
        row["sequence"] = *entry.sequence;
    return row;
}

nlohmann::json statusJSON(const mesh::MeshRuntime& runtime)
{
    // Read once, so that the description, the running flag and the node id come from the same
    // moment.
    const auto overview = runtime.overview();
    return { { "status", overview.status.description() }, { "running", overview.status.kind == mesh::MeshRuntime::Status::Kind::running },
        { "nodeID", overview.myNodeID } };
}

// Does not limit the size; the callers do that before they come here. An empty body gives an empty
// object, so calls whose fields are all optional can be sent without one.
std::optional<nlohmann::json> objectBody(const RouteRequest& request)
{
    if (request.body.empty())
        return nlohmann::json::object();
    // The last argument turns exceptions off: broken JSON gives a discarded value, which is no
    // object, so the one test below refuses broken text, arrays and bare numbers alike.
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object())
        return std::nullopt;
    return body;
}

// The figure is written out in the text, so it has to be kept in step with maxTrustRequestBytes.
ResponseBytes tooLarge() { return jsonErrorResponse(413, "the request body exceeds 16384 bytes"); }

// The JSON object a trust call sends (an empty body counts as an empty
// one), or the answer refusing it: too large, or no object, as `shape` says.
std::expected<nlohmann::json, ResponseBytes> trustBody(const RouteRequest& request, std::string_view shape)
{
    // Measured before parsing, so an oversized body is never parsed; one of exactly the limit
    // still passes.
    if (request.body.size() > maxTrustRequestBytes)
        return std::unexpected(tooLarge());
    auto body = objectBody(request);
    if (!body)
        return std::unexpected(badRequest(shape));
    return std::move(*body);
}

// The optional text field; a present field of another type is refused.
std::expected<std::optional<std::string>, std::string> optionalText(const nlohmann::json& body, const char* key)
{
    // There are three outcomes: an error for a wrong type, an empty optional for a missing or null
    // field, and the text. Callers that need the field therefore test twice, first the result and
    // then the optional inside it.
    auto field = body.find(key);
    if (field == body.end() || field->is_null())
        return std::nullopt;
    if (!field->is_string())
        return std::unexpected(fmt::format("\"{}\" must be a text", key));
    return field->get<std::string>();
}

// Trusts a node in one of two ways. One that was discovered nearby and has no open channel goes
// through trustDiscoveredPeer, which tells whether it connected; any other is only trusted, and
// "connected" says whether a channel is open.
ResponseBytes trustPeer(const std::string& nodeID, const nlohmann::json& body, mesh::MeshRuntime& runtime)
{
    auto label = optionalText(body, "label");
    if (!label)
        return badRequest(label.error());
    const auto name = label->value_or("Mesh node");
    const auto id = text::asciiLowercased(nodeID);
    const auto discovered = runtime.discovered();
    // A discovered peer is recognised by its service name, which is compared with the node id in
    // lower case on both sides.
    const bool seen = std::any_of(discovered.begin(), discovered.end(), [&](const auto& peer) { return text::asciiLowercased(peer.serviceName) == id; });
    auto held = runtime.channelPool().current(id);
    bool connected = false;
    // A closed channel still in the pool counts as none, so a seen peer whose channel has closed
    // takes this branch too.
    if (seen && !(held && !held->isClosed())) {
        connected = runtime.trustDiscoveredPeer(id, name);
    } else {
        runtime.trust(id, name);
        // Looked up again after the trust and not taken from `held`, so the answer tells how the
        // channel stands now.
        auto channel = runtime.channelPool().current(id);
        connected = channel && !channel->isClosed();
    }
    return jsonAnswer({ { "node_id", id }, { "trusted", true }, { "connected", connected } });
}

ResponseBytes relabelPeer(const std::string& nodeID, const nlohmann::json& body, mesh::MeshRuntime& runtime)
{
    auto label = optionalText(body, "label");
    if (!label)
        return badRequest(label.error());
    // The helper treats the label as optional, but a relabel without one has nothing to do, so a
    // missing or null label is refused here.
    if (!*label)
        return badRequest("\"label\" must be a text");
    const auto id = text::asciiLowercased(nodeID);
    // Only a known peer can be relabelled; this also ensures there is an entry to read the label
    // back from below.
    if (!runtime.knownPeers().contains(id))
        return jsonErrorResponse(404, "the node is not trusted");
    runtime.relabel(id, **label);
    // The label comes from the runtime and not from the request, so the caller sees what is held.
    return jsonAnswer({ { "node_id", id }, { "label", runtime.knownPeers().get(id)->label } });
}

// A request for a peer after its checks: peerRequestOf fills it from the JSON, and requestPeer
// sends it on.
struct PeerRequest {
    std::string method;
    std::string path;
    // The decoded bytes, not the Base64 text that came in.
    std::string body;
    double timeout { defaultPeerRequestTimeout };
};

// Stops at the first bad field and returns a text that requestPeer sends as a 400. Missing fields
// become empty values, and the rules for each field then accept or refuse those.
std::expected<PeerRequest, std::string> peerRequestOf(const nlohmann::json& body)
{
    PeerRequest request;
    auto method = optionalText(body, "method");
    if (!method)
        return std::unexpected(method.error());
    request.method = method->value_or("");
    // Only the letters A to Z pass, so "get" and "M-SEARCH" are refused. A missing method is an
    // empty text here and fails the same test.
    const bool token = !request.method.empty() && request.method.size() <= maxPeerRequestMethodBytes
        && std::all_of(request.method.begin(), request.method.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    if (!token)
        return std::unexpected(std::string("\"method\" must be an HTTP method in capitals, such as GET"));
    auto path = optionalText(body, "path");
    if (!path)
        return std::unexpected(path.error());
    request.path = path->value_or("");
    // A missing path is an empty text and fails as well, since it does not begin with a slash.
    if (!request.path.starts_with('/') || request.path.size() > maxPeerRequestPathBytes)
        return std::unexpected(fmt::format("\"path\" must begin with \"/\" and hold at most {} bytes", maxPeerRequestPathBytes));
    auto encoded = optionalText(body, "body_base64");
    if (!encoded)
        return std::unexpected(encoded.error());
    // Without this field the request goes out with an empty body.
    if (*encoded) {
        auto decoded = base::base64Decode(**encoded);
        if (!decoded)
            return std::unexpected(std::string("\"body_base64\" is not Base64"));
        request.body = std::move(*decoded);
    }
    // Applies to the decoded bytes. Base64 turns every 3 bytes into 4 characters, so a body of
    // 3,000 bytes arrives as 4,000, and requestPeer limits the surrounding JSON by a figure of its
    // own.
    if (request.body.size() > maxPeerRequestBodyBytes)
        return std::unexpected(fmt::format("the request's body must hold at most {} bytes", maxPeerRequestBodyBytes));
    if (auto timeout = body.find("timeout"); timeout != body.end() && !timeout->is_null()) {
        // The type test has to come first, because reading a text as a double would throw. Both
        // bounds are allowed values, and a null timeout keeps the default.
        if (!timeout->is_number() || timeout->get<double>() < minPeerRequestTimeout || timeout->get<double>() > maxPeerRequestTimeout)
            return std::unexpected(
                fmt::format("\"timeout\" must be a number of seconds from {} to {}", minPeerRequestTimeout, maxPeerRequestTimeout));
        request.timeout = timeout->get<double>();
    }
    return request;
}

// Sends one HTTP request to a peer over the mesh and returns the peer's answer wrapped in JSON.
ResponseBytes requestPeer(const std::string& nodeID, const RouteRequest& route, mesh::MeshRuntime& runtime)
{
    if (route.body.size() > maxPeerRequestBytes)
        return jsonErrorResponse(413, fmt::format("the request body exceeds {} bytes", maxPeerRequestBytes));
    auto body = objectBody(route);
    if (!body)
        return badRequest("the body must be a JSON object");
    auto request = peerRequestOf(*body);
    if (!request)
        return badRequest(request.error());
    auto answer = runtime.requestOverMesh(nodeID, request->method, request->path, {}, request->body, std::chrono::duration<double>(request->timeout));
    // Every failure of the call gives the same 504, whatever its cause.
    if (!answer)
        return jsonErrorResponse(504, "no answer from peer");
    // The peer's own status travels inside the JSON: a 404 from the peer is a successful answer
    // here with "status": 404. The body is sent as Base64 because it may hold bytes that are no
    // valid JSON text.
    return jsonAnswer({ { "status", answer->statusCode }, { "headers", answer->headers }, { "body_base64", base::base64Encode(answer->body) } });
}

// Used by both peers and linkRequests, so a pending request looks the same in either answer.
nlohmann::json pendingJSON(const mesh::MeshRuntime& runtime)
{
    auto pending = nlohmann::json::array();
    for (const auto& request : runtime.pendingLinkRequests())
        pending.push_back({ { "requesterNodeID", request.requesterNodeID }, { "requesterLabel", request.requesterLabel },
            { "requestID", request.requestID }, { "receivedAt", timeText(request.receivedAt) } });
    return pending;
}

bool hasPendingRequest(const mesh::MeshRuntime& runtime, const std::string& nodeID)
{
    // Kept in a local so that begin and end below belong to the same list. The ids are compared
    // byte for byte, which is why linkAction lowers the id before it asks.
    const auto pending = runtime.pendingLinkRequests();
    return std::any_of(pending.begin(), pending.end(), [&](const auto& request) { return request.requesterNodeID == nodeID; });
}

std::string epochText(double seconds)
{
    // Rounded down to the whole second, so the time shown is never later than the real expiry:
    // 1000.9 is shown as second 1000.
    return time::iso8601(time::fromUnixSeconds(std::floor(seconds), "expires_at").value_or(time::TimePoint {}), time::Precision::seconds);
}

} // namespace

// The three lists are read from the runtime one after another, not in one step, so a peer that
// changes in between can show differently in each.
ResponseBytes peers(const mesh::MeshRuntime* runtime)
{
    if (!runtime)
        return unavailable();
    auto rows = nlohmann::json::array();
    for (const auto& peer : runtime->peers()) {
        nlohmann::json row { { "id", peer.id }, { "label", peer.label }, { "isOnline", peer.isOnline }, { "trusted", peer.trusted },
            { "same_owner", peer.sameOwner } };
        if (peer.lastMessageAt)
            row["lastMessageAt"] = timeText(*peer.lastMessageAt);
        if (peer.endpointDescription)
            row["endpointDescription"] = *peer.endpointDescription;
        rows.push_back(std::move(row));
    }
    auto pending = pendingJSON(*runtime);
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
        return jsonErrorResponse(413, "the ping request exceeds 4096 bytes");
    // Parsed here and not by objectBody, which would take an empty body as an empty object. Here
    // an empty body is refused with a message that names the fields.
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object())
        return badRequest("the body must be a JSON object with \"node_id\" and \"body\"");
    auto nodeID = body.find("node_id");
    // The order matters: the field must be found, then known to be a text, before get_ref reads
    // it, as that throws on another type.
    if (nodeID == body.end() || !nodeID->is_string() || !isNodeID(nodeID->get_ref<const std::string&>()))
        return badRequest("\"node_id\" must be the peer's node id: 32 hexadecimal digits");
    auto text = body.find("body");
    if (text == body.end() || !text->is_string())
        return badRequest("\"body\" must be a text");
    const auto sent = runtime->sendPing(nodeID->get<std::string>(), text->get<std::string>());
    // Read after the send, so the log can already hold this ping. "entry" is whatever row stands
    // at the front by then, and it is left out when the log is empty.
    auto latest = runtime->pings();
    nlohmann::json answer { { "sent", sent.has_value() } };
    if (!sent)
        answer["reason"] = sent.error().message;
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
        // The kind is sent as the activity log's own raw value, so the names are defined there and
        // not here.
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

// Serves starting and stopping alike: the caller passes the step in as `change`. An empty function
// is refused beforehand, since calling it would throw, and the status is read afterwards to show
// the state the change led to.
ResponseBytes startOrStop(const mesh::MeshRuntime* runtime, const std::function<void()>& change)
{
    if (!runtime || !change)
        return unavailable();
    change();
    return jsonAnswer(statusJSON(*runtime));
}

ResponseBytes peerAction(const RouteRequest& request, mesh::MeshRuntime* runtime)
{
    if (!runtime)
        return unavailable();
    // Expects a path that begins with peersPrefix; this is not tested here, and substr throws on a
    // path shorter than the prefix.
    auto rest = std::string_view(request.path).substr(peersPrefix.size());
    const auto slash = rest.find('/');
    const auto nodeID = std::string(rest.substr(0, slash));
    // What follows the prefix is cut at its first slash: "<id>/trust" gives the id and "trust",
    // while "<id>" alone gives an empty action, the form DELETE uses. Further slashes stay in the
    // action, so "trust/x" matches none.
    const auto action = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // Tested before the trust limit below, because this action carries a whole request and has a
    // size limit of its own in requestPeer. With a malformed id it falls through to the common
    // refusals.
    if (request.method == "POST" && action == "request" && isNodeID(nodeID))
        return requestPeer(nodeID, request, *runtime);
    if (request.body.size() > maxTrustRequestBytes)
        return tooLarge();
    if (!isNodeID(nodeID))
        return badRequest("the path must name the peer's node id: 32 hexadecimal digits");
    // Parsed for every action left, DELETE too: a DELETE may come without a body, but not with a
    // broken one.
    auto body = objectBody(request);
    if (!body)
        return badRequest("the body must be a JSON object");
    if (request.method == "POST" && action == "trust")
        return trustPeer(nodeID, *body, *runtime);
    if (request.method == "PUT" && action == "label")
        return relabelPeer(nodeID, *body, *runtime);
    if (request.method == "DELETE" && action.empty()) {
        // Nothing is returned, so the answer is the same for a node that was not trusted before.
        runtime->untrust(nodeID);
        return jsonAnswer({ { "node_id", text::asciiLowercased(nodeID) }, { "trusted", false } });
    }
    // A known action sent with the wrong method ends here as well.
    return jsonErrorResponse(404, "no such mesh peer action");
}

// Makes an invite that another node can accept through acceptInvite, and returns it as text with
// its expiry.
ResponseBytes mintInvite(const RouteRequest& request, mesh::MeshRuntime* runtime)
{
    if (!runtime)
        return unavailable();
    auto body = trustBody(request, "the body must be a JSON object with \"label\" and \"expires_in\"");
    if (!body)
        return body.error();
    auto label = optionalText(*body, "label");
    if (!label)
        return badRequest(label.error());
    double lifetime = mesh::InviteCodec::defaultExpiresInSeconds;
    if (auto field = body->find("expires_in"); field != body->end() && !field->is_null()) {
        if (!field->is_number())
            return badRequest("\"expires_in\" must be a number of seconds");
        lifetime = field->get<double>();
    }
    // Written as a negated range, so a value that compares false with everything is refused too.
    // The bounds stand as figures in the message and have to be kept in step with the two
    // constants.
    if (!(lifetime >= minInviteLifetime && lifetime <= maxInviteLifetime))
        return badRequest("\"expires_in\" must be between 60 and 604800 seconds");
    // Only a missing or null label falls back to the owner's; an empty text is used as it is.
    auto invite = runtime->mintInvite(label->value_or(runtime->ownerLabel()), runtime->ownRelayURLs(), lifetime);
    if (!invite)
        return jsonErrorResponse(503, "the mesh node has no identity yet: start the mesh first");
    return jsonAnswer({ { "invite", mesh::InviteCodec::encode(*invite) }, { "expires_at", epochText(invite->payload.expiresAtEpoch) } });
}

// Takes an invite through fixed steps: decode the text, verify it against the used invites and the
// clock, refuse this node's own, then hand its contents to the coordinator. Each step relies on
// the one before, and only the verified payload is used from there on.
ResponseBytes acceptInvite(const RouteRequest& request, mesh::MeshRuntime* runtime, MeshInviteAcceptCoordinator* invites)
{
    if (!runtime || !invites)
        return unavailable();
    auto body = trustBody(request, "the body must be a JSON object with \"invite\"");
    if (!body)
        return body.error();
    auto text = optionalText(*body, "invite");
    if (!text)
        return badRequest(text.error());
    if (!*text)
        return badRequest("\"invite\" must be the invite's text");
    auto code = mesh::InviteCodec::decode(**text);
    if (!code)
        return badRequest(mesh::InviteCodec::message(code.error()));
    auto payload = mesh::InviteCodec::verify(*code, runtime->consumedInvites(), mesh::InviteCodec::nowEpochSeconds());
    // A used invite gets a 409 so that the caller can tell it from a bad one; the other verify
    // errors are all 400.
    if (!payload && payload.error() == mesh::InviteCodeError::alreadyConsumed)
        return jsonErrorResponse(409, "invite already used");
    if (!payload && payload.error() == mesh::InviteCodeError::expired)
        return badRequest("invite expired");
    if (!payload)
        return badRequest(mesh::InviteCodec::message(payload.error()));
    // Without this a node could accept the invite it minted and end up trusting itself.
    if (payload->nodeID == runtime->myNodeID())
        return badRequest("this is this node's own invite");
    // Fetched once, so the function that is tested is also the one called. It comes after the
    // invite's checks, so a bad invite gets its own message even when no accept function is set.
    auto accept = invites->accept.get();
    if (!accept)
        return unavailable();
    // The expiry is a count of seconds with a fraction, so it is converted to the clock's own
    // duration first; anything finer than one tick is cut off.
    MeshInviteAcceptCoordinator::AcceptInput input { payload->nodeID, payload->displayLabel(), payload->keyAgreementPublicKeyHex,
        payload->relayEndpoints, std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                     std::chrono::duration<double>(payload->expiresAtEpoch))),
        payload->invitationID };
    const auto outcome = accept(input);
    // The three flags are reported separately, as the trust, the metadata and the relay can turn
    // out differently.
    return jsonAnswer({ { "node_id", payload->nodeID }, { "label", input.label }, { "trusted", outcome.trusted },
        { "metadata_applied", outcome.metadataAppliedToPairedDevice }, { "relay_registered", outcome.relayPumpRegistered } });
}

ResponseBytes requestLink(const RouteRequest& request, mesh::MeshRuntime* runtime)
{
    if (!runtime)
        return unavailable();
    auto body = trustBody(request, "the body must be a JSON object with \"node_id\"");
    if (!body)
        return body.error();
    auto nodeID = optionalText(*body, "node_id");
    // The order of the tests matters: the result, then the optional inside it, then the text. A
    // wrong type, a missing field and a malformed id all get this one message.
    if (!nodeID || !*nodeID || !isNodeID(**nodeID))
        return badRequest("\"node_id\" must be the peer's node id: 32 hexadecimal digits");
    const auto id = text::asciiLowercased(**nodeID);
    auto sent = runtime->requestLink(id);
    nlohmann::json answer { { "node_id", id }, { "sent", sent.has_value() } };
    if (!sent)
        answer["reason"] = sent.error().message;
    return jsonAnswer(answer);
}

ResponseBytes linkRequests(const mesh::MeshRuntime* runtime)
{
    if (!runtime)
        return unavailable();
    return jsonAnswer({ { "pending", pendingJSON(*runtime) } });
}

// Accepts or rejects a waiting link request named in the path. The method is not looked at here;
// the word after the id alone decides.
ResponseBytes linkAction(const RouteRequest& request, mesh::MeshRuntime* runtime)
{
    if (!runtime)
        return unavailable();
    if (request.body.size() > maxTrustRequestBytes)
        return tooLarge();
    // The same cut as in peerAction, and it likewise needs a path that begins with its prefix.
    auto rest = std::string_view(request.path).substr(linksPrefix.size());
    const auto slash = rest.find('/');
    const auto action = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    const auto nodeID = std::string(rest.substr(0, slash));
    if (!isNodeID(nodeID))
        return badRequest("the path must name the requesting node's id: 32 hexadecimal digits");
    if (action != "accept" && action != "reject")
        return jsonErrorResponse(404, "no such link action");
    auto body = objectBody(request);
    if (!body)
        return badRequest("the body must be a JSON object");
    // Checked for both actions, so a reason of the wrong type is refused on an accept too, though
    // only the reject passes it on.
    auto reason = optionalText(*body, "reason");
    if (!reason)
        return badRequest(reason.error());
    const auto id = text::asciiLowercased(nodeID);
    // Gives an unknown or already answered request a clear 404. It can still vanish before the
    // call below; an accept then reports whatever error the runtime returns.
    if (!hasPendingRequest(*runtime, id))
        return jsonErrorResponse(404, "no link request from that node awaits an answer");
    if (action == "accept") {
        auto accepted = runtime->acceptLinkRequest(id);
        nlohmann::json answer { { "node_id", id }, { "accepted", accepted.has_value() } };
        if (!accepted)
            answer["reason"] = accepted.error().message;
        return jsonAnswer(answer);
    }
    // "rejected" is the runtime's own result. A missing reason is passed on as absent, not as an
    // empty text.
    return jsonAnswer({ { "node_id", id }, { "rejected", runtime->rejectLinkRequest(id, *reason) } });
}

} // namespace kiv::brain::meshroutes
