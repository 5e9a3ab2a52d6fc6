/*
 * Keeps accepted invites in a map in memory, backed by one JSON file. Public calls take the mutex,
 * and all but clear() then run load(), which fills the map from the file the first time and does
 * nothing later. record() changes the map and rewrites the whole file from it. load(), save() and
 * sortedLocked() take no lock, so their caller must already hold m_mutex.
 */
#include "KivMesh/Trust/MeshConsumedInvitesRegistry.h"

#include "KivText/Text.h"

#include <algorithm>

namespace kiv::mesh {

namespace {

// Lower-cases the signer but not the invitation: signer "AB12" with invitation "Xy" gives
// "ab12:Xy", while "xy" would be another invite.
std::string consumedKeyOf(std::string_view signerNodeID, std::string_view invitationID)
{
    return text::asciiLowercased(signerNodeID) + ":" + std::string(invitationID);
}

std::optional<MeshConsumedInvite> decodeConsumedInvite(const nlohmann::json& row)
{
    if (!row.is_object())
        return std::nullopt;
    auto iid = row.find("invitationID");
    auto signer = row.find("signerNodeID");
    auto at = row.find("consumedAt");
    if (iid == row.end() || signer == row.end() || at == row.end() || !iid->is_string() || !signer->is_string())
        return std::nullopt;
    auto consumedAt = registryDateFrom(*at);
    if (!consumedAt)
        return std::nullopt;
    return MeshConsumedInvite { iid->get<std::string>(), signer->get<std::string>(), *consumedAt };
}

} // namespace

MeshConsumedInvitesRegistry::MeshConsumedInvitesRegistry(const std::string& baseDir, MeshRegistryFile::Log log)
    : m_file(baseDir, std::string(fileName), std::move(log))
{
}

bool MeshConsumedInvitesRegistry::has(std::string_view invitationID, std::string_view signerNodeID)
{
    std::lock_guard lock(m_mutex);
    load();
    return m_entries.contains(consumedKeyOf(signerNodeID, invitationID));
}

MeshConsumedInvite MeshConsumedInvitesRegistry::record(std::string_view invitationID, std::string_view signerNodeID)
{
    std::lock_guard lock(m_mutex);
    load();
    MeshConsumedInvite entry { std::string(invitationID), text::asciiLowercased(signerNodeID), MeshRegistryFile::Clock::now() };
    // Recording the same invite again replaces its entry, so consumedAt moves to now.
    m_entries.insert_or_assign(consumedKeyOf(signerNodeID, invitationID), entry);
    save();
    return entry;
}

std::vector<MeshConsumedInvite> MeshConsumedInvitesRegistry::all()
{
    std::lock_guard lock(m_mutex);
    load();
    return sortedLocked();
}

bool MeshConsumedInvitesRegistry::clear()
{
    std::lock_guard lock(m_mutex);
    // No load() is needed first: erase() marks the file as read, so old entries cannot come back
    // from it later.
    m_entries.clear();
    return m_file.erase();
}

void MeshConsumedInvitesRegistry::load()
{
    auto rows = m_file.readOnce();
    if (!rows)
        return;
    // Keys are built afresh from the rows; of two rows with one key, the later wins.
    decodeRegistryRows<MeshConsumedInvite>(m_file, *rows, decodeConsumedInvite,
        [this](MeshConsumedInvite entry) { m_entries.insert_or_assign(consumedKeyOf(entry.signerNodeID, entry.invitationID), std::move(entry)); });
}

std::vector<MeshConsumedInvite> MeshConsumedInvitesRegistry::sortedLocked() const
{
    std::vector<MeshConsumedInvite> entries;
    for (const auto& [key, entry] : m_entries)
        entries.push_back(entry);
    // Entries with equal times stay in the map's key order, so the file's order is repeatable.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.consumedAt < b.consumedAt; });
    return entries;
}

void MeshConsumedInvitesRegistry::save()
{
    auto rows = nlohmann::json::array();
    for (const auto& entry : sortedLocked())
        rows.push_back({ { "invitationID", entry.invitationID }, { "signerNodeID", entry.signerNodeID }, { "consumedAt", registryDate(entry.consumedAt) } });
    m_file.write(rows);
}

} // namespace kiv::mesh
