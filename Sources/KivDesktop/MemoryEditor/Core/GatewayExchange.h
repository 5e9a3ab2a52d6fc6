#pragma once

#include "KivBase/Error.h"
#include "KivBase/Json.h"
#include "KivHttp/HttpClient.h"
#include "KivInAppGateway/InAppGateway.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace kiv::memoryeditor {

using desktop::InAppGateway;

// Every exchange is bounded, so a stuck or flooding brain cannot hold a view.
inline constexpr std::chrono::seconds kReplyTimeout { 10 };
inline constexpr std::size_t kMaxReplyBytes = 8 * 1024 * 1024;

struct GatewayReply {
    int status { 0 };
    // The parsed body; null when the body is empty.
    json::Value body;

    bool succeeded() const { return status >= 200 && status < 300; }
    // The gateway's own "error" text, or one naming the status.
    std::string refusal() const;
};

// One request; a transport failure or a body that is not JSON is an error,
// any status is a reply. `body` is sent as JSON when not null. Blocking:
// call off the main thread.
Expected<GatewayReply> exchange(const http::HttpClient& client, const InAppGateway& gateway, std::string method, const std::string& path,
    const json::Value& body = nullptr);

// The reply's body when it succeeded, else its refusal as an error.
Expected<json::Value> succeededBody(Expected<GatewayReply> reply);

} // namespace kiv::memoryeditor
