#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"

#include "KivBase/NlohmannJson.h"

#include <string>
#include <string_view>

namespace kiv::brain::test {

// The gateway's whole answer to a request that no row serves: 404 with a
// JSON body naming the request as sent and its path.
inline std::string noRouteAnswer(std::string_view method, std::string_view target)
{
    const std::string path(target.substr(0, target.find('?')));
    auto body = jsonSerialize(nlohmann::json { { "error", "no route for " + std::string(method) + " " + std::string(target) }, { "path", path } });
    return rawResponse(body.value_or(""), 404, "application/json");
}

// The whole 405 answer for a path served under other methods.
inline std::string methodNotAllowedAnswer(std::string_view method, std::string_view path, std::string_view allowed)
{
    auto body = jsonSerialize(nlohmann::json { { "error",
        "method " + std::string(method) + " not allowed on " + std::string(path) + ": use " + std::string(allowed) } });
    const std::string text = body.value_or("");
    return "HTTP/1.1 405 Method Not Allowed\r\nAllow: " + std::string(allowed) + "\r\nContent-Type: application/json\r\nContent-Length: "
        + std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
}

} // namespace kiv::brain::test
