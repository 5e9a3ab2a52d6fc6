#include "KivInAppGateway/InAppGateway.h"

#include "KivBase/Json.h"
#include "KivBase/JsonShapes.h"

#include <fmt/format.h>

namespace kiv::desktop {

InAppGateway::InAppGateway(std::function<std::string()> baseURL, std::optional<std::string> configuredToken, std::shared_ptr<const InAppToken> token)
    : m_baseURL(std::move(baseURL))
    , m_configuredToken(std::move(configuredToken))
    , m_token(std::move(token))
{
    if (m_configuredToken && m_configuredToken->empty())
        m_configuredToken.reset();
}

http::HttpRequest InAppGateway::request(std::string method, std::string_view path, std::string body) const
{
    return requestTo(std::move(method), url(path), std::move(body));
}

http::HttpRequest InAppGateway::requestTo(std::string method, std::string url, std::string body) const
{
    http::HttpRequest request { .method = std::move(method), .url = std::move(url), .body = std::move(body) };
    request.headers.add("Content-Type", "application/json");
    if (auto token = bearer())
        request.headers.add("Authorization", fmt::format("Bearer {}", *token));
    return request;
}

http::RequestOptions InAppGateway::limits(std::chrono::milliseconds timeout, std::size_t maxBodyBytes)
{
    http::RequestOptions options;
    options.connectTimeout = timeout;
    options.idleTimeout = timeout;
    options.absoluteTimeout = timeout;
    options.maxBodyBytes = maxBodyBytes;
    return options;
}

// The in-app token, whatever the environment's gateway token is: it tells
// the brain of this process that the desktop asks (and so, that the desktop's
// frequent asks need no line of their own in the log). Without one (no brain
// in this process) the gateway token an outside brain expects.
std::optional<std::string> InAppGateway::bearer() const
{
    if (m_token && !m_token->text().empty())
        return m_token->text();
    return m_configuredToken;
}

std::optional<std::string> InAppGateway::refusalLine(std::string_view body)
{
    auto answer = json::parseObject(body);
    auto error = answer ? json::stringIfPresent(*answer, "error") : std::nullopt;
    if (!error || error->empty())
        return std::nullopt;
    auto fix = json::stringIfPresent(*answer, "fix");
    if (!fix || fix->empty() || error->find(*fix) != std::string::npos)
        return error;
    return *error + "; " + *fix;
}

} // namespace kiv::desktop
