#pragma once

#include "KivBase/Error.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::mesh {

// An HTTP request for the gateway of the node it is sent to: the target as
// the caller gave it, path and query.
struct MeshGatewayRequest {
    static constexpr std::string_view requestKind = "gw-request";

    std::string kind { requestKind };
    std::string requestID;
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;
    std::string body;

    // Every key is written; headers an object of texts, the body Base64.
    std::string encode() const;
    static Expected<MeshGatewayRequest> decode(std::string_view payload);
    bool operator==(const MeshGatewayRequest&) const = default;
};

// A piece of the answer to one request; the last one has `eof` set. An
// absent status or header map leaves its key out, and a missing key or null
// reads as absent.
struct MeshGatewayResponseChunk {
    static constexpr std::string_view chunkKind = "gw-response-chunk";
    // Body bytes per chunk: Base64 of this much stays well under the
    // channel's payload limit.
    static constexpr std::size_t maxBodyBytes = 1024 * 1024;

    std::string kind { chunkKind };
    std::string requestID;
    std::optional<int> statusCode;
    std::optional<std::map<std::string, std::string>> headers;
    std::string bodyChunk;
    bool eof { false };

    std::string encode() const;
    static Expected<MeshGatewayResponseChunk> decode(std::string_view payload);
    // A whole answer as chunks of at most `maxBodyBytes` of body: status and
    // headers in the first, `eof` on the last, one chunk for an empty body.
    static std::vector<MeshGatewayResponseChunk> answer(
        const std::string& requestID, int statusCode, const std::map<std::string, std::string>& headers, std::string_view body);
    // One chunk with a JSON error body: {"error": message}.
    static MeshGatewayResponseChunk jsonError(const std::string& requestID, int statusCode, std::string_view message);
    bool operator==(const MeshGatewayResponseChunk&) const = default;
};

} // namespace kiv::mesh
