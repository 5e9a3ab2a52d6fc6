#pragma once

#include "KivMesh/Trust/MeshRegistryFile.h"

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::mesh {

struct MeshConsumedInvite {
    std::string invitationID;
    std::string signerNodeID;
    MeshRegistryFile::Clock::time_point consumedAt;

    std::string id() const { return signerNodeID + ":" + invitationID; }
    friend bool operator==(const MeshConsumedInvite&, const MeshConsumedInvite&) = default;
};

// Every invite this node has accepted, by the node that signed it, so one
// invite text is accepted once. Entries are never removed one by one; they
// go all at once with the identity that accepted them. One call at a time.
class MeshConsumedInvitesRegistry {
public:
    static constexpr std::string_view fileName = "mesh-consumed-invites.json";

    explicit MeshConsumedInvitesRegistry(const std::string& baseDir, MeshRegistryFile::Log log = {});

    // The signer's node id in any letter case; the invitation id exactly.
    bool has(std::string_view invitationID, std::string_view signerNodeID);
    MeshConsumedInvite record(std::string_view invitationID, std::string_view signerNodeID);
    std::vector<MeshConsumedInvite> all();
    // Forgets every entry, in memory and on disk; false when the file could
    // not be removed.
    bool clear();

private:
    void load();
    void save();
    std::vector<MeshConsumedInvite> sortedLocked() const;

    std::mutex m_mutex;
    MeshRegistryFile m_file;
    std::map<std::string, MeshConsumedInvite> m_entries;
};

} // namespace kiv::mesh
