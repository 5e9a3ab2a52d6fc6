#pragma once

#include "KivBase/Error.h"
#include "KivHttp/HttpError.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace kiv::net {

// The one error every bounded fetch fails with. `description()` is the text
// callers log or show; it always begins "SafeFetch: ".
class FetchError {
public:
    enum class Kind {
        invalidURL,
        nonSuccess,
        bodyExceedsCap,
        bodyExceedsCapMidStream,
        absoluteTimeout,
        underlying,
        malformedJSON,
    };

    static FetchError invalidURL(std::string url);
    static FetchError nonSuccess(int statusCode, std::string snippet);
    // A 4xx or 5xx answer as the client reported it (an error of kind status).
    static FetchError nonSuccess(http::HttpError answered);
    static FetchError bodyExceedsCap(std::int64_t cap, std::optional<std::int64_t> declared);
    static FetchError bodyExceedsCapMidStream(std::int64_t cap);
    static FetchError absoluteTimeout(double seconds);
    // A failure of the transport or of something else the fetch relied on.
    static FetchError underlying(http::HttpError error);
    static FetchError malformedJSON();

    Kind kind() const { return m_kind; }
    // nonSuccess: the status; otherwise 0.
    int statusCode() const { return m_statusCode; }
    // nonSuccess: at most 200 bytes of the body, or empty when they are not UTF-8.
    const std::string& snippet() const { return m_text; }
    // nonSuccess of a 4xx or 5xx answer: who gave it, its fields and the
    // start of its body (http::kMaxErrorBodyBytes), for a caller that reads
    // an API's own error; nothing for a redirect the session did not follow.
    const std::optional<http::StatusAnswer>& answer() const;
    // bodyExceedsCap and bodyExceedsCapMidStream.
    std::int64_t cap() const { return m_cap; }
    std::optional<std::int64_t> declared() const { return m_declared; }
    // absoluteTimeout.
    double seconds() const { return m_seconds; }
    // underlying: the wrapped error; nonSuccess of a 4xx or 5xx answer: the
    // client's error, whose message names who answered.
    const std::optional<http::HttpError>& underlyingError() const { return m_underlying; }

    std::string description() const;
    // No connection could be made: nothing listens at the address, or it
    // cannot be reached. A server that answered, however slowly, is not this.
    bool nothingAnswers() const;

    // Lets a module that reports plain errors pass this one on with KIV_TRY.
    operator Error() const { return Error { description() }; }

private:
    explicit FetchError(Kind kind)
        : m_kind(kind)
    {
    }

    Kind m_kind;
    int m_statusCode { 0 };
    std::string m_text;
    std::int64_t m_cap { 0 };
    std::optional<std::int64_t> m_declared;
    double m_seconds { 0 };
    std::optional<http::HttpError> m_underlying;
};

template <typename T>
using FetchResult = std::expected<T, FetchError>;

} // namespace kiv::net
