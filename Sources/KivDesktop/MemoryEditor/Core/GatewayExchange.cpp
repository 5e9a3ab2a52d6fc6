/*
 * Turns one HTTP exchange with the gateway into a reply or an error, then narrows a reply to its
 * body, so a caller that chains exchange and succeededBody has a single kind of failure to handle.
 */
#include "KivMemoryEditorCore/GatewayExchange.h"

#include <fmt/format.h>

namespace kiv::memoryeditor {

std::string GatewayReply::refusal() const
{
    if (body.is_object())
        if (auto line = InAppGateway::refusalLine(json::dump(body)))
            return *line;
    return fmt::format("The brain answered HTTP {}.", status);
}

Expected<GatewayReply> exchange(const http::HttpClient& client, const InAppGateway& gateway, std::string method, const std::string& path,
    const json::Value& body)
{
    auto request = gateway.request(std::move(method), path, body.is_null() ? std::string() : json::dump(body));
    auto answer = client.sendReadingRefusals(request, InAppGateway::limits(kReplyTimeout, kMaxReplyBytes));
    if (!answer)
        return fail("The brain did not answer: " + answer.error().message);
    GatewayReply reply { .status = answer->status, .body = nullptr };
    if (answer->body.empty())
        return reply;
    auto parsed = json::parse(answer->body);
    if (!parsed) {
        // A refusal whose body is not JSON, say a 502 with a plain-text page, still counts as a
        // reply: its status is kept and its body stays null, so refusal() names the status instead
        // of a parse error hiding it.
        if (!reply.succeeded())
            return reply;
        return fail("The brain's answer was not JSON: " + parsed.error().message);
    }
    reply.body = std::move(*parsed);
    return reply;
}

Expected<json::Value> succeededBody(Expected<GatewayReply> reply)
{
    if (!reply)
        return std::unexpected(reply.error());
    if (!reply->succeeded())
        return fail(reply->refusal());
    return std::move(reply->body);
}

} // namespace kiv::memoryeditor
