#include "KivBrain/Gateway/GatewayResponse.h"

#include <gtest/gtest.h>

using namespace kiv::brain;

TEST(GatewayResponse, JsonAndErrorResponses)
{
    EXPECT_EQ(jsonResponse(R"({"ok":true})"),
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\nConnection: close\r\n\r\n{\"ok\":true}");
    EXPECT_EQ(jsonErrorResponse(401, "Unauthorized", "invalid token"),
        "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 25\r\nConnection: close\r\n\r\n"
        "{\"error\":\"invalid token\"}");
    // Status and reason go out exactly as given; slashes are escaped.
    EXPECT_EQ(jsonErrorResponse(599, "Odd", "a/b"),
        "HTTP/1.1 599 Odd\r\nContent-Type: application/json\r\nContent-Length: 16\r\nConnection: close\r\n\r\n"
        "{\"error\":\"a\\/b\"}");
    // A message that JSON cannot carry still gives a well-formed answer.
    EXPECT_TRUE(jsonErrorResponse(400, "Bad Request", "\xff").ends_with("\r\n\r\n{\"error\":\"unknown\"}"));
    EXPECT_EQ(internalServerErrorResponse("{}"),
        "HTTP/1.1 500 Internal Server Error\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
}

TEST(GatewayResponse, RawResponseReasons)
{
    const std::pair<int, std::string> cases[] = {
        { 200, "OK" }, { 201, "Created" }, { 204, "Unknown" }, { 401, "Unauthorized" },
        { 404, "Not Found" }, { 422, "Unknown" }, { 500, "Unknown" }, { 503, "Service Unavailable" },
    };
    for (const auto& [status, reason] : cases) {
        EXPECT_EQ(rawResponse("hi", status, "text/plain"),
            "HTTP/1.1 " + std::to_string(status) + " " + reason
                + "\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi");
    }
}

TEST(GatewayResponse, PairingResponseEncoding)
{
    PairingHTTPResponse response { 422, { { "content-type", "text/plain" }, { "Content-Length", "999" } }, "abc" };
    const std::string bytes = encode(response);
    EXPECT_TRUE(bytes.starts_with("HTTP/1.1 422 Unprocessable Entity\r\n"));
    EXPECT_NE(bytes.find("content-type: text/plain\r\n"), std::string::npos);
    EXPECT_EQ(bytes.find("Content-Type"), std::string::npos);
    EXPECT_NE(bytes.find("Content-Length: 3\r\n"), std::string::npos);
    EXPECT_EQ(bytes.find("999"), std::string::npos);
    EXPECT_NE(bytes.find("Connection: close\r\n"), std::string::npos);
    EXPECT_TRUE(bytes.ends_with("\r\n\r\nabc"));

    EXPECT_TRUE(encode({ 418, {}, "" }).starts_with("HTTP/1.1 418 OK\r\n"));
    // No content: neither a type nor a length.
    EXPECT_EQ(encode({ 204, {}, "" }), "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    EXPECT_NE(encode({ 200, {}, "" }).find("Content-Type: application/json\r\n"), std::string::npos);
}

TEST(GatewayResponse, MemoryRouteResponseConversion)
{
    EXPECT_EQ(convertHTTPResponse({ 201, {}, "{}" }),
        "HTTP/1.1 201 201\r\nContent-Length: 2\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n{}");
    EXPECT_EQ(convertHTTPResponse({ 403, { { "Content-Type", "text/plain" } }, "no" }),
        "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno");
}

TEST(GatewayResponse, JsonSerializeSortsKeysAndReportsFailure)
{
    nlohmann::json value;
    value["zeta"] = 1;
    value["alpha"] = "x/y";
    EXPECT_EQ(jsonSerialize(value), R"({"alpha":"x\/y","zeta":1})");
    EXPECT_FALSE(jsonSerialize(nlohmann::json("\xC3")));
}

TEST(GatewayResponse, FixedNotFound)
{
    EXPECT_EQ(notFoundResponse, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

TEST(GatewayResponse, ServerFailuresNeverShowWhereFilesLive)
{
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

    const auto failure = jsonErrorResponse(500, "Internal Server Error", "open(/var/lib/kiv/x.db) failed");
    EXPECT_TRUE(failure.ends_with(R"({"error":"open(…\/x.db) failed"})")) << failure;
    EXPECT_TRUE(jsonErrorResponse(400, "Bad Request", "/a/b").ends_with(R"({"error":"\/a\/b"})"));
}
