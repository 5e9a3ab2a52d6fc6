/*
 * Turns the bytes of a request's head into a RequestHead and judges whether it may be served.
 * parseRequestHead normalises line ends, splits the request line and reads the trust fields
 * without refusing anything; headFault then gives the first reason to refuse, and bodyFraming says
 * how the body is delimited. The field readers expect CRLF line ends, which withCRLFLineEnds
 * supplies, and a head without its closing blank line. makeRouteRequest packs the pieces into the
 * form that handlers take.
 */
#include "KivBrain/Gateway/HTTPRequest.h"

#include "KivBrain/Gateway/ProxyHeaders.h"

#include "KivBase/Ascii.h"
#include "KivBase/Json.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <limits>
#include <utility>
#include <vector>

namespace kiv::brain {

namespace {

constexpr std::string_view lineBreak = "\r\n";
// Two splits give at most three words, and the third takes the rest: "GET /a b HTTP/1.1" yields
// the version "b HTTP/1.1", which requestLineFault refuses for its length.
constexpr std::size_t requestLineMaxSplits = 2;
// One split keeps later equals signs in the value: "a=b=c" is the key "a" with the value "b=c".
constexpr std::size_t queryPieceMaxSplits = 1;

// Splits on `separator`, leaving out empty pieces; after `maxSplits` pieces the
// rest of the text, whatever it holds, is the last piece.
std::vector<std::string_view> splitOmittingEmpty(std::string_view text, char separator, std::size_t maxSplits)
{
    std::vector<std::string_view> pieces;
    pieces.reserve(maxSplits + 1);
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != separator)
            continue;
        const bool appended = i > start;
        if (appended)
            pieces.push_back(text.substr(start, i - start));
        // Moves past the separator even when no piece was added, so a run of separators before a
        // piece counts as one. After the last split the rest is kept verbatim: "GET /a  HTTP/1.1"
        // leaves a version that starts with a space.
        start = i + 1;
        if (appended && pieces.size() == maxSplits)
            break;
    }
    if (start < text.size())
        pieces.push_back(text.substr(start));
    return pieces;
}

// Query pieces in order, each as (key, value) when it has both.
std::vector<std::pair<std::string_view, std::string_view>> queryPairs(std::string_view query)
{
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    for (std::string_view piece : text::split(query, '&', text::EmptyPieces::drop)) {
        const auto parts = splitOmittingEmpty(piece, '=', queryPieceMaxSplits);
        // A piece lacking either side is dropped: "flag", "a=" and "=b" each split into a single
        // part.
        if (parts.size() == 2)
            pairs.emplace_back(parts[0], parts[1]);
    }
    return pairs;
}

// Where an absolute-form target's authority starts, or 0 for any other form.
std::size_t authorityStart(std::string_view target)
{
    const auto lowered = text::asciiLowercased(target.substr(0, 8));
    if (lowered.starts_with("http://"))
        return 7;
    if (lowered.starts_with("https://"))
        return 8;
    return 0;
}

// "http://host/path" -> "/path"; any other target as it is.
std::string originFormTarget(std::string_view target)
{
    const auto schemeEnd = authorityStart(target);
    if (schemeEnd == 0)
        return std::string(target);
    const auto pathStart = target.find_first_of("/?", schemeEnd);
    if (pathStart == std::string_view::npos)
        return "/";
    if (target[pathStart] == '?')
        return "/" + std::string(target.substr(pathStart));
    return std::string(target.substr(pathStart));
}

constexpr std::string_view bearerPrefix = "bearer ";

// The token of an Authorization value of the Bearer scheme, whose name is
// case-insensitive as every HTTP scheme's is.
std::optional<std::string> bearerOf(std::string_view authorization)
{
    // The match also proves that the value is at least as long as the prefix, which the second
    // substr needs, as it throws when it starts past the end.
    if (!text::asciiLowercased(authorization.substr(0, bearerPrefix.size())).starts_with(bearerPrefix))
        return std::nullopt;
    return std::string(text::trimmedHorizontalSpace(authorization.substr(bearerPrefix.size())));
}

