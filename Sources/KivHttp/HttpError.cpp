#include "KivHttp/HttpError.h"

namespace kiv::http {

std::string_view httpErrorKindName(HttpErrorKind kind)
{
    switch (kind) {
    case HttpErrorKind::invalidRequest:
        return "invalid request";
    case HttpErrorKind::connect:
        return "connect";
    case HttpErrorKind::tls:
        return "TLS";
    case HttpErrorKind::idleTimeout:
        return "idle time-out";
    case HttpErrorKind::absoluteTimeout:
        return "absolute time-out";
    case HttpErrorKind::tooLarge:
        return "too large";
    case HttpErrorKind::cancelled:
        return "cancelled";
    case HttpErrorKind::connectionLost:
        return "connection lost";
    case HttpErrorKind::protocol:
        return "protocol";
    case HttpErrorKind::other:
        return "other";
    }
    return "other";
}

} // namespace kiv::http
