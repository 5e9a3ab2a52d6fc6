#pragma once

#include "KivHttp/HttpClient.h"
#include "KivInAppGateway/InAppToken.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::desktop {

// The one place the desktop's own clients build their requests to the
// brain's gateway: the address as the gateway listens at the time of the
// call, a bearer token (the launch's in-app token, whatever the environment's
// gateway token is; that one only when there is no in-app token) and JSON as
// the body's type. Every request of the desktop carries the token, also to
// the routes anyone on this machine may read: it is how the brain knows the
// desktop asks.
// Copies share the token; any thread.
class InAppGateway {
public:
    // No address and no credentials: every request is anonymous and goes to
    // the full URL it is given.
    InAppGateway() = default;
    // `baseURL` gives "http://127.0.0.1:<port>" at the time of each call.
    InAppGateway(std::function<std::string()> baseURL, std::optional<std::string> configuredToken, std::shared_ptr<const InAppToken> token);

    std::string baseURL() const { return m_baseURL ? m_baseURL() : std::string(); }
    // `path` ("/v1/memory/stats") on the gateway as it listens now.
    std::string url(std::string_view path) const { return baseURL() + std::string(path); }

    // An owner's request to `path` on the gateway.
    http::HttpRequest request(std::string method, std::string_view path, std::string body = {}) const;
    // The same to a full URL the caller made.
    http::HttpRequest requestTo(std::string method, std::string url, std::string body = {}) const;

    // Every in-app exchange has a time limit on the whole and a cap on its reply.
    static http::RequestOptions limits(std::chrono::milliseconds timeout, std::size_t maxBodyBytes);

    // The line a view shows for an answer the gateway refused: its "error",
    // then its "fix" unless the error already says it; nothing when the body
    // carries no error.
    static std::optional<std::string> refusalLine(std::string_view body);

    // What follows "Bearer ", for the clients that make their own requests
    // (the chat stream, the voice loop); never to be logged.
    std::optional<std::string> bearer() const;

private:
    std::function<std::string()> m_baseURL;
    std::optional<std::string> m_configuredToken;
    std::shared_ptr<const InAppToken> m_token;
};

} // namespace kiv::desktop