// The field name of a header line, up to its colon, as sent.
std::string_view fieldName(std::string_view line)
{
    return line.substr(0, line.find(':'));
}

// The colon is tested first, because fieldName returns the whole line when there is none. The name
// is not trimmed, so "Host : a" does not name Host here; fieldLineFault refuses such a line.
bool namesField(std::string_view line, std::string_view loweredName)
{
    return line.find(':') != std::string_view::npos && base::equalsIgnoringAsciiCase(fieldName(line), loweredName);
}

// RFC 9110's tchar.
bool isTokenCharacter(unsigned char c)
{
    // The parameter is unsigned because isalnum is undefined for a negative char.
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Why one header line (the request line left out) is no field line RFC 9112
// lets a server take, or nothing.
std::optional<std::string> fieldLineFault(std::string_view line)
{
    // The checks run from the specific to the general so that the sender gets the most useful
    // reason: a space before the colon would fail the token test too, but with a vaguer message.
    if (line.starts_with(' ') || line.starts_with('\t'))
        return "a header line starts with whitespace (obs-fold): send each field on one line";
    // The first colon ends the name, so "Host: a:80" has the value " a:80".
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return "a header line has no colon: send \"Name: value\"";
    const auto name = line.substr(0, colon);
    if (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        return "a header field has whitespace before its colon: send \"Name: value\"";
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return isTokenCharacter(c); }))
        return "a header field's name is not a token: use letters, digits and !#$%&'*+-.^_`|~ only";
    const auto value = line.substr(colon + 1);
    // A line feed needs no test: withCRLFLineEnds has made every one of them a line end, so none
    // is left inside a line.
    if (value.find('\r') != std::string_view::npos || value.find('\0') != std::string_view::npos)
        return "a header field's value holds a CR or NUL: send neither";
    // obs-text, which readers take as Latin-1, UTF-8 or nothing at all.
    if (std::any_of(value.begin(), value.end(), [](unsigned char c) { return c >= 0x80; }))
        return "a header field's value holds a byte above 0x7F (obs-text): send ASCII, percent- or base64-encoding the rest";
    return std::nullopt;
}

// Why the request line is no "METHOD target HTTP/1.x" a server may take, or nothing.
std::optional<std::string> requestLineFault(std::string_view requestLine, const RequestHead& head)
{
    const std::string_view version = head.version;
    // Too few words leave the method or the version empty, and both are refused here. Eight
    // characters are "HTTP/1." and one digit, so "HTTP/1.1" passes and "HTTP/2" does not.
    if (head.method.empty() || version.size() != 8 || !version.starts_with("HTTP/1.") || !std::isdigit(static_cast<unsigned char>(version.back())))
        return "the request line is not \"METHOD target HTTP/1.1\": this gateway speaks HTTP/1.x";
    if (requestLine.find('\r') != std::string_view::npos || requestLine.find('\0') != std::string_view::npos)
        return "the request line holds a CR or NUL: send neither";
    if (!std::all_of(head.method.begin(), head.method.end(), [](unsigned char c) { return isTokenCharacter(c); }))
        return "the request's method is not a token: use letters, digits and !#$%&'*+-.^_`|~ only";
    if (!text::isValidUtf8(requestLine))
        return "the request line is not UTF-8: percent-encode the target";
    return std::nullopt;
}

