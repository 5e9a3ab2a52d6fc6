#pragma once

#include "KivBase/Error.h"
#include "KivBase/Time.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The legacy capsule's manifest and legacy-capsule.json: every key written
// and required, keys sorted, two-space indentation with " : " between key
// and value, UUIDs upper-case, dates ISO 8601 in UTC to the second.
namespace kiv::capsule {

struct LegacyHeir {
    std::string id {};
    std::string name {};
    std::string role {};
    bool recoveryShare { true };
    friend bool operator==(const LegacyHeir&, const LegacyHeir&) = default;
};

struct LegacyArtifact {
    std::string id {};
    std::string title {};
    std::string detail {};
    bool required { true };
    friend bool operator==(const LegacyArtifact&, const LegacyArtifact&) = default;
};

struct LegacyReplicationPolicy {
    std::string mode { "Trusted mesh replicas" };
    std::string threshold { "2 of 3 heirs" };
    bool includePairedDevices { true };
    bool includeMeshNodes { true };
    std::int64_t lastPeerCount { 0 };
    friend bool operator==(const LegacyReplicationPolicy&, const LegacyReplicationPolicy&) = default;
};

struct LegacySnapshot {
    std::string id {};
    time::TimePoint createdAt {};
    std::string manifestDigest {};
    std::int64_t peerCount { 0 };
    std::string note {};
    friend bool operator==(const LegacySnapshot&, const LegacySnapshot&) = default;
};

struct LegacyCapsuleManifest {
    std::string id {};
    std::string name {};
    std::string baseModel {};
    std::string licensePosture {};
    std::string purpose {};
    time::TimePoint createdAt {};
    time::TimePoint updatedAt {};
    std::vector<LegacyHeir> heirs {};
    std::vector<LegacyArtifact> artifacts {};
    LegacyReplicationPolicy replication;
    // Newest first.
    std::vector<LegacySnapshot> sealedSnapshots {};
    friend bool operator==(const LegacyCapsuleManifest&, const LegacyCapsuleManifest&) = default;
};

// A new manifest with the defaults, made `now`; no heirs.
LegacyCapsuleManifest defaultManifest(time::TimePoint now);
// The six artifacts every default manifest of this process carries.
const std::vector<LegacyArtifact>& defaultArtifacts();

inline constexpr std::size_t kMaxManifestBytes = 16 * 1024 * 1024;

Expected<std::string> encodeManifest(const LegacyCapsuleManifest& manifest);
Expected<LegacyCapsuleManifest> decodeManifest(std::string_view bytes);

} // namespace kiv::capsule
