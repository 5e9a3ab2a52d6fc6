/*
 * Checks how the head of an HTTP request is read from raw text, and how client addresses are
 * written and classified. parseRequestHead splits a block without judging it, and headFault then
 * decides on the result, so refusals are tested by passing one to the other. The smaller readers
 * of headers, body length and query take the text directly. They differ on repeated names: those
 * that build a whole map keep the last value, those that look up one name the first. The tests are
 * tables of literals and share no state.
 */
#include "KivBrain/Gateway/ClientAddress.h"
#include "KivBrain/Gateway/HTTPRequest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

using namespace kiv::brain;

TEST(HTTPRequest, RequestHeadParsesLineAndTarget)
{
    struct Case {
        std::string block;
        std::string method;
        std::string target;
        std::string path;
    };
    // Runs of spaces count as one separator, the method keeps its letter case and surplus words
    // are ignored. A single word yields no method at all, so "GET" alone leaves the fields empty,
    // while "GET /only" still parses and is left for headFault to refuse.
    const Case cases[] = {
        { "GET /v1/health?x=1 HTTP/1.1\r\nHost: a", "GET", "/v1/health?x=1", "/v1/health" },
        { "post  /v1/chat HTTP/1.1", "post", "/v1/chat", "/v1/chat" },
        { "GET /only", "GET", "/only", "/only" },
        { "GET", "", "", "" },
        { "", "", "", "" },
        { "GET /a b c d", "GET", "/a", "/a" },
    };
    for (const auto& c : cases) {
        const auto head = parseRequestHead(c.block);
        EXPECT_EQ(head.method, c.method) << c.block;
        EXPECT_EQ(head.rawTarget, c.target) << c.block;
        EXPECT_EQ(head.path, c.path) << c.block;
        EXPECT_EQ(head.headerText, c.block);
    }
}

// A byte above 0x7F in a field value is obs-text, which readers take three
// ways; in the request line it must at least be UTF-8.
TEST(HTTPRequest, ObsTextInAValueAndARequestLineThatIsNotUTF8AreHeadFaults)
{
    const std::string bad[] = {
        "GET / HTTP/1.1\r\nX: \xff",
        "GET / HTTP/1.1\r\nX: caf\xe9",            // Latin-1
        "GET / HTTP/1.1\r\nX: \xE2\x82\xAC",        // UTF-8 is obs-text too
        "GET / HTTP/1.1\r\nX: \xC0\xAF",            // overlong '/'
        "GET /\xED\xA0\x80 HTTP/1.1",                // surrogate
        "GET /\xE2\x82 HTTP/1.1",                     // cut short
        "GET /\xF4\x90\x80\x80 HTTP/1.1",            // above U+10FFFF
    };
    for (const auto& block : bad)
        EXPECT_TRUE(headFault(parseRequestHead(block))) << block;
    // The bytes C3 A9 are accepted here because they stand in the request line; in a field value
    // they would be refused as obs-text.
    EXPECT_EQ(headFault(parseRequestHead("GET /caf\xC3\xA9 HTTP/1.1\r\nX: plain")), std::nullopt);
}

TEST(HTTPRequest, FindHeaderBlockEnd)
{
    // The request line takes 14 bytes, its CRLF 2 and "A: b" 4, so 20 is where the closing
    // CRLFCRLF begins. The text before that offset has no trailing line break, which is the form
    // the other tests pass in.
    EXPECT_EQ(findHeaderBlockEnd("GET / HTTP/1.1\r\nA: b\r\n\r\nbody"), 20u);
    EXPECT_FALSE(findHeaderBlockEnd("GET / HTTP/1.1\r\nA: b\r\n"));
}

TEST(HTTPRequest, HeaderLookups)
{
    const std::string text = "GET / HTTP/1.1\r\n"
                             "X-Dup: 1\r\n"
                             "x-dup: 2\r\n"
                             "Spaced : yes\r\n"
                             "Host:\t example \xE2\x80\x83\r\n"
                             "no colon line\r\n"
                             ": empty name";
    // The map lower-cases and trims names, and a later field overwrites an earlier one. Three
    // entries remain because the line without a colon and the one without a name are dropped.
    // Trimming a value also removes the wide Unicode space after "example".
    const auto headers = parseHeaders(text);
    EXPECT_EQ(headers.at("x-dup"), "2");
    EXPECT_EQ(headers.at("spaced"), "yes");
    EXPECT_EQ(headers.at("host"), "example");
    EXPECT_FALSE(headers.contains(""));
    EXPECT_EQ(headers.size(), 3u);

    // The single lookup keeps the first X-Dup, and unlike the map it doesn't find a name that has
    // a space before its colon.
    EXPECT_EQ(parseHeaderValue("X-DUP", text), "1");
    EXPECT_FALSE(parseHeaderValue("Spaced", text));
    EXPECT_EQ(parseHeaderValue("host", text), "example");
    EXPECT_FALSE(parseHeaderValue("Missing", text));
}

