#pragma once

#include <optional>
#include <string_view>

namespace kiv::base {

// The reason phrase of the HTTP statuses the program's own servers answer
// with; nothing for any other status.
inline std::optional<std::string_view> httpReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return std::nullopt;
    }
}

} // namespace kiv::base
