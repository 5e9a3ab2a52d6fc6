#pragma once

#include "KivBase/Error.h"
#include "KivBase/Scheduler.h"
#include "KivHttp/HttpClient.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace kiv::didodura {

// Fixed bounds of one fetch from a peer; tests may lower them.
struct PeerFetchLimits {
    std::int64_t listingBytes { 5 * 1024 * 1024 };
    std::int64_t manifestBytes { 5 * 1024 * 1024 };
    std::int64_t fileBytes { 50 * 1024 * 1024 };
    std::int64_t bundleBytes { 250 * 1024 * 1024 };
    std::size_t files { 1000 };
    std::chrono::milliseconds requestTimeout { std::chrono::seconds(30) };
    std::chrono::milliseconds requestDeadline { std::chrono::seconds(60) };
    std::chrono::milliseconds fetchBudget { std::chrono::seconds(300) };
};

// The forge_fetch_from_peer tool: copies one published bundle from another
// machine's gateway into the quarantine folder, where only the store's
// install gate decides whether it may be installed. The peer address is
// screened (no loopback, link-local, multicast or unspecified address), only
// the caller's token is sent and only to the peer, no redirect is followed,
// every body is bounded, and a bundle lands only whole and self-consistent:
// its signature verifies under the key it carries and every file matches
// its digest, else nothing of it stays.
class PeerBundleFetcher {
public:
    using Screen = std::function<std::expected<http::PinnedAddresses, std::string>(std::string_view url)>;

    struct Dependencies {
        // <data directory>/virurodo-quarantine.
        std::string quarantineDirectory;
        // The bundle fetch budget is measured on this clock.
        const Clock& clock;
        // Defaults to the peer form of the SSRF screen.
        Screen screen {};
        PeerFetchLimits limits {};
    };

    explicit PeerBundleFetcher(Dependencies dependencies);

    // Blocks the calling thread on the network. A fetch that cannot be made
    // or is refused fails with the text the model reads.
    Expected<std::string> execute(const nlohmann::json& arguments) const;

private:
    Dependencies m_deps;
    http::HttpClient m_http;
};

} // namespace kiv::didodura
