/*
 * Holds two maps in memory, trusted peers and forgotten nodes, both keyed by the lower-cased node
 * id and both saved in one JSON file. Public calls lock the mutex, and all but clear() then run
 * load(), which has an effect the first time only. A call that changes something rewrites the
 * whole file before it returns. load() and save() rely on the caller's lock; std::mutex is not
 * recursive, so they must not call a public method such as all().
 */
#include "KivMesh/Trust/MeshKnownPeersRegistry.h"

#include "KivMesh/Trust/MeshLabelSanitizer.h"
#include "KivText/Text.h"

#include <algorithm>

namespace kiv::mesh {

namespace {

std::optional<MeshKnownPeer> decodePeer(const nlohmann::json& row)
{
    if (!row.is_object())
        return std::nullopt;
    auto id = row.find("nodeID");
    auto label = row.find("label");
    auto at = row.find("trustedAt");
    // The id, label and date are required and their absence refuses the row; the relays and the
    // key further down are optional.
    if (id == row.end() || label == row.end() || at == row.end() || !id->is_string() || !label->is_string())
        return std::nullopt;
    auto trustedAt = registryDateFrom(*at);
    if (!trustedAt)
        return std::nullopt;
    MeshKnownPeer peer { id->get<std::string>(), label->get<std::string>(), *trustedAt, {}, std::nullopt };
    if (auto relays = row.find("relayEndpoints"); relays != row.end() && relays->is_array()) {
        // An entry that is not text is skipped, and the peer keeps its other relays.
        for (const auto& url : *relays)
            if (url.is_string())
                peer.relayEndpoints.push_back(url.get<std::string>());
    }
    if (auto key = row.find("keyAgreementPublicKeyHex"); key != row.end() && key->is_string())
        peer.keyAgreementPublicKeyHex = key->get<std::string>();
    return peer;
}

// Leaves out an empty relay list and an absent key. decodePeer() reads the missing fields back as
// those same empty values, so a peer survives the round trip.
nlohmann::json encodePeer(const MeshKnownPeer& peer)
{
    nlohmann::json row { { "nodeID", peer.nodeID }, { "label", peer.label }, { "trustedAt", registryDate(peer.trustedAt) } };
    if (!peer.relayEndpoints.empty())
        row["relayEndpoints"] = peer.relayEndpoints;
    if (peer.keyAgreementPublicKeyHex)
        row["keyAgreementPublicKeyHex"] = *peer.keyAgreementPublicKeyHex;
    return row;
}

struct ForgottenNode {
    std::string nodeID;
    MeshRegistryFile::Clock::time_point forgottenAt;
};

std::optional<ForgottenNode> decodeForgotten(const nlohmann::json& row)
{
    if (!row.is_object() || !row.contains("nodeID") || !row["nodeID"].is_string() || !row.contains("forgottenAt"))
        return std::nullopt;
    auto at = registryDateFrom(row["forgottenAt"]);
    if (!at)
        return std::nullopt;
    return ForgottenNode { row["nodeID"].get<std::string>(), *at };
}

// A label that is empty after cleaning, or refused for its scripts, becomes unnamedPeer, so add()
// and relabel() never store an empty one.
std::string cleanLabel(std::string_view label) { return MeshLabelSanitizer::safeDisplay(label, MeshKnownPeersRegistry::unnamedPeer); }

} // namespace

MeshKnownPeersRegistry::MeshKnownPeersRegistry(const std::string& baseDir, MeshRegistryFile::Log log)
    : m_file(baseDir, std::string(fileName), std::move(log))
{
}

std::vector<MeshKnownPeer> MeshKnownPeersRegistry::all()
{
    std::lock_guard lock(m_mutex);
    load();
    std::vector<MeshKnownPeer> peers;
    for (const auto& [id, peer] : m_peers)
        peers.push_back(peer);
    // The map is ordered by id, so the peers are sorted again here, oldest trust first; equal
    // times stay in id order.
    std::stable_sort(peers.begin(), peers.end(), [](const auto& a, const auto& b) { return a.trustedAt < b.trustedAt; });
    return peers;
}

bool MeshKnownPeersRegistry::contains(std::string_view nodeID)
{
    std::lock_guard lock(m_mutex);
    load();
    return m_peers.contains(text::asciiLowercased(nodeID));
}

std::optional<MeshKnownPeer> MeshKnownPeersRegistry::get(std::string_view nodeID)
{
    std::lock_guard lock(m_mutex);
    load();
    auto found = m_peers.find(text::asciiLowercased(nodeID));
    if (found == m_peers.end())
        return std::nullopt;
    return found->second;
}

MeshKnownPeer MeshKnownPeersRegistry::add(std::string_view nodeID, std::string_view label)
{
    std::lock_guard lock(m_mutex);
    load();
    auto id = text::asciiLowercased(nodeID);
    MeshKnownPeer peer { id, cleanLabel(label), MeshRegistryFile::Clock::now(), {}, std::nullopt };
    // Trusting a node again makes a new record, so what its invite gave is copied over first;
    // otherwise a mere change of label through add() would lose the relays and the key.
    if (auto held = m_peers.find(id); held != m_peers.end()) {
        peer.relayEndpoints = held->second.relayEndpoints;
        peer.keyAgreementPublicKeyHex = held->second.keyAgreementPublicKeyHex;
    }
    m_peers.insert_or_assign(id, peer);
    // Both maps change before the one save(), so the file never shows the node as trusted and
    // forgotten at once.
    m_forgotten.erase(id);
    save();
    return peer;
}

bool MeshKnownPeersRegistry::remove(std::string_view nodeID, Forget forget)
{
    std::lock_guard lock(m_mutex);
    load();
    auto id = text::asciiLowercased(nodeID);
    // A node that was not trusted is not marked as forgotten either, and the file is left as it
    // is.
    if (m_peers.erase(id) == 0)
        return false;
    if (forget == Forget::yes)
        m_forgotten.insert_or_assign(id, MeshRegistryFile::Clock::now());
    save();
    return true;
}

bool MeshKnownPeersRegistry::relabel(std::string_view nodeID, std::string_view label)
{
    std::lock_guard lock(m_mutex);
    load();
    auto found = m_peers.find(text::asciiLowercased(nodeID));
    if (found == m_peers.end())
        return false;
    // Unlike add(), this keeps trustedAt, so the peer holds its place in all().
    found->second.label = cleanLabel(label);
    save();
    return true;
}

bool MeshKnownPeersRegistry::setInviteEndpoints(
    std::string_view nodeID, std::vector<std::string> relayEndpoints, std::optional<std::string> keyAgreementPublicKeyHex)
{
    std::lock_guard lock(m_mutex);
    load();
    auto found = m_peers.find(text::asciiLowercased(nodeID));
    if (found == m_peers.end())
        return false;
    // Replaces both values outright: an empty list or no key clears what was held, and nothing is
    // merged.
    found->second.relayEndpoints = std::move(relayEndpoints);
    found->second.keyAgreementPublicKeyHex = std::move(keyAgreementPublicKeyHex);
    save();
    return true;
}

bool MeshKnownPeersRegistry::isForgotten(std::string_view nodeID)
{
    std::lock_guard lock(m_mutex);
    load();
    return m_forgotten.contains(text::asciiLowercased(nodeID));
}

bool MeshKnownPeersRegistry::clear()
{
    std::lock_guard lock(m_mutex);
    // The maps are emptied even when the file cannot be removed. erase() also marks the file as
    // read, so a later load() does not fill them again in this object.
    m_peers.clear();
    m_forgotten.clear();
    return m_file.erase();
}

// The file is the list of peers; once a node has been forgotten it becomes
// an object holding that list under "peers" and the forgotten nodes.
void MeshKnownPeersRegistry::load()
{
    auto document = m_file.readOnce();
    if (!document)
        return;
    const bool withForgotten = document->is_object();
    // The conditional yields a json value of its own, which this const reference keeps alive until
    // load() ends. An object without "peers" gives a null value here.
    const auto& rows = withForgotten ? document->value("peers", nlohmann::json()) : *document;
    // Ids are lower-cased again as keys, since the lookups use that form; a row's own nodeID keeps
    // its spelling. The key is made before the map takes the peer, as std::move alone moves
    // nothing.
    decodeRegistryRows<MeshKnownPeer>(m_file, rows, decodePeer,
        [this](MeshKnownPeer peer) { m_peers.insert_or_assign(text::asciiLowercased(peer.nodeID), std::move(peer)); });
    if (!withForgotten || !document->contains("forgotten"))
        return;
    decodeRegistryRows<ForgottenNode>(m_file, (*document)["forgotten"], decodeForgotten,
        [this](ForgottenNode node) { m_forgotten.insert_or_assign(text::asciiLowercased(node.nodeID), node.forgottenAt); });
}

void MeshKnownPeersRegistry::save()
{
    std::vector<MeshKnownPeer> peers;
    for (const auto& [id, peer] : m_peers)
        peers.push_back(peer);
    // Repeats the sort of all() because calling all() here would lock m_mutex a second time.
    std::stable_sort(peers.begin(), peers.end(), [](const auto& a, const auto& b) { return a.trustedAt < b.trustedAt; });
    auto rows = nlohmann::json::array();
    for (const auto& peer : peers)
        rows.push_back(encodePeer(peer));
    // While nothing is forgotten the plain list is written, so the file also returns to that shape
    // once add() has emptied the forgotten map.
    if (m_forgotten.empty()) {
        m_file.write(rows);
        return;
    }
    auto forgotten = nlohmann::json::array();
    for (const auto& [id, at] : m_forgotten)
        forgotten.push_back({ { "nodeID", id }, { "forgottenAt", registryDate(at) } });
    m_file.write({ { "peers", rows }, { "forgotten", forgotten } });
}

} // namespace kiv::mesh
