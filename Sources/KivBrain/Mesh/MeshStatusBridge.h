#pragma once

#include "KivBase/NlohmannJson.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace kiv::brain {

// The slot through which the mesh assembly lends the gateway a view of the
// brain's mesh runtime. Empty while no runtime is there.
class MeshStatusBridge {
public:
    struct Status {
        bool running { false };
        std::string nodeID;
        std::string fingerprint;
        std::int64_t peerCount { 0 };
        std::int64_t discoveredCount { 0 };
        // The port the node listens for peers on; absent while it does not.
        std::optional<std::int64_t> listenPort;
        // The runtime's state: "stopped", "starting", "running" or "error: …".
        std::string status { "stopped" };
        // Whether the local network can be browsed: {"state", "reason",
        // "bannerText"}.
        nlohmann::json localNetwork {};
        // Whether the firewall lets peers in: {"state", "reason"}.
        nlohmann::json firewall {};
        // Peers the tailnet's own tool lists.
        std::int64_t tailscaleCandidates { 0 };
        // "signedIn", "signingIn" or "notSignedIn" at this node's own relays.
        std::string relay { "notSignedIn" };

        static Status empty() { return {}; }
        bool operator==(const Status&) const = default;
    };
    using StatusProvider = std::function<Status()>;

    void setStatusProvider(StatusProvider provider);

    // One snapshot from the provider, or Status::empty() without one. The
    // provider runs outside the bridge's lock.
    Status status() const;

private:
    mutable std::mutex m_mutex;
    StatusProvider m_statusProvider;
};

} // namespace kiv::brain