// Calls `visit` with each line of the head after the request line, in
// order, as views into `headerText`: the head is read in place, with no list
// of its lines made for each check.
template <typename Visit>
void forEachFieldLine(std::string_view headerText, Visit&& visit)
{
    // A text with no CRLF has no field lines. One that ends in CRLF gives a last, empty line,
    // which headFault would refuse for having no colon. The walk cannot be cut short, so a visitor
    // that is done must return early by itself.
    for (auto end = headerText.find(lineBreak); end != std::string_view::npos;) {
        const auto start = end + lineBreak.size();
        end = headerText.find(lineBreak, start);
        visit(headerText.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    }
}

// The head with the authority of an absolute-form target as its one Host
// (RFC 9112 section 3.2.2: the target's authority, not the Host field, names
// the host), so that every check reading Host reads the target's.
std::string withTargetAuthorityAsHost(const std::string& headerText, std::string_view authority)
{
    const auto requestLineEnd = headerText.find(lineBreak);
    if (requestLineEnd == std::string::npos)
        return headerText + std::string(lineBreak) + "Host: " + std::string(authority);
    std::string rebuilt = headerText.substr(0, requestLineEnd);
    bool placed = false;
    forEachFieldLine(headerText, [&](std::string_view line) {
        rebuilt += lineBreak;
        // Every Host line is replaced rather than merged with the others: two stay two, and
        // headFault can still refuse the request for them.
        if (namesField(line, "host")) {
            rebuilt += "Host: " + std::string(authority);
            placed = true;
            return;
        }
        rebuilt += line;
    });
    // A head that had no Host line gets one at its end, again with no CRLF after it.
    if (!placed)
        rebuilt += std::string(lineBreak) + "Host: " + std::string(authority);
    return rebuilt;
}

} // namespace

