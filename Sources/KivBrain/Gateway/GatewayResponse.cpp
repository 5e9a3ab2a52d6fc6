/*
 * Builds whole HTTP/1.1 answers as byte strings: a status line, header fields, a blank line and
 * the body. Error text goes through jsonErrorResponse, which shortens file paths for 5xx statuses
 * and encodes with jsonSerialize; strayFailureResponse picks between that and a fixed 500 body.
 * withSecurityHeaders is a separate pass over a finished answer, which is why the builders reserve
 * room for the fields it inserts. Nothing here keeps state between calls.
 */
#include "KivBrain/Gateway/GatewayResponse.h"

#include "KivBase/HttpReasons.h"
#include "KivBase/KIVLog.h"
#include "KivBase/ResourceShortage.h"
#include "KivBase/Json.h"

#include "KivBase/Ascii.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <array>

namespace kiv::brain {

namespace {

std::string headerLine(std::string_view name, std::string_view value)
{
    std::string line(name);
    line += ": ";
    line += value;
    line += "\r\n";
    return line;
}

// Room for the head's fields beside the body, the security fields included.
constexpr std::size_t headRoomBytes = 160 + securityHeadersBytes;

// The body must already be JSON text: it is copied as it stands, neither checked nor escaped.
ResponseBytes jsonHeadAndBody(int status, std::string_view body)
{
    ResponseBytes response = base::httpStatusLine(status);
    response.reserve(response.size() + headRoomBytes + body.size());
    response += "Content-Type: application/json\r\n";
    response += headerLine("Content-Length", std::to_string(body.size()));
    response += "Connection: close\r\n\r\n";
    response += body;
    return response;
}

// A forward slash can only occur inside a JSON string, so escaping every one
// in the encoded text is safe.
std::string escapeSlashes(const std::string& json)
{
    // JSON reads "\/" as a plain slash, so "a/b" goes out as "a\/b" and parses back to "a/b". Text
    // must pass through here once only: a second pass would put a backslash before an escaped
    // slash and change the string's meaning.
    std::string result;
    result.reserve(json.size());
    for (char c : json) {
        if (c == '/')
            result += '\\';
        result += c;
    }
    return result;
}

constexpr int firstServerErrorStatus = 500;
// What may come just before a path; a URL's "//" never opens one.
constexpr std::string_view pathOpeners = " \t([{'\"=,";
constexpr std::string_view pathClosers = " \t\r\n)]}'\",;";

// The lowered name is what a head's lines are compared with; the line is inserted verbatim, so it
// must carry its own CRLF.
struct SecurityField {
    std::string_view loweredName;
    std::string_view line;
};
// securityHeadersBytes in the header is summed separately from these lines: a field added here
// needs its length added there, or the reserved room falls short.
constexpr std::array<SecurityField, 3> securityFields { {
    { "cache-control", "Cache-Control: no-store\r\n" },
    { "x-content-type-options", "X-Content-Type-Options: nosniff\r\n" },
    { "x-frame-options", "X-Frame-Options: DENY\r\n" },
} };

// The strict size test keeps the colon's index inside the line. The colon must follow the name
// directly, so "Cache-Control-X: 1" does not count as Cache-Control.
bool startsWithFieldName(std::string_view line, std::string_view loweredName)
{
    return line.size() > loweredName.size() && line[loweredName.size()] == ':'
        && base::equalsIgnoringAsciiCase(line.substr(0, loweredName.size()), loweredName);
}

} // namespace

std::string withSecurityHeaders(std::string response)
{
    constexpr std::string_view lineBreak = "\r\n";
    if (!response.starts_with("HTTP/"))
        return response;
    const auto statusEnd = response.find(lineBreak);
    const auto headEnd = response.find("\r\n\r\n");
    if (statusEnd == std::string::npos || headEnd == std::string::npos)
        return response;
    std::array<bool, securityFields.size()> present {};
    // The view keeps the CRLF of the last field, so the search for a line's end in the loop below
    // always succeeds. With no fields at all it ends right after the status line and the loop does
    // not run.
    const std::string_view head = std::string_view(response).substr(0, headEnd + lineBreak.size());
    for (auto at = statusEnd + lineBreak.size(); at < head.size();) {
        const auto end = head.find(lineBreak, at);
        const auto line = head.substr(at, end - at);
        for (std::size_t field = 0; field < securityFields.size(); ++field)
            present[field] = present[field] || startsWithFieldName(line, securityFields[field].loweredName);
        at = end + lineBreak.size();
    }
    std::string added;
    for (std::size_t field = 0; field < securityFields.size(); ++field)
        if (!present[field])
            added += securityFields[field].line;
    // Inserting straight after the status line works for a head with no fields too. The insertion
    // may move the buffer, so `head` must not be read from here on.
    response.insert(statusEnd + lineBreak.size(), added);
    return response;
}

std::string withoutFileSystemPaths(std::string_view message)
{
    std::string kept;
    kept.reserve(message.size());
    std::size_t at = 0;
    while (at < message.size()) {
        const bool opens = message[at] == '/' && (at == 0 || pathOpeners.find(message[at - 1]) != std::string_view::npos)
            && (at + 1 == message.size() || message[at + 1] != '/');
        // A path's end lies past its opening slash, as a slash is no closer, and any other
        // character is taken singly: the loop moves on every time.
        const auto end = opens ? std::min(message.find_first_of(pathClosers, at), message.size()) : at + 1;
        const auto candidate = message.substr(at, end - at);
        const auto lastSlash = candidate.rfind('/');
        // A lone component such as "/health" has its last slash at 0 and is kept, so route names
        // survive in messages.
        if (!opens || lastSlash == 0) {
            kept += candidate;
            at = end;
            continue;
        }
        // "open /srv/kiv/a.db failed" has the candidate "/srv/kiv/a.db", its last slash at 8, and
        // becomes "open …/a.db failed".
        kept += "…/";
        kept += candidate.substr(lastSlash + 1);
        at = end;
    }
    return kept;
}

ResponseBytes jsonResponse(std::string_view body)
{
    return jsonHeadAndBody(200, body);
}

ResponseBytes jsonErrorResponse(int status, std::string_view message)
{
    // Below 500 the message is shown with its paths intact.
    const std::string shown = status >= firstServerErrorStatus ? withoutFileSystemPaths(message) : std::string(message);
    auto body = jsonSerialize(nlohmann::json { { "error", shown } });
    // When the message cannot be encoded, for example because it is not UTF-8, the status is still
    // sent, with a fixed body.
    return jsonHeadAndBody(status, body ? *body : R"({"error":"unknown"})");
}

ResponseBytes rawResponse(std::string_view body, int status, std::string_view contentType)
{
    ResponseBytes response = base::httpStatusLine(status);
    response.reserve(response.size() + headRoomBytes + contentType.size() + body.size());
    response += headerLine("Content-Type", contentType);
    response += headerLine("Content-Length", std::to_string(body.size()));
    response += "Connection: close\r\n\r\n";
    response += body;
    return response;
}

ResponseBytes internalServerErrorResponse(std::string_view body)
{
    return jsonHeadAndBody(500, body);
}

ResponseBytes strayFailureResponse(const std::exception& failure)
{
    const auto* system = dynamic_cast<const std::system_error*>(&failure);
    // The same number can mean something else in another error category, so only these two have
    // their values read as errno numbers.
    if (!system || (system->code().category() != std::generic_category() && system->code().category() != std::system_category()))
        return internalServerErrorResponse(strayFailureBody);
    const int number = system->code().value();
    // Either test is enough: a number may be a shortage for threads without being one for the
    // default kind. EAGAIN then selects the wording about a thread.
    if (!isResourceShortage(number) && !isResourceShortage(number, ResourceKind::thread))
        return internalServerErrorResponse(strayFailureBody);
    const auto text = resourceShortageText(number == EAGAIN ? "a thread for the request" : "a file or connection for the request");
    base::KIVLog::error(text, "Gateway");
    return jsonErrorResponse(503, text);
}

ResponseBytes encode(const PairingHTTPResponse& response)
{
    auto headers = response.headers;
    // A 204 carries no body, so neither a type nor a length.
    const bool noContent = response.statusCode == 204;
    // The map's keys are case-sensitive, so both spellings are looked up before the default type
    // is added.
    if (!noContent && !headers.contains("Content-Type") && !headers.contains("content-type"))
        headers["Content-Type"] = "application/json";
    if (!noContent)
        headers["Content-Length"] = std::to_string(response.body.size());
    headers["Connection"] = "close";

    ResponseBytes bytes = base::httpStatusLine(response.statusCode);
    bytes.reserve(bytes.size() + headRoomBytes + response.body.size());
    for (const auto& [name, value] : headers)
        bytes += headerLine(name, value);
    bytes += "\r\n";
    bytes += response.body;
    return bytes;
}

ResponseBytes convertHTTPResponse(const HTTPResponse& response)
{
    ResponseBytes bytes = base::httpStatusLine(response.statusCode);
    bytes.reserve(bytes.size() + headRoomBytes + response.body.size());
    for (const auto& [name, value] : response.headers)
        bytes += headerLine(name, value);
    // Unlike `encode`, a length the route has set is kept, so it must match the body.
    if (!response.headers.contains("Content-Length"))
        bytes += headerLine("Content-Length", std::to_string(response.body.size()));
    if (!response.headers.contains("Content-Type"))
        bytes += "Content-Type: application/json\r\n";
    bytes += "Connection: close\r\n\r\n";
    bytes += response.body;
    return bytes;
}

Expected<std::string> jsonSerialize(const nlohmann::json& value)
{
    auto text = json::checkedDump(value);
    if (!text)
        return fail("JSON encoding failed: " + text.error().message);
    return escapeSlashes(*text);
}

} // namespace kiv::brain
