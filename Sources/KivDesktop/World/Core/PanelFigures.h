#pragma once

#include "KivWorldCore/MeshNode.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The mesh panel's figures: the knowledge share, the age of an event, the
// compute scale and the icons of kinds and capabilities.
namespace kiv::world {

// The mesh's share of the library in whole percent, halves away from
// zero; 0 for an empty library. Not capped at 100.
long long meshPercentage(long long total, long long fromMesh);
double meshRatio(long long total, long long fromMesh);

// "now", "<n>s ago", "<n>m ago", "<n>h ago" or "<n>d ago" for an age in
// whole seconds (negative for a moment in the future).
std::string relativeTime(long long seconds);

inline constexpr std::size_t kShownActivityEvents = 5;
std::string activitySymbol(ActivityKind kind);

// One key per peer, the capability names it offers.
using PeerCapabilities = std::map<std::string, std::vector<std::string>>;
std::size_t capabilityCount(const PeerCapabilities& peers);
// 1 + the peer count: every peer taken to have this machine's cores.
double computeMultiplier(int localCores, std::size_t peerCount);
std::string localComputeText(int cores, double memoryGB);
// "standalone" or "+<n> node(s) · <m> cap(s)".
std::string meshComputeText(std::size_t peerCount, std::size_t capabilities);
std::string scaleText(double multiplier);
std::string capabilityIcon(const std::string& name);

} // namespace kiv::world
