#pragma once

#include "KivBase/Error.h"
#include "KivBase/HttpReasons.h"

#include "KivBase/NlohmannJson.h"

#include <cstddef>
#include <map>
#include <exception>
#include <string>
#include <string_view>

namespace kiv::brain {

// Every answer is one complete HTTP/1.1 response in a byte buffer, written
// whole and followed by closing the connection.
using ResponseBytes = std::string;

inline constexpr std::string_view notFoundResponse = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
static_assert(base::opensWithStatusLine(notFoundResponse, 404));

// The head of `response` with the fields every answer of both ports carries
// (`Cache-Control: no-store`, `X-Content-Type-Options: nosniff`,
// `X-Frame-Options: DENY`) put after its status line, each unless the head
// sets it already: answers carry tokens and private text that no cache may
// keep, no browser may read as another type and no page may frame. Anything
// that is no whole head comes back as it was.
std::string withSecurityHeaders(std::string response);
// What withSecurityHeaders may add: an answer built with this much room to
// spare takes the fields in place, with no second copy of a large body.
inline constexpr std::size_t securityHeadersBytes = std::string_view("Cache-Control: no-store\r\n").size()
    + std::string_view("X-Content-Type-Options: nosniff\r\n").size() + std::string_view("X-Frame-Options: DENY\r\n").size();

// The body of a plain success.
inline constexpr std::string_view okBody = R"({"ok":true})";
// The body of the 500 that answers a request whose handler failed unexpectedly.
inline constexpr std::string_view strayFailureBody = R"({"error":"internal server error"})";

// The pairing router's answer.
struct PairingHTTPResponse {
    int statusCode { 200 };
    std::map<std::string, std::string> headers;
    std::string body;
};

// The memory routes' answer.
struct HTTPResponse {
    int statusCode { 200 };
    std::map<std::string, std::string> headers;
    std::string body;
};

// 200 with a JSON body.
ResponseBytes jsonResponse(std::string_view body);

// {"error": message} with the status; a server failure's message is passed
// through withoutFileSystemPaths.
ResponseBytes jsonErrorResponse(int status, std::string_view message);

// `message` with every absolute path ("/a/b/c", two slashes or more) shortened
// to "…/" and its last component, so an answer never shows where the
// program keeps its files.
std::string withoutFileSystemPaths(std::string_view message);

ResponseBytes rawResponse(std::string_view body, int status, std::string_view contentType);

ResponseBytes internalServerErrorResponse(std::string_view body);

// The answer to a handler's stray exception: a socket, file or thread Kiv
// could not have (a system error of isResourceShortage) is a 503 that says
// Kiv has run out of open files, logged as such; anything else is a 500.
ResponseBytes strayFailureResponse(const std::exception& failure);

ResponseBytes encode(const PairingHTTPResponse& response);

ResponseBytes convertHTTPResponse(const HTTPResponse& response);

// Compact JSON with sorted keys and escaped forward slashes; fails on text
// that is not UTF-8.
Expected<std::string> jsonSerialize(const nlohmann::json& value);

} // namespace kiv::brain
