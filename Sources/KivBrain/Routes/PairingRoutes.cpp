/*
 * Answers the owner's pairing requests by calling the pairing manager, the pairing host or the
 * consent list, and shaping the results as JSON. Each handler first checks the pointers it cannot
 * work without and answers 503 if one is null. Device and code handlers call the manager directly,
 * while consent handlers reach their list only through the main queue and wait for the result. The
 * handlers keep no state of their own.
 */
#include "KivBrain/Routes/PairingRoutes.h"

#include "KivBase/HttpReasons.h"
#include "KivBase/MainQueue.h"
#include "KivBase/Time.h"
#include "KivBrain/BrainConfig.h"
#include "KivBrain/Pairing/PendingPairConsent.h"
#include "KivPairing/PairingHost.h"
#include "KivPairing/PairingManager.h"

#include <fmt/format.h>

#include <charconv>

namespace kiv::brain::pairingroutes {

namespace {

ResponseBytes unavailable() { return jsonErrorResponse(503, "pairing is not available"); }

ResponseBytes jsonAnswer(const nlohmann::json& body)
{
    auto text = jsonSerialize(body);
    if (!text)
        return internalServerErrorResponse(strayFailureBody);
    return jsonResponse(*text);
}

// The port starts at the brain's own, so a host without a usable port still gives a complete
// address.
struct HostAndPort {
    std::string host;
    std::uint16_t port { BrainConfig::port };
};

// "host", "host:port" or "[v6]:port" as a Host header carries it.
HostAndPort splitHost(std::string_view value)
{
    // "mac.local:9000" gives "mac.local" and 9000. "[::1]:9000" keeps its brackets: the close is
    // at index 4, so the host is "[::1]" and the port text starts at index 6.
    HostAndPort result;
    std::string_view host = value;
    std::string_view port;
    if (value.starts_with('[')) {
        auto close = value.find(']');
        host = value.substr(0, close == std::string_view::npos ? value.size() : close + 1);
        if (close != std::string_view::npos && close + 1 < value.size() && value[close + 1] == ':')
            port = value.substr(close + 2);
    } else if (auto colon = value.rfind(':'); colon != std::string_view::npos) {
        host = value.substr(0, colon);
        port = value.substr(colon + 1);
    }
    result.host = std::string(host);
    std::uint16_t parsed = 0;
    // Zero, or a number too large for 16 bits such as 70000, leaves the default port in place.
    if (!port.empty() && std::from_chars(port.data(), port.data() + port.size(), parsed).ec == std::errc() && parsed != 0)
        result.port = parsed;
    return result;
}

} // namespace

ResponseBytes listDevices(pairing::PairingManager* manager)
{
    if (!manager)
        return unavailable();
    auto devices = nlohmann::json::array();
    for (const auto& device : manager->listDevices()) {
        // An unknown lastSeen or meshNodeID is sent as null, so the keys are present for every
        // device.
        nlohmann::json entry { { "id", device.id }, { "name", device.name }, { "pairedAt", pairing::pairingDateText(device.pairedAt) },
            { "lastSeen", device.lastSeen ? nlohmann::json(pairing::pairingDateText(*device.lastSeen)) : nlohmann::json(nullptr) },
            { "meshNodeID", device.meshNodeID ? nlohmann::json(*device.meshNodeID) : nlohmann::json(nullptr) } };
        devices.push_back(std::move(entry));
    }
    return jsonAnswer({ { "devices", devices } });
}

ResponseBytes generateCode(const RouteRequest& request, pairing::PairingHost* host, pairing::PairingManager* manager)
{
    if (!manager)
        return unavailable();
    auto body = objectBody(request.body);
    // The called Host is the starting point, and the body may replace host and port separately.
    // With Host "mac.local:9000" and body {"port": 8080}, the target is mac.local and 8080.
    auto target = splitHost(request.trust.host.value_or("127.0.0.1"));
    // This host is the JSON field and hides the parameter of the same name only inside the if
    // statement; below it, host is the PairingHost again.
    if (auto host = body.find("host"); host != body.end() && host->is_string() && !host->get_ref<const std::string&>().empty())
        target.host = host->get<std::string>();
    // The range is checked before narrowing, as 65536 would otherwise become 0. A negative,
    // fractional or quoted port is ignored without an error.
    if (auto port = body.find("port"); port != body.end() && port->is_number_unsigned() && port->get<std::uint64_t>() > 0
        && port->get<std::uint64_t>() <= 65535)
        target.port = static_cast<std::uint16_t>(port->get<std::uint64_t>());
    // Generating comes before codeState, so that the state read describes the new code. The state
    // comes from the manager on both paths, which is why the manager is required even with a host.
    const auto qr = host ? host->generateCode(target.host, target.port) : manager->generateCode(target.host, target.port, std::nullopt);
    const auto state = manager->codeState();
    return jsonAnswer({ { "code", state.code }, { "qr", qr },
        { "expires_at", state.expiresAt ? nlohmann::json(pairing::pairingDateText(*state.expiresAt)) : nlohmann::json(nullptr) } });
}

ResponseBytes expireCode(pairing::PairingManager* manager)
{
    if (!manager)
        return unavailable();
    manager->expireCode();
    return jsonResponse(okBody);
}

ResponseBytes removeDevice(std::string_view deviceId, pairing::PairingManager* manager)
{
    if (!manager)
        return unavailable();
    // An empty id is refused before the manager is asked; an unpair that returns false gives the
    // same 404.
    if (deviceId.empty() || !manager->unpair(std::string(deviceId)))
        return jsonErrorResponse(404, fmt::format("no paired device {}", deviceId));
    return jsonResponse(okBody);
}

ResponseBytes listConsents(MainQueue* mainQueue, PendingPairConsent* consents)
{
    if (!mainQueue || !consents)
        return unavailable();
    // The lambda returns the list by value, so the loop below works on a copy, off the main queue,
    // while the live list may change.
    auto prompts = mainQueue->runAndWait([consents] { return consents->pending(); });
    auto listed = nlohmann::json::array();
    for (const auto& prompt : prompts)
        listed.push_back({ { "id", prompt.id.text() }, { "displayName", prompt.displayName }, { "appleIDLabel", prompt.appleIDLabel },
            { "appleSubSuffix", prompt.appleSubSuffix }, { "clientIP", prompt.clientIP }, { "arrivedAt", time::iso8601(prompt.arrivedAt) } });
    return jsonAnswer({ { "consents", listed } });
}

ResponseBytes decideConsent(std::string_view id, std::string_view body, MainQueue* mainQueue, PendingPairConsent* consents)
{
    if (!mainQueue || !consents)
        return unavailable();
    auto object = objectBody(body);
    auto decisionField = object.find("decision");
    const bool named = decisionField != object.end() && decisionField->is_string();
    // A missing or non-string decision becomes empty text and fails the same comparison as a wrong
    // word. The body is judged before the id, so a bad body gets 400 even for an unknown prompt.
    const auto decision = named ? decisionField->get<std::string>() : std::string();
    if (decision != "allow" && decision != "deny")
        return jsonErrorResponse(400, R"(the body needs "decision": "allow" or "deny")");
    auto uuid = Uuid::parse(id);
    // Looking up and deciding happen in one main queue run, so no other work on that queue can
    // close the prompt in between. Capturing locals by reference relies on runAndWait blocking
    // until the lambda ends. An id that does not parse never reaches the queue.
    const bool decided = uuid && mainQueue->runAndWait([consents, &uuid, &decision] {
        const auto& open = consents->pending();
        if (std::none_of(open.begin(), open.end(), [&uuid](const PendingPairRequest& prompt) { return prompt.id == *uuid; }))
            return false;
        consents->decide(*uuid, decision == "allow" ? PendingPairDecision::allow : PendingPairDecision::deny);
        return true;
    });
    if (!decided)
        return jsonErrorResponse(404, fmt::format("no open pair request {}", id));
    // A 204 carries no body, so the answer is just the header block, closed by the empty line.
    return base::httpStatusLine(204) + "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

} // namespace kiv::brain::pairingroutes
