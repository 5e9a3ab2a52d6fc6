#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kiv::mesh {

// One other device of the user's tailnet, as the installed `tailscale` tool
// reports it; `When` is how its last-seen time is kept.
template <typename When>
struct TailnetPeer {
    // The peer's key in the tool's "Peer" object.
    std::string id;
    std::string hostName;
    std::string displayName;
    // Only addresses inside the tailnet's ranges.
    std::vector<std::string> tailscaleIPs;
    bool online { false };
    std::optional<std::string> os;
    std::optional<When> lastSeen;

    bool operator==(const TailnetPeer&) const = default;
};

} // namespace kiv::mesh
