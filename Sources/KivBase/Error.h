#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace kiv {

// The error half of every fallible call: a message that names the cause and,
// where there is one, the fix.
struct Error {
    std::string message;
};

template <typename T>
using Expected = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message)
{
    return std::unexpected<Error>(Error{std::move(message)});
}

// An error from a failed system call, naming the call, the subject it acted
// on and the operating system's reason. The only place that reads errno.
Error systemError(std::string_view call, std::string_view subject);
Error systemError(std::string_view call, std::string_view subject, int errorNumber);

} // namespace kiv

// Unwraps an expected value or returns its error from the enclosing function.
#define KIV_TRY(expression)                                         \
    ({                                                              \
        auto&& kivTryResult_ = (expression);                        \
        if (!kivTryResult_)                                         \
            return std::unexpected(std::move(kivTryResult_).error()); \
        std::move(kivTryResult_).value();                           \
    })
