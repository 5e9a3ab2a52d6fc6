/*
 * Checks the bytes of the gateway's HTTP answers by calling the functions that build them, with no
 * server or socket involved. Whole-string comparisons pin field order and lengths, while prefix
 * and substring checks cover answers where only one part matters. The status walk runs several
 * builders over the same numbers and holds their first lines to one shared function. Later cases
 * cover what is done to finished text: adding header fields to a head and shortening file paths in
 * a message. The tests share no state, so they can run in any order.
 */
#include "KivBrain/Gateway/GatewayResponse.h"

#include "KivBrain/Chat/Wire/ChatStreamEvent.h"
#include "KivSync/SyncRouter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <stdexcept>
#include <system_error>
#include <string>

using namespace kiv::brain;

TEST(GatewayResponse, JsonAndErrorResponses)
{
    // Content-Length counts the body as written, escapes included: the 401 body below is 24 bytes
    // only because the slash in "a/b" takes two, as "\/".
    EXPECT_EQ(jsonResponse(R"({"ok":true})"),
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\nConnection: close\r\n\r\n{\"ok\":true}");
    // Slashes are escaped.
    EXPECT_EQ(jsonErrorResponse(401, "invalid a/b"),
        "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 24\r\nConnection: close\r\n\r\n"
        "{\"error\":\"invalid a\\/b\"}");
    // A message that JSON cannot carry still gives a well-formed answer.
    EXPECT_TRUE(jsonErrorResponse(400, "\xff").ends_with("\r\n\r\n{\"error\":\"unknown\"}"));
    EXPECT_EQ(internalServerErrorResponse("{}"),
        "HTTP/1.1 500 Internal Server Error\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
}

// A handler that could not have a thread, a socket or a file is answered
// 503 saying Kiv has run out of open files; any other stray failure is the
// plain 500. Files and sockets opened through systemError name it alike.
TEST(GatewayResponse, AStrayShortageIsNamedAsKivRunningOutOfOpenFiles)
{
    // std::thread reports EAGAIN when no thread can be started. EMFILE is the limit on open files
    // of this process, ENFILE that of the whole system.
    for (int number : { EAGAIN, EMFILE, ENFILE }) {
        SCOPED_TRACE(number);
        const auto answer = strayFailureResponse(std::system_error(number, std::generic_category(), "thread"));
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 503 ")) << answer;
        EXPECT_NE(answer.find("Kiv has run out of open files"), std::string::npos) << answer;
    }
    // The error number decides, not the exception type: ENOENT arrives in the same
    // std::system_error as the shortages above and still gives 500.
    EXPECT_TRUE(strayFailureResponse(std::system_error(ENOENT, std::generic_category())).starts_with("HTTP/1.1 500 "));
    EXPECT_TRUE(strayFailureResponse(std::runtime_error("boom")).starts_with("HTTP/1.1 500 "));
    const auto opened = kiv::systemError("open", "/data/conversation-kept.json.lock", EMFILE).message;
    EXPECT_NE(opened.find("Too many open files; Kiv has run out of open files"), std::string::npos) << opened;
    // The added words must stay off other failures, or a missing file would be reported as a
    // shortage.
    EXPECT_EQ(kiv::systemError("open", "/x", ENOENT).message.find("run out"), std::string::npos);
}

// Every writer of a status line takes its reason from the one table, with
// the one fallback (none): walked over every status a writer can be given.
// A pairing refusal once read "429 OK" and a memory route's "201 201".
TEST(GatewayResponse, EveryWriterOfAStatusLineSaysTheTablesReason)
{
    // The last two entries expect an empty reason, which is the fallback for a status without a
    // phrase. A new phrase in the table for 418 or 599 would fail here.
    const std::map<int, std::string_view> answered {
        { 100, "Continue" }, { 200, "OK" }, { 201, "Created" }, { 202, "Accepted" }, { 204, "No Content" },
        { 400, "Bad Request" }, { 401, "Unauthorized" }, { 403, "Forbidden" }, { 404, "Not Found" },
        { 405, "Method Not Allowed" }, { 408, "Request Timeout" }, { 409, "Conflict" }, { 413, "Payload Too Large" },
        { 422, "Unprocessable Entity" }, { 429, "Too Many Requests" }, { 431, "Request Header Fields Too Large" },
        { 500, "Internal Server Error" }, { 501, "Not Implemented" }, { 502, "Bad Gateway" },
        { 503, "Service Unavailable" }, { 504, "Gateway Timeout" }, { 418, "" }, { 599, "" },
    };
    for (const auto& [status, reason] : answered)
        EXPECT_EQ(kiv::base::httpReasonPhrase(status), reason) << status;

    for (int status = 100; status < 600; ++status) {
        const auto reason = kiv::base::httpReasonPhrase(status);
        // With an empty reason the space after the number stays, so 599 gives "HTTP/1.1 599 " and
        // then the line end.
        const std::string line = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
        EXPECT_EQ(kiv::base::httpStatusLine(status), line);
        // Each entry pairs a label for the failure message with the full answer built for this
        // status. A new function that writes status lines is covered only once it is added here.
        const std::pair<std::string_view, std::string> writers[] = {
            { "jsonErrorResponse", jsonErrorResponse(status, "no") },
            { "rawResponse", rawResponse("hi", status, "text/plain") },
            { "encode", encode(PairingHTTPResponse { status, {}, "" }) },
            { "convertHTTPResponse", convertHTTPResponse(HTTPResponse { status, {}, "" }) },
            { "plainResponse", chat::plainResponse(status, "no") },
            { "SyncRouter::jsonResponse", kiv::sync::SyncRouter::jsonResponse("{}", status) },
            { "SyncRouter::jsonError", kiv::sync::SyncRouter::jsonError(status, "no") },
        };
        for (const auto& [writer, bytes] : writers) {
            EXPECT_TRUE(bytes.starts_with(line)) << writer << ": " << bytes.substr(0, bytes.find('\n'));
            // The checker has to agree with the builders over the whole range, including statuses
            // with an empty reason; the two checks after the loop show that it also refuses.
            EXPECT_TRUE(kiv::base::opensWithStatusLine(bytes, status)) << writer << " " << status;
        }
        // A registered status is never written without its words.
        const bool registered = (status >= 200 && status <= 208) || (status >= 400 && status <= 417) || (status >= 500 && status <= 505);
        // The ranges stop at 417, so 418 may stay empty. 429 and 431 lie outside them too, and it
        // is the map above that pins their words.
        if (registered) {
            EXPECT_FALSE(reason.empty()) << status;
        }
    }
    // The number matches in both lines and only the reason is wrong, so comparing the number alone
    // would not be enough.
    EXPECT_FALSE(kiv::base::opensWithStatusLine("HTTP/1.1 429 OK\r\n", 429));
    EXPECT_FALSE(kiv::base::opensWithStatusLine("HTTP/1.1 201 201\r\n", 201));
}

TEST(GatewayResponse, PairingResponseEncoding)
{
    // The given length of 999 is deliberately false for a three-byte body: encode must write its
    // own count, or a client would wait for bytes that never come.
    PairingHTTPResponse response { 422, { { "content-type", "text/plain" }, { "Content-Length", "999" } }, "abc" };
    const std::string bytes = encode(response);
    EXPECT_TRUE(bytes.starts_with("HTTP/1.1 422 Unprocessable Entity\r\n"));
    EXPECT_NE(bytes.find("content-type: text/plain\r\n"), std::string::npos);
    // This search is case-sensitive, so finding nothing means the default type was not added
    // beside the caller's lower-case "content-type".
    EXPECT_EQ(bytes.find("Content-Type"), std::string::npos);
    EXPECT_NE(bytes.find("Content-Length: 3\r\n"), std::string::npos);
    EXPECT_EQ(bytes.find("999"), std::string::npos);
    EXPECT_NE(bytes.find("Connection: close\r\n"), std::string::npos);
    EXPECT_TRUE(bytes.ends_with("\r\n\r\nabc"));

    // No content: neither a type nor a length.
    EXPECT_EQ(encode({ 204, {}, "" }), "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    // An empty body alone does not drop the type; at 200 the JSON default is still written, unlike
    // at 204.
    EXPECT_NE(encode({ 200, {}, "" }).find("Content-Type: application/json\r\n"), std::string::npos);
}

TEST(GatewayResponse, MemoryRouteResponseConversion)
{
    // The exact strings also fix the order of fields: a default type follows the length, while a
    // type given by the route comes before it.
    EXPECT_EQ(convertHTTPResponse({ 201, {}, "{}" }),
        "HTTP/1.1 201 Created\r\nContent-Length: 2\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n{}");
    EXPECT_EQ(convertHTTPResponse({ 403, { { "Content-Type", "text/plain" } }, "no" }),
        "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno");
}

TEST(GatewayResponse, JsonSerializeSortsKeysAndReportsFailure)
{
    // The keys go in out of order, so the sorted output cannot come from insertion order.
    nlohmann::json value;
    value["zeta"] = 1;
    value["alpha"] = "x/y";
    EXPECT_EQ(jsonSerialize(value), R"({"alpha":"x\/y","zeta":1})");
    // 0xC3 opens a two-byte UTF-8 sequence and nothing follows it, so the string cannot be written
    // as JSON. The caller gets an empty result to test for.
    EXPECT_FALSE(jsonSerialize(nlohmann::json("\xC3")));
}

TEST(GatewayResponse, FixedNotFound)
{
    EXPECT_EQ(notFoundResponse, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

// Put after the status line, each field only where the head lacks it, in
// any letter case; anything that is no whole head is left as it was.
TEST(GatewayResponse, SecurityHeadersGoIntoEveryHeadOnce)
{
    const std::string fields = "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nX-Frame-Options: DENY\r\n";
    EXPECT_EQ(withSecurityHeaders(std::string(notFoundResponse)), "HTTP/1.1 404 Not Found\r\n" + fields + "Content-Length: 0\r\nConnection: close\r\n\r\n");
    // With no fields in the head, the blank line comes straight after the status line, and the new
    // fields must land between the two.
    EXPECT_EQ(withSecurityHeaders("HTTP/1.1 204 No Content\r\n\r\n"), "HTTP/1.1 204 No Content\r\n" + fields + "\r\n");
    // Two of the three fields are present, one in lower case, so only nosniff is added and the
    // existing values stay. The body holds a blank line of its own, which must not be taken for
    // the end of the head.
    EXPECT_EQ(withSecurityHeaders("HTTP/1.1 200 OK\r\ncache-control: no-cache\r\nX-Frame-Options: SAMEORIGIN\r\n\r\nbody\r\n\r\n"),
        "HTTP/1.1 200 OK\r\nX-Content-Type-Options: nosniff\r\ncache-control: no-cache\r\nX-Frame-Options: SAMEORIGIN\r\n\r\nbody\r\n\r\n");
    // A body line that names a field is the body's, not the head's.
    EXPECT_EQ(withSecurityHeaders("HTTP/1.1 200 OK\r\n\r\nX-Frame-Options: none"), "HTTP/1.1 200 OK\r\n" + fields + "\r\nX-Frame-Options: none");
    // The three inputs are empty text, a stream event without a status line, and a head whose
    // closing blank line has not come.
    for (const std::string partial : { "", "data: 1\n\n", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n" })
        EXPECT_EQ(withSecurityHeaders(partial), partial);
}

TEST(GatewayResponse, ServerFailuresNeverShowWhereFilesLive)
{
    // A path of two or more parts keeps only its last, behind an ellipsis, so /srv/kiv/agents
    // becomes …/agents. A URL, the relative a/b and the single-part /root come through unchanged.
    const std::pair<std::string_view, std::string_view> cases[] = {
        { "mkostemp(/home/u/.local/share/ai.qavo.Kiv/agents/x.json.tmp-ab12) failed: File name too long",
            "mkostemp(…/x.json.tmp-ab12) failed: File name too long" },
        { "could not list the agents folder /srv/kiv/agents: denied", "could not list the agents folder …/agents: denied" },
        { "'/a/b' and \"/c/d\"", "'…/b' and \"…/d\"" },
        { "see http://127.0.0.1:11434/api/tags", "see http://127.0.0.1:11434/api/tags" },
        { "a/b and /root alone", "a/b and /root alone" },
        { "", "" },
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(withoutFileSystemPaths(message), shown) << message;

    // The status decides whether paths are cut: the 500 answer shortens its path, and the 400
    // answer keeps /a/b whole. The slash left after the ellipsis is still escaped for JSON.
    const auto failure = jsonErrorResponse(500, "open(/var/lib/kiv/x.db) failed");
    EXPECT_TRUE(failure.ends_with(R"({"error":"open(…\/x.db) failed"})")) << failure;
    EXPECT_TRUE(jsonErrorResponse(400, "/a/b").ends_with(R"({"error":"\/a\/b"})"));
}
