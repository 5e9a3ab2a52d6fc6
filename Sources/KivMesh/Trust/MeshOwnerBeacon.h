#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::mesh {

// A keyed digest of a node id under its owner's account subject: two nodes of
// one owner recognise each other's beacon without either showing the subject.
// A match is a hint, never trust by itself.
class MeshOwnerBeacon {
public:
    // Fixed on every node of the mesh; changing either splits the mesh.
    static constexpr std::string_view context = "kiv-mesh-owner-beacon-v1.0";
    static constexpr std::string_view matchLabel = "owner-match-v1";

    // 32 lower-case hex digits; nothing without a subject or a node id.
    static std::optional<std::string> compute(std::optional<std::string_view> ownerSubject, std::optional<std::string_view> nodeID);
    static bool matches(const std::optional<std::string>& local, const std::optional<std::string>& remote);
};

static_assert(MeshOwnerBeacon::context.size() == 26);
static_assert(MeshOwnerBeacon::matchLabel.size() == 14);

} // namespace kiv::mesh
