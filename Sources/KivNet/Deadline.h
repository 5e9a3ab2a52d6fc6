#pragma once

#include "KivHttp/CancellationToken.h"
#include "KivNet/FetchError.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace kiv::net {

// An operation run under a deadline. It must stop soon after `cancellation`
// fires, and must be safe to run on another thread.
template <typename T>
using DeadlineOperation = std::function<FetchResult<T>(const std::shared_ptr<http::CancellationToken>& cancellation)>;

namespace detail {
// Runs `operation` on a thread of its own and races it against a timer of
// `seconds`. Answers nothing when the operation finished first (its result is
// wherever it put it), else the error that won: absoluteTimeout, or the
// cancellation of `callerCancellation`. Returns only once the operation has
// ended, which after a lost race can be a little later than the deadline.
std::optional<FetchError> raceAgainstDeadline(double seconds, const std::function<void(const std::shared_ptr<http::CancellationToken>&)>& operation,
    const std::shared_ptr<http::CancellationToken>& callerCancellation);
} // namespace detail

// The operation's own result or error, unchanged, when it ends within
// `seconds`; otherwise FetchError::absoluteTimeout(seconds). When the
// caller's token fires first, the operation is cancelled and the call fails
// with the cancellation. A negative or NaN deadline is already over; an
// infinite one never ends.
template <typename T>
FetchResult<T> withDeadline(double seconds, const DeadlineOperation<T>& operation,
    const std::shared_ptr<http::CancellationToken>& callerCancellation = {})
{
    std::optional<FetchResult<T>> outcome;
    auto lost = detail::raceAgainstDeadline(
        seconds, [&](const std::shared_ptr<http::CancellationToken>& cancellation) { outcome.emplace(operation(cancellation)); },
        callerCancellation);
    if (lost)
        return std::unexpected(std::move(*lost));
    return std::move(*outcome);
}

} // namespace kiv::net