TEST(HTTPRequest, ContentLengthIsOneRunOfDigits)
{
    using Length = std::optional<unsigned long long>;
    // Repeated lengths are compared by value, so 5 and 005 agree. A number too large for the type
    // becomes its maximum instead of wrapping round to a small one. A missing field is a success
    // that holds nullopt, which is distinct from an error.
    const std::pair<std::string, Length> read[] = {
        { "POST / HTTP/1.1\r\nContent-Length: 42", 42 },
        { "POST / HTTP/1.1\r\ncontent-length:  7 ", 7 },
        { "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 005", 5 },
        { "POST / HTTP/1.1\r\nContent-Length: 3, 3", 3 },
        { "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999", std::numeric_limits<unsigned long long>::max() },
        { "POST / HTTP/1.1", std::nullopt },
    };
    for (const auto& [text, expected] : read) {
        auto length = declaredContentLength(text);
        ASSERT_TRUE(length) << text << ": " << length.error().message;
        EXPECT_EQ(*length, expected) << text;
    }
    // The last two disagree on the length, 2 against 40, once as two fields and once as a list.
    for (const char* text : { "POST / HTTP/1.1\r\nContent-Length: +49", "POST / HTTP/1.1\r\nContent-Length: -3",
             "POST / HTTP/1.1\r\nContent-Length: 12abc", "POST / HTTP/1.1\r\nContent-Length: ", "POST / HTTP/1.1\r\nContent-Length: 0x10",
             "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 40", "POST / HTTP/1.1\r\nContent-Length: 2, 40" })
        EXPECT_FALSE(declaredContentLength(text)) << text;
}

TEST(HTTPRequest, QueryParsingNeverDecodes)
{
    const std::string target = "/p?k=1&bare&=novalue&empty=&k=2&enc=a%20b+c&&";
    const auto split = splitPathAndQuery(target);
    EXPECT_EQ(split.path, "/p");
    // A piece without an equals sign, with an empty name or with an empty value is dropped, and
    // the second k replaces the first. The percent escape and the plus sign stay as written.
    EXPECT_EQ(split.queryParams, (QueryParams { { "k", "2" }, { "enc", "a%20b+c" } }));

    // This lookup stops at the first k, so for a repeated name it answers differently from the map
    // above.
    EXPECT_EQ(extractQueryParam(target, "k"), "1");
    EXPECT_EQ(extractQueryParam(target, "enc"), "a%20b+c");
    for (const char* absent : { "bare", "", "empty", "K" })
        EXPECT_FALSE(extractQueryParam(target, absent)) << absent;

    EXPECT_EQ(splitPathAndQuery("/plain").path, "/plain");
    EXPECT_TRUE(splitPathAndQuery("/plain").queryParams.empty());
    EXPECT_FALSE(extractQueryParam("/plain", "plain"));
    EXPECT_EQ(extractQueryParam("/p?a=b=c", "a"), "b=c");
}

// The reader's trust fields, each read once from the head in place: the
// first of a repeated field counts, names match in any letter case, values
// are trimmed.
TEST(HTTPRequest, TrustFieldsAreTheFirstOfEachFieldInAnyCase)
{
    const auto trust = parseRequestHead("POST /v1/mainline/instances/cc-1/heartbeat HTTP/1.1\r\n"
                                        "host: 127.0.0.1:1984\r\n"
                                        "x-kiv-instance-secret: \t first-secret \r\n"
                                        "X-Kiv-Instance-Secret: second-secret\r\n"
                                        "AUTHORIZATION: Bearer tok\r\n"
                                        "Authorization: Bearer other\r\n"
                                        "X-Forwarded-Proto: https")
                           .trust;
    EXPECT_EQ(trust.host, "127.0.0.1:1984");
    EXPECT_EQ(trust.instanceSecret, "first-secret");
    EXPECT_EQ(trust.bearer, "tok");
    EXPECT_TRUE(trust.forwarded);
    EXPECT_FALSE(trust.http10);

    const auto bare = parseRequestHead("GET /v1/health HTTP/1.0").trust;
    EXPECT_FALSE(bare.instanceSecret);
    EXPECT_FALSE(bare.host);
    EXPECT_FALSE(bare.forwarded);
    EXPECT_TRUE(bare.http10);
}

TEST(ClientAddress, SharedAddressSpaceInEachTextualForm)
{
    const std::pair<std::string_view, bool> cases[] = {
        { "100.64.0.1", true },
        { "100.127.255.255", true },
        { "::ffff:100.100.1.2", true },
        { "100.63.255.255", false },
        { "100.128.0.1", false },
        { "::ffff:100.128.0.1", false },
        { "10.0.0.1", false },
        { "127.0.0.1", false },
        { "::ffff:127.0.0.1", false },
        { "::1", false },
        { "fd7a:115c:a1e0::1", false },
        { "unknown", false },
    };
    for (const auto& [address, shared] : cases)
        EXPECT_EQ(isSharedAddressSpace(address), shared) << address;
}

