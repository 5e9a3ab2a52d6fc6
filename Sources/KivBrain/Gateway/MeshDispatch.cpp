/*
 * Turns a mesh peer's request into header text and a finished HTTP answer back into status,
 * headers and body. An answer passes through withSecurityHeaders as raw text before it is parsed,
 * so the parsed parts already reflect that step.
 */
#include "KivBrain/Gateway/MeshDispatch.h"

#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <charconv>
#include <vector>

namespace kiv::brain {

namespace {

constexpr int defaultStatus = 200;
constexpr std::string_view crlf = "\r\n";

// Takes the second word: "HTTP/1.1 404 Not Found" gives 404, while "HTTP/1.1 40x" gives 200
// because parsing must reach the word's end.
int statusFromLine(std::string_view statusLine)
{
    auto parts = text::split(statusLine, ' ', text::EmptyPieces::drop);
    if (parts.size() < 2)
        return defaultStatus;
    auto number = parts[1];
    // std::from_chars accepts no leading plus sign, so one is removed first.
    if (number.starts_with('+'))
        number.remove_prefix(1);
    int status = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), status);
    if (error != std::errc {} || end != number.data() + number.size() || number.empty())
        return defaultStatus;
    return status;
}

} // namespace

std::string headerBlockText(const MeshGatewayRequest& request)
{
    std::string text = request.method + " " + request.path + " HTTP/1.1\r\n";
    for (const auto& [name, value] : request.headers)
        text += name + ": " + value + "\r\n";
    return text + "\r\n";
}

RawHTTPResponse parseRawHTTPResponse(std::string_view data)
{
    RawHTTPResponse response;
    auto end = data.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        response.body = std::string(data);
        return response;
    }
    auto head = data.substr(0, end);
    // Set before the UTF-8 check, so a head that fails it still yields its body, with status 200
    // and no headers.
    response.body = std::string(data.substr(end + 4));
    if (!text::isValidUtf8(head))
        return response;
    auto lines = text::split(head, crlf);
    response.statusCode = statusFromLine(lines.front());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto colon = lines[i].find(':');
        if (colon == std::string_view::npos)
            continue;
        // Assignment lets the last of identically spelled names win; names differing in letter
        // case stay separate entries.
        response.headers[std::string(text::trimmedHorizontalSpace(lines[i].substr(0, colon)))] = std::string(text::trimmedHorizontalSpace(lines[i].substr(colon + 1)));
    }
    return response;
}

RawHTTPResponse meshAnswer(std::string response)
{
    return parseRawHTTPResponse(withSecurityHeaders(std::move(response)));
}

} // namespace kiv::brain
