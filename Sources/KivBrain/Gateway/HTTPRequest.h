#pragma once

#include "KivBase/Error.h"
#include "KivConfig/AccessLevel.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::brain {

// Parsing of the gateway's small HTTP/1.1 subset. Nothing here percent-decodes.

inline constexpr std::size_t maxHeaderBlockBytes = 16384;
inline constexpr std::size_t maxBodyBytes = 33554432; // 32 MiB
// The blank line that ends the header block.
inline constexpr std::string_view headerBlockTerminator = "\r\n\r\n";

using QueryParams = std::map<std::string, std::string>;

// What the connection step learns from the header block.
struct RequestHead {
    std::string headerText; // everything before the blank line, request line included
    std::string method;     // empty when the request line has fewer than two words
    std::string rawTarget;  // query string included
    std::string path;       // rawTarget up to the first '?'
    QueryParams queryParams;
};

// The request record handed to the memory route handlers.
struct HTTPRequest {
    std::string method;
    std::string path;
    QueryParams queryParams;
    std::string body;
};

// Where the blank line ending the header block starts, if it has arrived.
std::optional<std::size_t> findHeaderBlockEnd(std::string_view buffer);

// Takes the header block bytes (without the blank line). Fails when they are
// not valid UTF-8; the caller then answers the fixed not-found text.
Expected<RequestHead> parseRequestHead(std::string_view headerBytes);

// Lower-case name -> trimmed value of every header line; the last of equal
// names wins. The request line is skipped.
std::map<std::string, std::string> parseHeaders(std::string_view headerText);

// The first line whose (untrimmed) name matches `name` in any letter case.
std::optional<std::string> parseHeaderValue(std::string_view name, std::string_view headerText);

// Decimal Content-Length with an optional sign; 0 when missing or malformed.
long long parseContentLength(std::string_view headerText);

struct PathAndQuery {
    std::string path;
    QueryParams queryParams;
};
PathAndQuery splitPathAndQuery(std::string_view target);

// The first value of `param` in the query of `target`; the first occurrence wins.
std::optional<std::string> extractQueryParam(std::string_view target, std::string_view param);

// A fully read request as the gateway hands it on.
struct RouteRequest {
    std::string method;
    std::string target; // as received, query string included
    std::string path;   // target up to its first '?'
    QueryParams query;
    std::string body;
    std::string headerText;
    std::optional<std::string> meshAuthenticatedNodeID; // only for requests carried over the mesh
    bool loopbackCaller { false };
    // Resolved once, before the first row that hands a level to its handler.
    std::optional<config::AccessLevel> accessLevel;
};

// Builds a RouteRequest from the parts the connection or the mesh hands in.
RouteRequest makeRouteRequest(std::string method, std::string target, std::string body, std::string headerText,
    std::optional<std::string> meshAuthenticatedNodeID, bool loopbackCaller);

// A body read loosely, for routes that take every member as optional: one
// that is not a JSON object reads as an object without members.
nlohmann::json objectBody(std::string_view body);

} // namespace kiv::brain
