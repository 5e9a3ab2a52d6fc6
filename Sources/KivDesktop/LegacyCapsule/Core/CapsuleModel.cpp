/*
 * Holds one manifest in memory and writes the whole of it to its file whenever a method here
 * changes it. The constructor sets up path and clock, then load adopts the file or starts from the
 * defaults. Edits made through editableManifest do not save themselves; they reach the file with
 * the next successful save.
 */
#include "KivLegacyCapsuleCore/CapsuleModel.h"

#include "KivBase/Files.h"
#include "KivBase/Hash.h"
#include "KivBase/KIVLog.h"
#include "KivBase/KeptFile.h"
#include "KivBase/Uuid.h"
#include "KivText/Text.h"

#include <fmt/format.h>

namespace kiv::capsule {

namespace {

// How many of the digest's 64 hex digits the status line shows.
constexpr std::size_t kShownDigest = 12;

} // namespace

// The manifest's initializer calls m_now, so m_now has to stay declared before m_manifest. An
// empty clock falls back to the system's; flooring turns 10.9 seconds into 10.
CapsuleModel::CapsuleModel(std::string path, Now now)
    : m_path(std::move(path))
    // The file keeps whole seconds; so does what is held, so a reread equals it.
    , m_now([now = now ? std::move(now) : Now([] { return std::chrono::system_clock::now(); })] {
        return std::chrono::time_point_cast<time::TimePoint::duration>(std::chrono::floor<std::chrono::seconds>(now()));
    })
    , m_manifest(defaultManifest(m_now()))
{
    load();
}

void CapsuleModel::load()
{
    (void)base::createDirectories(base::parentDirectory(m_path), 0700);
    auto read = base::readKeptFile<LegacyCapsuleManifest>(m_path, kMaxManifestBytes, decodeManifest, m_now(), "LegacyCapsule");
    if (read.value) {
        m_manifest = std::move(*read.value);
        return;
    }
    // With neither a kept copy nor a problem reported, the defaults are used and m_loadProblem
    // stays empty.
    if (read.keptAs)
        m_loadProblem = fmt::format("The capsule file could not be read; it was kept as {}. Starting from the defaults.", *read.keptAs);
    else if (read.problem) {
        m_loadProblem = "The capsule file could not be read; nothing will be saved over it.";
        // Has to be set before the save below, which would otherwise replace the unreadable file.
        // Nothing clears it again, so this object never writes.
        m_keepsOut = true;
    }
    m_manifest.heirs = { { Uuid::random().text(), "Trusted heir", "Recovery share", true } };
    (void)save();
}

Expected<void> CapsuleModel::save()
{
    if (m_keepsOut)
        return fail("The capsule file is kept as it was.");
    auto bytes = KIV_TRY(encodeManifest(m_manifest));
    auto written = base::writeFileAtomically(m_path, bytes, 0600);
    if (!written)
        base::KIVLog::error(fmt::format("legacy capsule: {} was not saved: {}", m_path, written.error().message), "LegacyCapsule");
    return written;
}

Expected<std::string> CapsuleModel::digestManifest(const LegacyCapsuleManifest& manifest)
{
    return base::sha256Hex(KIV_TRY(encodeManifest(manifest)));
}

void CapsuleModel::refreshMesh(Peers peers)
{
    // Only the count goes into the manifest and its file; the peers themselves stay in memory.
    m_peers = std::move(peers);
    m_manifest.replication.lastPeerCount = static_cast<std::int64_t>(m_peers.size());
    m_status = m_peers.empty() ? std::string("No trusted mesh replicas yet") : fmt::format("{} trusted mesh replica candidate(s)", m_peers.size());
    (void)save();
}

bool CapsuleModel::addHeir(std::string_view name)
{
    auto trimmed = text::trimmedWhitespace(name);
    if (trimmed.empty())
        return false;
    m_manifest.heirs.push_back({ Uuid::random().text(), std::move(trimmed), "Heir", true });
    newHeirName.clear();
    m_manifest.updatedAt = m_now();
    m_status = "Heir added";
    (void)save();
    return true;
}

// What is sealed is the file as it stands just before the snapshot goes in,
// written afresh first, so a copy of that file checks against the digest.
bool CapsuleModel::sealSnapshot()
{
    auto digest = digestManifest(m_manifest);
    // Without a digest, save is not called and the digest's error takes the same path as a failed
    // write.
    if (auto saved = digest ? save() : Expected<void>(std::unexpected(digest.error())); !saved) {
        m_status = fmt::format("Not sealed: {}", saved.error().message);
        return false;
    }
    // The digest was taken before this copy gets its new time and snapshot, so it covers neither.
    // With two earlier snapshots it covers those two, and the third goes in front.
    auto sealed = m_manifest;
    sealed.updatedAt = m_now();
    sealed.sealedSnapshots.insert(sealed.sealedSnapshots.begin(),
        { Uuid::random().text(), sealed.updatedAt, *digest, static_cast<std::int64_t>(m_peers.size()), "Local sealed manifest; ready for mesh replication" });
    // save writes m_manifest, so the new one has to be in place first. If the write fails, the old
    // one returns and memory again matches the first save.
    auto before = std::exchange(m_manifest, std::move(sealed));
    if (auto saved = save(); !saved) {
        m_manifest = std::move(before);
        m_status = fmt::format("Not sealed: {}", saved.error().message);
        return false;
    }
    m_status = fmt::format("Sealed snapshot {}", digest->substr(0, kShownDigest));
    return true;
}

} // namespace kiv::capsule
