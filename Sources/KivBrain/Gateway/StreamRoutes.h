#pragma once

#include "KivBrain/Gateway/GatewayAuth.h"
#include "KivBrain/Gateway/GatewayServer.h"
#include "KivBrain/Gateway/GatewayServices.h"
#include "KivBrain/Gateway/StreamWriter.h"

#include <boost/asio/ip/tcp.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::brain {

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
    std::optional<boost::asio::ip::tcp::endpoint> remoteEndpoint {};
};

// What a streaming route may use besides the request: the gateway's
// services and its connection limits, both alive as long as the gateway.
struct StreamContext {
    const GatewayServices& services;
    const ConnectionLimits& limits;
};

// Runs on the connection's strand once the route's check passed; writes the
// whole response, head included, through the writer and returns at once.
using StreamHandler = std::function<void(const StreamRequest&, std::shared_ptr<StreamWriter>, const StreamContext&)>;

struct StreamRoute {
    RouteGuard guard { RouteGuard::bearer };
    StreamHandler handler;
    // The body is read, after the check, before the handler runs.
    bool readsBody { false };
};

// The streaming route for this request line, if one serves it; the caller
// makes the route's check before handing over the connection.
std::optional<StreamRoute> matchStreamRoute(std::string_view method, std::string_view target);

} // namespace kiv::brain
