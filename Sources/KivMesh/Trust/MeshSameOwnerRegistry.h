#pragma once

#include "KivMesh/Trust/MeshRegistryFile.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace kiv::mesh {

struct MeshSameOwnerPeer {
    std::string nodeID;
    MeshRegistryFile::Clock::time_point linkedAt;

    friend bool operator==(const MeshSameOwnerPeer&, const MeshSameOwnerPeer&) = default;
};

// The nodes found to belong to this node's owner. One call at a time.
class MeshSameOwnerRegistry {
public:
    static constexpr std::string_view fileName = "mesh-same-owner-peers.json";

    explicit MeshSameOwnerRegistry(const std::string& baseDir, MeshRegistryFile::Log log = {});

    std::set<std::string> allNodeIDs();
    bool contains(std::string_view nodeID);
    // An existing record is answered unchanged, so the first link time stays.
    MeshSameOwnerPeer add(std::string_view nodeID);
    bool remove(std::string_view nodeID);
    // Holds no one any more, in memory and on disk; false when the file
    // could not be removed.
    bool clear();

private:
    void load();
    void save();

    std::mutex m_mutex;
    MeshRegistryFile m_file;
    std::map<std::string, MeshSameOwnerPeer> m_peers;
};

} // namespace kiv::mesh
