/*
 * Classifies canvas content by its text alone: an embedded image, HTML, or a reference to a video.
 * The three public functions are independent of each other and can be called in any order. The
 * helpers pass string views into the caller's text and copy only at the end, so that text must
 * outlive every match or URL part taken from it. The checks are textual; no file or address is
 * opened.
 */
#include "KivCanvas/CanvasContent.h"

#include "KivBase/Ascii.h"
#include "KivBase/Base64.h"
#include "KivText/Regex.h"
#include "KivText/Text.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>

namespace kiv::canvas {

namespace {

constexpr std::string_view kDataURLPrefix = "data:image/";
constexpr std::string_view kBase64Marker = ";base64,";
constexpr std::array<std::string_view, 5> kImageKinds { "png", "jpeg", "jpg", "webp", "gif" };
constexpr std::array<std::string_view, 10> kHTMLMarkers { "<canvas", "<svg", "<style", "<div", "<body", "<table", "<form", "<nav",
    "<header", "<section" };
constexpr std::array<std::string_view, 3> kVideoSchemes { "file", "http", "https" };
constexpr std::array<std::string_view, 6> kVideoExtensions { "mp4", "mov", "m4v", "webm", "mkv", "avi" };

// Compares exactly, so callers lower-case the value first where letter case should not matter.
template <std::size_t N>
bool isOneOf(std::string_view value, const std::array<std::string_view, N>& table)
{
    return std::find(table.begin(), table.end(), value) != table.end();
}

struct DataURLMatch {
    std::string_view kind;
    std::string_view payload;
};

// Matches the rest of a data URL after its "data:image/" prefix.
std::optional<DataURLMatch> matchDataURLTail(std::string_view tail)
{
    for (auto kind : kImageKinds) {
        // The marker must follow the kind directly, so "png;charset=x;base64," does not match.
        if (!tail.starts_with(kind) || !tail.substr(kind.size()).starts_with(kBase64Marker))
            continue;
        auto rest = tail.substr(kind.size() + kBase64Marker.size());
        // The payload runs up to the first character outside the Base64 set, such as the quote
        // that closes an HTML attribute.
        auto length = static_cast<std::size_t>(std::find_if_not(rest.begin(), rest.end(), base::isBase64Character) - rest.begin());
        if (length == 0)
            return std::nullopt;
        return DataURLMatch { kind, rest.substr(0, length) };
    }
    return std::nullopt;
}

std::optional<DataURLMatch> firstDataURL(std::string_view text)
{
    // After a failed match the search resumes one character further on, so a malformed data URL
    // does not hide a good one behind it.
    for (auto at = text.find(kDataURLPrefix); at != std::string_view::npos; at = text.find(kDataURLPrefix, at + 1))
        if (auto match = matchDataURLTail(text.substr(at + kDataURLPrefix.size())))
            return match;
    return std::nullopt;
}

bool containsWhitespace(std::string_view text)
{
    // Compiled once, on first use. Should the pattern fail to compile, every text would count as
    // free of white space.
    static const auto whitespace = text::Regex::compile("\\s", text::RegexCase::sensitive);
    return whitespace && whitespace->hasMatch(text);
}

bool isSchemeCharacter(char c)
{
    return base::isAsciiLetterOrDigit(c) || c == '+' || c == '-' || c == '.';
}

struct URLParts {
    std::string_view scheme;
    std::string_view path;
};

// Scheme and path of an absolute URL; nothing without a well-formed scheme.
std::optional<URLParts> splitURL(std::string_view url)
{
    auto colon = url.find(':');
    // An empty scheme must be refused here, before scheme[0] is read below.
    if (colon == 0 || colon == std::string_view::npos)
        return std::nullopt;
    auto scheme = url.substr(0, colon);
    bool letterFirst = (scheme[0] >= 'A' && scheme[0] <= 'Z') || (scheme[0] >= 'a' && scheme[0] <= 'z');
    if (!letterFirst || !std::all_of(scheme.begin(), scheme.end(), isSchemeCharacter))
        return std::nullopt;
    auto rest = url.substr(colon + 1);
    // Query and fragment go first, so neither a slash nor an extension inside them is taken for
    // part of the path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    // Drops the host: "//host/a/clip.mp4" leaves "/a/clip.mp4". With no slash after the host the
    // path is empty, so a host ending in ".mp4" does not pass for a video file.
    if (rest.starts_with("//")) {
        auto pathStart = rest.find('/', 2);
        rest = pathStart == std::string_view::npos ? std::string_view {} : rest.substr(pathStart);
    }
    return URLParts { scheme, rest };
}

std::string_view pathExtension(std::string_view path)
{
    auto lastComponent = path.substr(path.find_last_of('/') == std::string_view::npos ? 0 : path.find_last_of('/') + 1);
    auto dot = lastComponent.find_last_of('.');
    // A leading dot marks a hidden file, not an extension: ".mp4" gives nothing, "clip.mp4" gives
    // "mp4".
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return lastComponent.substr(dot + 1);
}

} // namespace

std::optional<EmbeddedImage> extractEmbeddedImage(std::string_view text, std::size_t maxBytes)
{
    auto match = firstDataURL(text);
    // The size is estimated before decoding, so an oversized payload is never expanded in memory.
    // Each full group of four characters counts as three bytes: 8 characters count as 6 and are
    // refused when maxBytes is 5.
    if (!match || match->payload.size() / 4 * 3 > maxBytes)
        return std::nullopt;
    auto bytes = base::base64Decode(match->payload);
    if (!bytes)
        return std::nullopt;
    // "jpg" is a common spelling, but the registered media type is image/jpeg.
    std::string mime = match->kind == "jpg" ? std::string("image/jpeg") : fmt::format("image/{}", match->kind);
    return EmbeddedImage { std::move(*bytes), std::move(mime) };
}

bool looksLikeHTML(std::string_view content)
{
    auto lowered = text::lowercased(text::trimmedWhitespace(content));
    if (lowered.starts_with("<!doctype") || lowered.starts_with("<html"))
        return true;
    // The markers have no closing bracket, so tags with attributes match as well, and so does any
    // longer tag name with the same beginning.
    return std::any_of(kHTMLMarkers.begin(), kHTMLMarkers.end(), [&](std::string_view marker) { return lowered.find(marker) != std::string::npos; });
}

std::optional<std::string> videoReferenceURL(std::string_view content)
{
    auto trimmed = text::trimmedWhitespace(content);
    // White space inside the trimmed text means prose or several addresses rather than a single
    // one.
    if (trimmed.empty() || containsWhitespace(trimmed))
        return std::nullopt;
    auto parts = splitURL(trimmed);
    if (!parts)
        return std::nullopt;
    if (!isOneOf(text::asciiLowercased(parts->scheme), kVideoSchemes))
        return std::nullopt;
    if (!isOneOf(text::asciiLowercased(pathExtension(parts->path)), kVideoExtensions))
        return std::nullopt;
    // Lower-casing served the comparisons only; the address keeps its own letter case, which can
    // matter in a path.
    return trimmed;
}

} // namespace kiv::canvas
