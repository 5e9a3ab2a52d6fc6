// The JSON forms of the gateway envelopes two mesh nodes exchange.

#include "KivBrain/MeshAppEnvelope.h"

#include <gtest/gtest.h>

#include "KivBase/NlohmannJson.h"

namespace kiv::brain::meshenvelope {
namespace {

// The body starts with a NUL byte and must come back unchanged, which shows that request bodies
// survive being carried inside JSON text.
TEST(MeshEnvelopes, ARequestRoundTripsAndItsHeaderReadsWhateverElseItHolds)
{
    // The explicit length of 5 counts the NUL and the four letters; built from the bare literal,
    // the string would end at the NUL and be empty.
    auto request = makeRequest("r1", { "POST", "/v1/chat?x=1", { { "Content-Type", "application/json" } }, std::string("\0body", 5) });
    auto encoded = encodeRequest(request);
    auto decoded = decodeRequest(encoded);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->kind, "gw-request");
    EXPECT_EQ(decoded->requestID, "r1");
    EXPECT_EQ(decoded->request.body, std::string("\0body", 5));
    EXPECT_EQ(decoded->request.headers, request.request.headers);

    // With nothing to carry, headers must still be an object, not null or an array, and body must
    // still be present as an empty string.
    auto empty = nlohmann::json::parse(encodeRequest(makeRequest("r2", { "GET", "/", {}, "" })));
    EXPECT_TRUE(empty["headers"].is_object() && empty["headers"].empty());
    EXPECT_EQ(empty["body"], "");

    // Without request_id the full decoding fails, yet kindOf still reads the kind, so a message
    // can be sorted by kind before its other fields are checked. A kind that is not a string is an
    // error.
    const std::string withoutID = R"({"kind":"gw-request","method":"GET","path":"/","headers":{},"body":""})";
    EXPECT_FALSE(decodeRequest(withoutID));
    EXPECT_EQ(kindOf(withoutID).value(), "gw-request");
    EXPECT_EQ(kindOf(R"({"kind":"ping","body":"hi","sentAt":1})").value(), "ping");
    EXPECT_FALSE(kindOf(R"({"kind":3})"));
}

TEST(MeshEnvelopes, AChunkLeavesOutWhatItDoesNotCarryAndReadsNullAsAbsent)
{
    // Status and headers stay unset here, and the encoder must omit their keys rather than write
    // null.
    MeshGatewayResponseChunk chunk;
    chunk.requestID = "r1";
    chunk.bodyChunk = "part";
    auto encoded = nlohmann::json::parse(encodeChunk(chunk));
    EXPECT_EQ(encoded["kind"], "gw-response-chunk");
    EXPECT_FALSE(encoded.contains("status_code"));
    EXPECT_FALSE(encoded.contains("headers"));

    // The decoder accepts null where the encoder would leave the key out. The body travels as
    // base64 and comes back as plain bytes.
    auto nulls = decodeChunk(R"({"kind":"gw-response-chunk","request_id":"r1","status_code":null,"headers":null,"body_chunk":"cGFydA==","eof":true})");
    ASSERT_TRUE(nulls) << nulls.error().message;
    EXPECT_FALSE(nulls->statusCode);
    EXPECT_FALSE(nulls->headers);
    EXPECT_EQ(nulls->bodyChunk, "part");
    EXPECT_TRUE(nulls->eof);

    chunk.statusCode = 404;
    chunk.headers = std::map<std::string, std::string> { { "X-A", "1" } };
    auto full = decodeChunk(encodeChunk(chunk));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->statusCode, 404);
    EXPECT_EQ(full->headers, chunk.headers);
    // An eof of the wrong type fails the whole chunk instead of being read as false.
    EXPECT_FALSE(decodeChunk(R"({"kind":"gw-response-chunk","request_id":"r1","body_chunk":"","eof":"yes"})"));
}

} // namespace
} // namespace kiv::brain::meshenvelope