std::optional<HeaderBlockEnd> findHeaderBlockEndAllowingBareLF(std::string_view buffer, std::size_t from)
{
    // Each line feed is tried as the end of the last line, with a blank line wanted right after
    // it. A search resumed with `from` must start no later than that line feed, or a blank line
    // split between two reads is missed.
    for (auto lineEnd = buffer.find('\n', from); lineEnd != std::string_view::npos; lineEnd = buffer.find('\n', lineEnd + 1)) {
        const auto next = lineEnd + 1;
        // The head ends before the line's CR if it has one: "A\r\n\r\nB" gives 1 and 5, the head's
        // end and the first byte after the blank line; "A\n\nB" gives 1 and 3.
        const auto headEnd = lineEnd > 0 && buffer[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
        if (next < buffer.size() && buffer[next] == '\n')
            return HeaderBlockEnd { headEnd, next + 1 };
        if (next + 1 < buffer.size() && buffer[next] == '\r' && buffer[next + 1] == '\n')
            return HeaderBlockEnd { headEnd, next + 2 };
    }
    return std::nullopt;
}

std::string withCRLFLineEnds(std::string_view headerBytes)
{
    std::string text;
    text.reserve(headerBytes.size() + 16);
    for (std::size_t i = 0; i < headerBytes.size(); ++i) {
        // Only a line feed without a CR before it gains one: "a\nb\r\nc" becomes "a\r\nb\r\nc". A
        // lone CR stays as it is, for headFault to refuse.
        if (headerBytes[i] == '\n' && (i == 0 || headerBytes[i - 1] != '\r'))
            text += '\r';
        text += headerBytes[i];
    }
    return text;
}

BodyFraming bodyFraming(std::string_view headerText)
{
    // Three outcomes: an error for an unusable length, an empty optional when none is declared, or
    // the number. Hence the double dereference below.
    auto length = declaredContentLength(headerText);
    if (!length)
        return { BodyFraming::Kind::malformed, 0, length.error().message };
    std::vector<std::string_view> encodings;
    forEachFieldLine(headerText, [&](std::string_view line) {
        if (namesField(line, "transfer-encoding"))
            encodings.push_back(line.substr(line.find(':') + 1));
    });
    if (encodings.empty())
        return *length ? BodyFraming { BodyFraming::Kind::contentLength, **length, {} } : BodyFraming {};
    // A proxy that reads the one and Kiv the other would see two bodies.
    if (*length)
        return { BodyFraming::Kind::malformed, 0, "the request has both Transfer-Encoding and Content-Length: send one of them" };
    if (encodings.size() > 1)
        return { BodyFraming::Kind::malformed, 0, "the request has more than one Transfer-Encoding line: send one, ending in chunked" };
    std::vector<std::string> codings;
    // Lowering makes "Chunked" count, and empty list members are passed over.
    for (std::string_view member : text::split(encodings.front(), ','))
        if (auto coding = text::trimmedHorizontalSpace(member); !coding.empty())
            codings.push_back(text::asciiLowercased(coding));
    // Without chunked last (and only there) the body has no end a reader can find.
    if (codings.empty() || codings.back() != "chunked" || std::count(codings.begin(), codings.end(), "chunked") > 1)
        return { BodyFraming::Kind::malformed, 0, "the request's Transfer-Encoding does not end in one chunked: send the body chunked or with Content-Length" };
    // "gzip, chunked" ends here: well framed, but with a coding besides chunked. headFault refuses
    // only the malformed kind, so a caller must handle this one itself.
    if (codings.size() > 1)
        return { BodyFraming::Kind::unsupported, 0, {} };
    return { BodyFraming::Kind::chunked, 0, {} };
}

std::optional<std::string> headFault(const RequestHead& head)
{
    const std::string_view version = head.version;
    // The request line is judged before the fields, as the later checks rely on its version.
    if (auto fault = requestLineFault(std::string_view(head.headerText).substr(0, head.headerText.find(lineBreak)), head))
        return fault;
    std::size_t hosts = 0;
    bool transferEncoding = false;
    std::optional<std::string> lineFault;
    // Only the first faulty line is reported; once it is found, the remaining lines are skipped.
    forEachFieldLine(head.headerText, [&](std::string_view line) {
        if (lineFault)
            return;
        lineFault = fieldLineFault(line);
        hosts += namesField(line, "host") ? 1 : 0;
        transferEncoding = transferEncoding || namesField(line, "transfer-encoding");
    });
    if (lineFault)
        return lineFault;
    if (hosts > 1)
        return "the request has more than one Host line: send one";
    if (transferEncoding && version == "HTTP/1.0")
        return "an HTTP/1.0 request cannot be chunked: send the body with Content-Length, or speak HTTP/1.1";
    // The authority has already replaced the Host value by now, so without this refusal the checks
    // on Host would read "user@host".
    if (head.targetUserinfo)
        return "the request target names a user (user@host): send the host alone";
    auto framing = bodyFraming(head.headerText);
    if (framing.kind == BodyFraming::Kind::malformed)
        return std::move(framing.fault);
    return std::nullopt;
}

bool expectsContinue(std::string_view headerText)
{
    // The whole value must match, in any letter case: a list that merely contains 100-continue
    // does not count.
    auto expect = parseHeaderValue("Expect", headerText);
    return expect && text::asciiLowercased(*expect) == "100-continue";
}

std::optional<std::size_t> findHeaderBlockEnd(std::string_view buffer)
{
    // Gives where the terminator begins, so the bytes before that position are the head without
    // its blank line. Bare line feeds are left to findHeaderBlockEndAllowingBareLF.
    const std::size_t position = buffer.find(headerBlockTerminator);
    if (position == std::string_view::npos)
        return std::nullopt;
    return position;
}

// Refuses nothing: a request line of fewer than two words leaves the method and the target empty,
// for headFault to report.
RequestHead parseRequestHead(std::string_view headerBytes)
{
    RequestHead head;
    head.headerText = withCRLFLineEnds(headerBytes);
    const std::string_view requestLine = std::string_view(head.headerText).substr(0, head.headerText.find(lineBreak));
    const auto words = splitOmittingEmpty(requestLine, ' ', requestLineMaxSplits);
    std::optional<std::string> authority;
    if (words.size() >= 2) {
        head.method = std::string(words[0]);
        head.rawTarget = originFormTarget(words[1]);
        if (const auto start = authorityStart(words[1]); start > 0) {
            const auto rest = words[1].substr(start);
            authority = std::string(rest.substr(0, rest.find_first_of("/?#")));
            head.targetUserinfo = authority->find('@') != std::string::npos;
        }
    }
    if (words.size() == 3)
        head.version = std::string(words[2]);
    // Last: the words view the text this replaces.
    if (authority)
        head.headerText = withTargetAuthorityAsHost(head.headerText, *authority);
    auto [path, queryParams] = splitPathAndQuery(head.rawTarget);
    head.path = std::move(path);
    head.queryParams = std::move(queryParams);
    // Must come after the Host replacement, so that the trust's host is the one the target names.
    head.trust = readRequestTrust(head.headerText);
    return head;
}

RequestTrust readRequestTrust(std::string_view headerText)
{
    RequestTrust trust;
    trust.http10 = headerText.substr(0, headerText.find(lineBreak)).ends_with(" HTTP/1.0");
    // The first Authorization line decides, whatever its scheme.
    bool authorizationSeen = false;
    forEachFieldLine(headerText, [&](std::string_view line) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return;
        const auto name = text::trimmedHorizontalSpace(line.substr(0, colon));
        // A callable rather than a string, so that only the fields kept here are copied.
        const auto value = [&] { return std::string(text::trimmedHorizontalSpace(line.substr(colon + 1))); };
        // Tests whether the field was seen, not whether it holds text: an empty first Origin still
        // shuts out a later one.
        auto keepFirst = [&](std::optional<std::string>& field) {
            if (!field)
                field = value();
        };
        auto named = [&](std::string_view lowered) { return base::equalsIgnoringAsciiCase(name, lowered); };
        if (named("host"))
            keepFirst(trust.host);
        else if (named("origin"))
            keepFirst(trust.origin);
        else if (named("referer"))
            keepFirst(trust.referer);
        else if (named("sec-fetch-site"))
            keepFirst(trust.fetchSite);
        else if (named("sec-fetch-dest"))
            keepFirst(trust.fetchDest);
        else if (named(instanceSecretField))
            keepFirst(trust.instanceSecret);
        else if (named(relayedLineField))
            trust.relayedLine = true;
        else if (named("authorization")) {
            // The flag is set even when the first line yields no token, which trust.bearer alone
            // could not tell: after "Basic x", a second line with "Bearer y" is ignored.
            if (!std::exchange(authorizationSeen, true))
                trust.bearer = bearerOf(value());
        } else if (isProxyHeaderName(text::asciiLowercased(name)))
            trust.forwarded = true;
    });
    return trust;
}

