#pragma once

#include "KivBase/Error.h"
#include "KivHttp/HttpHeaders.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::http {

// Why a request failed. Each way a transfer can be cut short by its own
// limits has a kind of its own, so callers can tell a slow server from a
// huge reply from a user who gave up.
enum class HttpErrorKind {
    invalidRequest,  // the request itself cannot be sent (bad URL, bad header)
    connect,         // no connection: refused, unresolvable, connect time-out
    proxyRefused,    // the user's proxy answered the tunnel request (CONNECT) with a refusal
    tls,             // handshake or certificate verification failed
    idleTimeout,     // the peer sent nothing for too long
    absoluteTimeout, // the whole exchange took too long
    tooLarge,        // the reply body is over the size cap
    cancelled,       // the caller's cancellation token fired
    connectionLost,  // the connection broke or closed before the reply was whole
    protocol,        // the peer's reply is not valid HTTP
    status,          // the server or the user's proxy answered with a 4xx or 5xx status
    other,
};

// Who gave an answer: the server the URL names, the user's proxy on the
// way to it (its refusal of a tunnel, or its own answer to a plain http://
// request it could not or would not pass on), or either of them, when the
// answer does not tell which.
enum class Answerer { server, proxy, either };

// A 4xx or 5xx answer, for a caller that reads an API's error body.
struct StatusAnswer {
    int status { 0 };
    Answerer answeredBy { Answerer::server };
    HttpHeaders headers {};
    // At most kMaxErrorBodyBytes of it (HttpClient.h).
    std::string body {};
};

struct HttpError {
    HttpErrorKind kind { HttpErrorKind::other };
    std::string message;
    // The request went through the user's proxy, which the message names.
    bool throughProxy { false };
    // status and proxyRefused: the answer, which the message describes.
    std::optional<StatusAnswer> answer {};
    // No socket or handle could be had (isResourceShortage): the server was
    // never asked, and the message says Kiv has run out of open files.
    bool resourceShortage { false };

    // Lets a module that reports plain errors pass this one on with KIV_TRY.
    operator Error() const { return Error { message }; }
};

template <typename T>
using HttpResult = std::expected<T, HttpError>;

} // namespace kiv::http
