#pragma once

#include "KivBase/Error.h"
#include "KivConfig/AccessLevel.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace kiv::brain {

// Parsing of the gateway's small HTTP/1.1 subset. Nothing here percent-decodes.

inline constexpr std::size_t maxHeaderBlockBytes = 16384;
inline constexpr std::size_t maxBodyBytes = 33554432; // 32 MiB
// The blank line that ends the header block.
inline constexpr std::string_view headerBlockTerminator = "\r\n\r\n";

using QueryParams = std::map<std::string, std::string>;

// What the owner, origin, proxy and token checks read of a request, taken
// from its head once by the reader: no check looks a name up in the header
// text. The first of repeated fields counts (the reader lets only one Host
// through).
struct RequestTrust {
    // An absolute-form target's authority, else the Host field's value.
    std::optional<std::string> host;
    // An HTTP/1.0 request, which need not name a host.
    bool http10 { false };
    std::optional<std::string> origin;
    std::optional<std::string> referer;
    std::optional<std::string> fetchSite; // Sec-Fetch-Site
    std::optional<std::string> fetchDest; // Sec-Fetch-Dest
    // Whether a field a proxy adds (proxyHeaderNames) is present.
    bool forwarded { false };
    // The token of "Authorization: Bearer <token>" (the scheme in any letter
    // case), trimmed; nothing for another scheme or none. The gateway token,
    // a paired device's token and the desktop's per-launch secret all come
    // this way.
    std::optional<std::string> bearer;
    // The value of instanceSecretField, trimmed: the secret a coding-agent
    // instance got when it registered, which its claims and results carry.
    std::optional<std::string> instanceSecret;
    // Whether relayedLineField is present: the line is another device's,
    // passed on by this computer's own program.
    bool relayedLine { false };
};

// The field a coding-agent instance names itself by.
inline constexpr std::string_view instanceSecretField = "X-Kiv-Instance-Secret";
// The field the desktop sets on a chat turn that carries a line it relays
// for another device (the phone's walkie-talkie relay). Whatever its value,
// it can only narrow who the turn speaks for, never widen it.
inline constexpr std::string_view relayedLineField = "X-Kiv-Relayed-Line";

// Reads the trust fields of a head's text (request line first, CR LF line
// ends) in one pass.
RequestTrust readRequestTrust(std::string_view headerText);

// What the connection step learns from the header block.
struct RequestHead {
    std::string headerText; // everything before the blank line, request line included
    std::string method;     // empty when the request line has fewer than two words
    std::string rawTarget;  // query string included
    std::string path;       // rawTarget up to the first '?'
    QueryParams queryParams;
    std::string version;    // the request line's third word ("HTTP/1.1"), empty when it has none
    // An absolute-form target that names a user before its host.
    bool targetUserinfo { false };
    RequestTrust trust;
};

// The request record handed to the memory route handlers.
struct HTTPRequest {
    std::string method;
    std::string path;
    QueryParams queryParams;
    std::string body;
    // As received, query string included: `queryParams` keeps only the
    // pairs that have a value.
    std::string target {};
};

// Where the blank line ending the header block starts, if it has arrived.
std::optional<std::size_t> findHeaderBlockEnd(std::string_view buffer);

// The end of a header block whose lines may end in a bare LF, as RFC 9112
// lets a recipient read them: where the block stops and where the body begins.
struct HeaderBlockEnd {
    std::size_t headEnd { 0 };
    std::size_t bodyStart { 0 };
};
// Searches from `from`, which must be at or before the start of the last line
// end already looked at.
std::optional<HeaderBlockEnd> findHeaderBlockEndAllowingBareLF(std::string_view buffer, std::size_t from = 0);

// The header block with every bare LF made a CR LF, so the rest of the
// gateway reads one line end.
std::string withCRLFLineEnds(std::string_view headerBytes);

