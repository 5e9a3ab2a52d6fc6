/*
 * Builds, carries and words the failure of a fetch. A factory sets the kind and the fields that
 * belong to it and leaves the others at their defaults, so the kind has to be checked before a
 * field means anything. One text field serves two kinds: it holds the URL for one and the body
 * snippet for the other. The description is composed from these fields at each call, not stored.
 */
#include "KivNet/FetchError.h"

#include "KivText/Text.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace kiv::net {

namespace {

// The seconds of a deadline as a whole number, cut toward zero; values with
// no whole-number form keep their own spelling ("inf", "nan").
constexpr std::size_t kSnippetBytes = 200;

std::string wholeSeconds(double seconds)
{
    // Lies just under the largest std::int64_t, about 9.223e18, so the cast below cannot overflow,
    // which would be undefined behaviour. Example: 2.9 gives "2", while 1e19 is formatted as a
    // double.
    constexpr double kLargestExact = 9.2e18;
    if (!std::isfinite(seconds) || std::fabs(seconds) >= kLargestExact)
        return fmt::format("{}", seconds);
    return fmt::format("{}", static_cast<std::int64_t>(std::trunc(seconds)));
}

} // namespace

FetchError FetchError::invalidURL(std::string url)
{
    FetchError error(Kind::invalidURL);
    error.m_text = std::move(url);
    return error;
}

FetchError FetchError::nonSuccess(int statusCode, std::string snippet)
{
    FetchError error(Kind::nonSuccess);
    error.m_statusCode = statusCode;
    error.m_text = std::move(snippet);
    return error;
}

FetchError FetchError::nonSuccess(http::HttpError answered)
{
    const auto& answer = answered.answer;
    auto snippet = answer ? answer->body.substr(0, kSnippetBytes) : std::string();
    FetchError error = nonSuccess(answer ? answer->status : 0, text::isValidUtf8(snippet) ? std::move(snippet) : std::string());
    // Has to come last: `answer` refers into `answered`, and the status and snippet above are read
    // through it.
    error.m_underlying = std::move(answered);
    return error;
}

const std::optional<http::StatusAnswer>& FetchError::answer() const
{
    // The function returns a reference, so the empty result needs an object that outlives the
    // call. An error built from a bare status and snippet wraps nothing and ends here too.
    static const std::optional<http::StatusAnswer> none;
    if (m_kind != Kind::nonSuccess || !m_underlying)
        return none;
    return m_underlying->answer;
}

FetchError FetchError::bodyExceedsCap(std::int64_t cap, std::optional<std::int64_t> declared)
{
    FetchError error(Kind::bodyExceedsCap);
    error.m_cap = cap;
    error.m_declared = declared;
    return error;
}

FetchError FetchError::bodyExceedsCapMidStream(std::int64_t cap)
{
    FetchError error(Kind::bodyExceedsCapMidStream);
    error.m_cap = cap;
    return error;
}

FetchError FetchError::absoluteTimeout(double seconds)
{
    FetchError error(Kind::absoluteTimeout);
    error.m_seconds = seconds;
    return error;
}

FetchError FetchError::underlying(http::HttpError wrapped)
{
    FetchError error(Kind::underlying);
    error.m_underlying = std::move(wrapped);
    return error;
}

FetchError FetchError::malformedJSON()
{
    return FetchError(Kind::malformedJSON);
}

bool FetchError::nothingAnswers() const
{
    // The kind is tested first, so a nonSuccess that wraps a client error gives false, as does a
    // passed absolute deadline.
    return m_kind == Kind::underlying && m_underlying && m_underlying->kind == http::HttpErrorKind::connect;
}

std::string FetchError::description() const
{
    switch (m_kind) {
    case Kind::invalidURL:
        return fmt::format("SafeFetch: invalid URL '{}'", m_text);
    case Kind::nonSuccess:
        // A proxy's answer is not the page's: its words say whose it is and what to do.
        if (m_underlying && m_underlying->answer && m_underlying->answer->answeredBy != http::Answerer::server)
            return fmt::format("SafeFetch: HTTP {}: {} ({})", m_statusCode, m_text, m_underlying->message);
        return fmt::format("SafeFetch: HTTP {}: {}", m_statusCode, m_text);
    case Kind::bodyExceedsCap:
        if (m_declared)
            return fmt::format("SafeFetch: response body exceeds cap of {} bytes (peer declared {})", m_cap, *m_declared);
        return fmt::format("SafeFetch: response body exceeds cap of {} bytes", m_cap);
    case Kind::bodyExceedsCapMidStream:
        return fmt::format("SafeFetch: response body exceeded cap of {} bytes mid-stream", m_cap);
    case Kind::absoluteTimeout:
        // Cut, not rounded: a deadline of 0.5 seconds reads "0s" here, while seconds() still
        // returns 0.5.
        return fmt::format("SafeFetch: operation exceeded absolute deadline of {}s", wholeSeconds(m_seconds));
    case Kind::underlying:
        return fmt::format("SafeFetch: {}", m_underlying ? m_underlying->message : std::string());
    case Kind::malformedJSON:
        return "SafeFetch: response is not valid JSON";
    }
    // Each case above returns, so this is reached just for a value outside the listed kinds.
    return "SafeFetch: unknown error";
}

} // namespace kiv::net
