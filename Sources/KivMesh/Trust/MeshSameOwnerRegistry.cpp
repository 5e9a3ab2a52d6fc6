/*
 * Keeps the set of same-owner nodes in a map backed by one JSON file. Every public method takes
 * the mutex; lookups, add and remove then call load, which fills the map from disk on first use
 * and does nothing later. A change rewrites the whole file through save. Map keys are lower-cased
 * node IDs, so ASCII case does not matter in a lookup. load and save take no lock themselves and
 * rely on the caller holding it.
 */
#include "KivMesh/Trust/MeshSameOwnerRegistry.h"

#include "KivText/Text.h"

#include <algorithm>
#include <vector>

namespace kiv::mesh {

namespace {

std::optional<MeshSameOwnerPeer> decodeSameOwnerPeer(const nlohmann::json& row)
{
    if (!row.is_object() || !row.contains("nodeID") || !row["nodeID"].is_string() || !row.contains("linkedAt"))
        return std::nullopt;
    auto linkedAt = registryDateFrom(row["linkedAt"]);
    if (!linkedAt)
        return std::nullopt;
    return MeshSameOwnerPeer { row["nodeID"].get<std::string>(), *linkedAt };
}

} // namespace

MeshSameOwnerRegistry::MeshSameOwnerRegistry(const std::string& baseDir, MeshRegistryFile::Log log)
    : m_file(baseDir, std::string(fileName), std::move(log))
{
}

std::set<std::string> MeshSameOwnerRegistry::allNodeIDs()
{
    std::lock_guard lock(m_mutex);
    load();
    std::set<std::string> ids;
    for (const auto& [id, peer] : m_peers)
        ids.insert(id);
    return ids;
}

bool MeshSameOwnerRegistry::contains(std::string_view nodeID)
{
    std::lock_guard lock(m_mutex);
    load();
    return m_peers.contains(text::asciiLowercased(nodeID));
}

MeshSameOwnerPeer MeshSameOwnerRegistry::add(std::string_view nodeID)
{
    std::lock_guard lock(m_mutex);
    load();
    auto id = text::asciiLowercased(nodeID);
    if (auto found = m_peers.find(id); found != m_peers.end())
        return found->second;
    MeshSameOwnerPeer peer { id, MeshRegistryFile::Clock::now() };
    m_peers.emplace(id, peer);
    save();
    return peer;
}

bool MeshSameOwnerRegistry::remove(std::string_view nodeID)
{
    std::lock_guard lock(m_mutex);
    load();
    if (m_peers.erase(text::asciiLowercased(nodeID)) == 0)
        return false;
    save();
    return true;
}

bool MeshSameOwnerRegistry::clear()
{
    std::lock_guard lock(m_mutex);
    // No load first: the old rows are about to go, and after erase the file is not read again, so
    // later calls start from an empty map.
    m_peers.clear();
    return m_file.erase();
}

void MeshSameOwnerRegistry::load()
{
    auto rows = m_file.readOnce();
    if (!rows)
        return;
    // Two rows whose IDs differ only in case, such as "AB" and "ab", share one key, and the later
    // row wins.
    decodeRegistryRows<MeshSameOwnerPeer>(m_file, *rows, decodeSameOwnerPeer,
        [this](MeshSameOwnerPeer peer) { m_peers.insert_or_assign(text::asciiLowercased(peer.nodeID), std::move(peer)); });
}

void MeshSameOwnerRegistry::save()
{
    std::vector<MeshSameOwnerPeer> peers;
    for (const auto& [id, peer] : m_peers)
        peers.push_back(peer);
    // Oldest link first; equal times keep the map's ID order, so the same peers give the same
    // file.
    std::stable_sort(peers.begin(), peers.end(), [](const auto& a, const auto& b) { return a.linkedAt < b.linkedAt; });
    auto rows = nlohmann::json::array();
    for (const auto& peer : peers)
        rows.push_back({ { "nodeID", peer.nodeID }, { "linkedAt", registryDate(peer.linkedAt) } });
    m_file.write(rows);
}

} // namespace kiv::mesh
