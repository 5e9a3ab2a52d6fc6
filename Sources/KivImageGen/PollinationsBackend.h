#pragma once

#include "KivNet/SafeFetch.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>

namespace kiv::imagegen {

// A picture the hosted service sent, with the size that was asked for.
struct HostedPicture {
    std::string data {};
    std::int64_t width { 0 };
    std::int64_t height { 0 };
};

// The keyless hosted image endpoint: one GET with the prompt in the path.
// A failure answers its cause, for the caller to say once. A service that
// failed (it cannot be reached, the proxy refused it, it answered a server
// error or a body that is no picture) is not tried again for kOutageHold:
// each request meanwhile fails at once with the same cause, and `outage`
// tells it, so one call's many pictures ask a failing service once.
class PollinationsBackend {
public:
    static constexpr const char* kDefaultOrigin = "https://image.pollinations.ai";
    static constexpr std::int64_t kMaxBytes = 52'428'800;
    static constexpr double kIdleTimeout = 120;
    static constexpr double kAbsoluteTimeout = 150;
    // A shorter answer is an error page, not a picture.
    static constexpr std::size_t kSmallestPicture = 1000;
    static constexpr std::chrono::seconds kOutageHold { 30 };

    explicit PollinationsBackend(std::string origin = kDefaultOrigin);

    // A blank prompt sends nothing. Without a seed each call draws its own.
    std::expected<HostedPicture, std::string> generate(const std::string& prompt, std::int64_t width, std::int64_t height,
        std::optional<std::int64_t> seed, const std::string& model);

    // The request's address; the prompt is one path segment, so neither "/"
    // nor ".." in it can change the path.
    std::string requestURL(const std::string& trimmedPrompt, std::int64_t width, std::int64_t height, std::int64_t seed,
        const std::string& model) const;

    // Why the service is held as failing, while it is.
    std::optional<std::string> outage() const;

private:
    static std::string withoutPrompt(std::string description);
    void hold(const std::string& cause);

    const std::string m_origin;
    const net::FetchSession m_session {};
    mutable std::mutex m_outageMutex;
    std::chrono::steady_clock::time_point m_outageEnds {};
    std::string m_outageCause;
};

} // namespace kiv::imagegen