std::map<std::string, std::string> parseHeaders(std::string_view headerText)
{
    std::map<std::string, std::string> headers;
    const auto lines = text::split(headerText, lineBreak);
    // Starts at 1 to skip the request line.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t colon = lines[i].find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string name = text::asciiLowercased(text::trimmedHorizontalSpace(lines[i].substr(0, colon)));
        if (name.empty())
            continue;
        // The last of several equal names wins here, whereas parseHeaderValue and readRequestTrust
        // keep the first.
        headers[std::move(name)] = std::string(text::trimmedHorizontalSpace(lines[i].substr(colon + 1)));
    }
    return headers;
}

std::optional<std::string> parseHeaderValue(std::string_view name, std::string_view headerText)
{
    const std::string wanted = text::asciiLowercased(name);
    for (std::string_view line : text::split(headerText, lineBreak)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        // A field that is present but blank gives an empty string; only a missing one gives
        // nothing.
        if (text::asciiLowercased(line.substr(0, colon)) == wanted)
            return std::string(text::trimmedHorizontalSpace(line.substr(colon + 1)));
    }
    return std::nullopt;
}

Expected<std::optional<unsigned long long>> declaredContentLength(std::string_view headerText)
{
    std::optional<std::string_view> first;
    std::optional<std::string> fault;
    forEachFieldLine(headerText, [&](std::string_view line) {
        if (fault || !namesField(line, "content-length"))
            return;
        for (std::string_view member : text::split(line.substr(line.find(':') + 1), ',')) {
            member = text::trimmedHorizontalSpace(member);
            // Testing for digits first rules out signs, inner spaces and hex, so "+5" and "0x10"
            // are faults.
            if (member.empty() || !std::all_of(member.begin(), member.end(), [](unsigned char c) { return std::isdigit(c); })) {
                fault = "Content-Length \"" + std::string(member.substr(0, 40)) + "\" is not a number of bytes: send the length in decimal digits only";
                return;
            }
            // Drops leading zeros so that "5" and "005" compare equal. For "000" the search finds
            // nothing and the minimum is 2, which leaves one "0".
            member.remove_prefix(std::min(member.find_first_not_of('0'), member.size() - 1));
            // Compared as text, so two lengths too large for the integer are still told apart.
            if (first && *first != member) {
                fault = "the request declares two different Content-Length values (" + std::string(first->substr(0, 20)) + " and "
                    + std::string(member.substr(0, 20)) + "): send one";
                return;
            }
            first = member;
        }
    });
    if (fault)
        return fail(*fault);
    if (!first)
        return std::optional<unsigned long long>();
    unsigned long long length = 0;
    const auto [end, error] = std::from_chars(first->data(), first->data() + first->size(), length);
    // An overflowing length is not a fault but becomes the largest value, so a size limit can
    // refuse it. from_chars leaves `length` at 0 in that case, which would otherwise pass for an
    // empty body.
    if (error != std::errc() || end != first->data() + first->size())
        length = std::numeric_limits<unsigned long long>::max();
    return std::optional<unsigned long long>(length);
}