TEST(ClientAddress, TextualForms)
{
    using boost::asio::ip::make_address;
    using boost::asio::ip::tcp;
    EXPECT_EQ(clientAddress(tcp::endpoint(make_address("127.0.0.1"), 1)), "127.0.0.1");
    EXPECT_EQ(clientAddress(tcp::endpoint(make_address("::1"), 1)), "::1");
    EXPECT_EQ(clientAddress(tcp::endpoint(make_address("::ffff:127.0.0.1"), 1)), "::ffff:127.0.0.1");

    boost::asio::io_context context;
    tcp::socket unconnected(context);
    // A socket without a peer has no remote endpoint to ask; the answer is a word instead of an
    // exception, and isSharedAddressSpace answers false for it.
    EXPECT_EQ(clientAddress(unconnected), "unknown");
}

TEST(ClientAddress, PeerEndpointDropsTheInterfaceQualifier)
{
    using boost::asio::ip::make_address;
    using boost::asio::ip::tcp;
    struct Case {
        const char* address;
        std::uint16_t port;
        const char* expected;
    };
    for (const auto& [address, port, expected] : std::vector<Case> {
             { "127.0.0.1", 50123, "127.0.0.1" },
             { "::1", 8, "::1" },
             { "fe80::1%1", 9, "fe80::1" },
         }) {
        // The "%1" in the link-local case names the local interface, not the peer, and is left out
        // of the address.
        auto peer = peerEndpoint(tcp::endpoint(make_address(address), port));
        ASSERT_TRUE(peer.has_value()) << address;
        EXPECT_EQ(peer->address, expected);
        EXPECT_EQ(peer->port, port);
    }
}

TEST(HTTPRequest, HeadFaultsAreTheFieldLinesAndFramingsRFC9112Refuses)
{
    using namespace std::string_literals;
    auto fault = [](std::string block) { return headFault(parseRequestHead(block)); };
    // The `s` suffix keeps the bytes after an embedded NUL. Without it the literal would end
    // there: "GET /a\0b HTTP/1.1" would shrink to "GET /a", which is refused for its missing
    // version, and the case would pass without testing the NUL.
    const std::string refused[] = {
        "POST / HTTP/1.1\r\nContent-Length : 4",
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: identity",
        "POST / HTTP/1.1\r\nTransfer-Encoding: gzip",
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, chunked",
        "POST / HTTP/1.0\r\nTransfer-Encoding: chunked",
        "GET / HTTP/1.1\r\nHost: a\r\nhost: b",
        "GET / HTTP/1.1\r\nX-A: one\r\n\ttwo",
        "GET / HTTP/1.1\r\nX A: one",
        "GET / HTTP/1.1\r\nX(A): one",
        "GET / HTTP/1.1\r\nno colon",
        "GET / HTTP/1.1\r\n: no name",
        "GET / HTTP/1.1\r\nX-A: one\rtwo",
        "GET / HTTP/1.1\r\nX-A: one\0two"s,
        "GET http://user@127.0.0.1/ HTTP/1.1",
        "GET / HTTP/2.0",
        "GET /",
        // The request line of RFC 9112 section 3: a token for the method, no CR or NUL.
        "G\rET / HTTP/1.1",
        "GET /a\rb HTTP/1.1",
        "GET /a\0b HTTP/1.1"s,
        "GE\0T / HTTP/1.1"s,
        "GE(T / HTTP/1.1",
        "G\"ET / HTTP/1.1",
        "GET\x7f / HTTP/1.1",
    };
    for (const auto& block : refused)
        EXPECT_TRUE(fault(block)) << block;
    // Coding names match in any letter case, and a tab may stand around or inside a value. Chunked
    // has to come last: "gzip, chunked" is well formed, while "gzip" alone is refused above.
    const std::string taken[] = {
        "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding:  Chunked \r\nX-A:\tone two\t",
        "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked",
        "GET / HTTP/1.0",
        "GET / HTTP/1.1\r\nX-Empty:",
    };
    for (const auto& block : taken)
        EXPECT_EQ(fault(block), std::nullopt) << block;
    // Passing headFault doesn't mean the body can be read: a valid coding list with gzip in it is
    // reported as unsupported framing.
    EXPECT_EQ(bodyFraming("POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked").kind, BodyFraming::Kind::unsupported);

    // The target's authority is the host every check reads.
    for (const auto& [block, host] : { std::pair { "GET http://evil.example/v1/x HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: 1", "evil.example" },
             std::pair { "GET https://127.0.0.1:1984?q HTTP/1.1\r\nX-A: 1", "127.0.0.1:1984" } }) {
        auto head = parseRequestHead(block);
        EXPECT_EQ(parseHeaderValue("Host", head.headerText), host) << block;
        EXPECT_EQ(parseHeaderValue("X-A", head.headerText), "1") << block;
        EXPECT_EQ(headFault(head), std::nullopt) << block;
    }
}
