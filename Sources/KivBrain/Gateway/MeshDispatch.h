#pragma once

#include "KivBrain/Gateway/GatewayServices.h"

#include <map>
#include <string>
#include <string_view>

namespace kiv::brain {

// A request a peer sent over the mesh, as the mesh runtime delivers it.
struct MeshGatewayRequest {
    std::string method;
    std::string path; // the request target, query included
    std::map<std::string, std::string> headers;
    std::string body;
};

// One complete answer taken apart again.
struct RawHTTPResponse {
    int statusCode { 200 };
    std::map<std::string, std::string> headers; // names keep their letter case
    std::string body;

    bool operator==(const RawHTTPResponse&) const = default;
};

// Replays a peer's request through the route chain, the peer's node id
// standing in for a bearer token; never a loopback caller, never streamed.
RawHTTPResponse dispatchUnaryOverMesh(const MeshGatewayRequest& request, const std::string& meshAuthenticatedNodeID,
    const GatewayServices& services);

// Status, headers and body of response bytes; bytes that are not a response
// come back as status 200 with everything as the body.
RawHTTPResponse parseRawHTTPResponse(std::string_view data);

} // namespace kiv::brain