PathAndQuery splitPathAndQuery(std::string_view target)
{
    // The first question mark splits the target; later ones belong to the query. Nothing is
    // percent-decoded.
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos)
        return { std::string(target), {} };
    PathAndQuery result { std::string(target.substr(0, question)), {} };
    for (const auto& [key, value] : queryPairs(target.substr(question + 1)))
        result.queryParams[std::string(key)] = std::string(value);
    return result;
}

std::optional<std::string> extractQueryParam(std::string_view target, std::string_view param)
{
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos)
        return std::nullopt;
    // The first match wins, so for "/a?x=1&x=2" this gives "1" where splitPathAndQuery keeps "2".
    for (const auto& [key, value] : queryPairs(target.substr(question + 1))) {
        if (key == param)
            return std::string(value);
    }
    return std::nullopt;
}

RouteRequest makeRouteRequest(std::string method, std::string target, std::string body, std::string headerText,
    std::optional<std::string> meshAuthenticatedNodeID, bool loopbackCaller, std::optional<RequestTrust> trust)
{
    // The path, the query and the trust are made as copies before the target and the header text
    // are moved into the result below.
    auto [path, query] = splitPathAndQuery(target);
    // A caller that has already read the trust passes it in and spares a second walk over the
    // head.
    if (!trust)
        trust = readRequestTrust(headerText);
    return RouteRequest {
        std::move(method),
        std::move(target),
        std::move(path),
        std::move(query),
        std::move(body),
        std::move(headerText),
        std::move(meshAuthenticatedNodeID),
        std::move(*trust),
        loopbackCaller,
        false,
        std::nullopt,
    };
}

nlohmann::json objectBody(std::string_view body)
{
    // Text that does not parse and JSON of another kind, such as "[1]", both become an empty
    // object. Callers can look up keys without checking first, but cannot tell these cases from a
    // sent "{}".
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object())
        return nlohmann::json::object();
    return std::move(*parsed);
}

} // namespace kiv::brain
