#pragma once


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

// The header block of a peer's request, request line included, as a
// connection would have read it.
std::string headerBlockText(const MeshGatewayRequest& request);

// Status, headers and body of response bytes; bytes that are not a response
// come back as status 200 with everything as the body.
RawHTTPResponse parseRawHTTPResponse(std::string_view data);

// The gateway's answer to a mesh peer's call, relayed as any caller's answer
// goes out: with the fields every answer carries.
RawHTTPResponse meshAnswer(std::string response);

} // namespace kiv::brain