// Takes the header block bytes (without the blank line), whatever they
// hold: what makes them unreadable is for headFault to name, once the
// request's line is written. An absolute-form target
// ("http://host:port/path?query") is read as its path and query, and its
// authority becomes the head's one Host line.
RequestHead parseRequestHead(std::string_view headerBytes);

// Lower-case name -> trimmed value of every header line; the last of equal
// names wins. The request line is skipped.
std::map<std::string, std::string> parseHeaders(std::string_view headerText);

// The first line whose (untrimmed) name matches `name` in any letter case.
std::optional<std::string> parseHeaderValue(std::string_view name, std::string_view headerText);

// The length every Content-Length line declares: each line, and each member
// of a list in one, must be the same run of decimal digits. Nothing when no
// line names one; an error naming the fault when they are not all one number.
// A number too large to hold reads as the largest there is.
Expected<std::optional<unsigned long long>> declaredContentLength(std::string_view headerText);

// How a request's body is framed, from its head.
struct BodyFraming {
    enum class Kind {
        none,
        contentLength,
        chunked,
        // Codings before a final chunked (gzip, chunked): the body cannot be read.
        unsupported,
        // Framing two readers could read two ways (RFC 9112 section 6.3):
        // answered 400 with `fault`, and the connection closed.
        malformed,
    };
    Kind kind { Kind::none };
    // Declared by Content-Length; 0 for the other kinds.
    unsigned long long declaredLength { 0 };
    std::string fault;
};
BodyFraming bodyFraming(std::string_view headerText);

// What makes a request head one this gateway must not read, as the 400's
// text (RFC 9112): a request line without an HTTP/1.x version, with a method
// that is not a token, with a CR or NUL, or that is not UTF-8; a header line
// that is no plain "name: value" field (obs-fold, no colon, whitespace before
// the colon, a name that is not a token, a CR, NUL or obs-text byte, 0x80 and
// up, in the value), more than one Host, chunked framing in HTTP/1.0, or
// malformed framing. Nothing for a head it can read.
std::optional<std::string> headFault(const RequestHead& head);

// Whether the head asks for "100 Continue" before it sends its body.
bool expectsContinue(std::string_view headerText);

struct PathAndQuery {
    std::string path;
    QueryParams queryParams;
};
PathAndQuery splitPathAndQuery(std::string_view target);

// The first value of `param` in the query of `target`; the first occurrence wins.
std::optional<std::string> extractQueryParam(std::string_view target, std::string_view param);

// The road a request came by to the gateway's reader: its own plain port,
// or the pairing port, which ends TLS and relays the bytes.
enum class CallerTransport {
    plain,
    tls,
};

// A fully read request as the gateway hands it on.
struct RouteRequest {
    std::string method;
    std::string target; // as received, query string included
    std::string path;   // target up to its first '?'
    QueryParams query;
    std::string body;
    std::string headerText;
    std::optional<std::string> meshAuthenticatedNodeID; // only for requests carried over the mesh
    RequestTrust trust;
    bool loopbackCaller { false };
    // Whether its road lets the gateway token open the device rows (takesGatewayToken).
    bool takesGatewayToken { false };
    // Resolved once, before the first row that hands a level to its handler.
    std::optional<config::AccessLevel> accessLevel;
    CallerTransport transport { CallerTransport::plain };
    // The address the caller reached, for a caller in 100.64.0.0/10 only.
    std::string localAddress {};
    // Raised once the caller has closed its connection while its answer is
    // being made: a long run (an encode) ends with its caller.
    std::stop_token callerGone {};
};

// Builds a RouteRequest from the parts the connection or the mesh hands in;
// its trust fields are read from `headerText` unless the reader's are given.
RouteRequest makeRouteRequest(std::string method, std::string target, std::string body, std::string headerText,
    std::optional<std::string> meshAuthenticatedNodeID, bool loopbackCaller, std::optional<RequestTrust> trust = std::nullopt);

// A body read loosely, for routes that take every member as optional: one
// that is not a JSON object reads as an object without members.
nlohmann::json objectBody(std::string_view body);

} // namespace kiv::brain
