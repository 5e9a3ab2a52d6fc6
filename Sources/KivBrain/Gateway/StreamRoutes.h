#pragma once

#include "KivBrain/Gateway/GatewayAuth.h"
#include "KivBrain/Gateway/ConnectionLimits.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivBrain/Gateway/StreamWriter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::brain {

// The caller's end of a connection.
struct PeerEndpoint {
    // The standard text form, without the interface qualifier of a link-local
    // IPv6 address.
    std::string address {};
    std::uint16_t port { 0 };
};

// A request that a streaming route answers on the live connection, before
// anything else of the route table sees it.
struct StreamRequest {
    std::string method {};
    std::string target {}; // as received, query string included
    std::string headerText {};
    std::string clientAddress {};
    bool loopbackCaller { false };
    // Read by Content-Length, up to the gateway's body cap, for a route that
    // takes a body; empty otherwise.
    std::string body {};
    std::optional<PeerEndpoint> remoteEndpoint {};
    CallerTransport transport { CallerTransport::plain };
    // The address the caller reached, for a caller in 100.64.0.0/10 only.
    std::string localAddress {};
    RequestTrust trust {};
};

// Runs on the connection's strand once the route's check passed; writes the
// whole response, head included, through the writer and returns at once.
using StreamHandler = std::function<void(const StreamRequest&, std::shared_ptr<StreamWriter>, const ConnectionLimits&)>;

struct StreamRoute {
    RouteGuard guard { RouteGuard::bearer };
    StreamHandler handler;
    // The body is read, after the check, before the handler runs.
    bool readsBody { false };
    // For HEAD: the answer the handler would begin with (its head, and a body
    // the gateway leaves out), found without starting the stream. A route
    // without one is answered as if it were no stream.
    std::function<std::string(const StreamRequest&)> head {};
    // Descriptors one stream holds while it runs: its socket, and the
    // sockets its work opens on the caller's behalf. The budget counts them
    // from the stream's start.
    std::size_t holds { 1 };
};

} // namespace kiv::brain
