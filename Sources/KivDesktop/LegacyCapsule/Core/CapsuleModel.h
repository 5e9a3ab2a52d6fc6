#pragma once

#include "KivBase/PairedPeerRecords.h"
#include "KivLegacyCapsuleCore/CapsuleManifest.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv::capsule {

// The Legacy Capsule's state over legacy-capsule.json: the manifest (the
// defaults with one "Trusted heir" when there is no usable file, written at
// once), the paired peers of the last refresh and the status line. A file
// that cannot be read is kept aside as "<name>.corrupt-<stamp>" first. A
// seal covers the bytes the file would hold without the new snapshot, and
// is refused when those bytes cannot be made or written. Main thread.
class CapsuleModel {
public:
    using Now = std::function<time::TimePoint()>;
    using Peers = std::vector<base::PairedPeerMetadata>;

    explicit CapsuleModel(std::string path, Now now = {});

    const LegacyCapsuleManifest& manifest() const { return m_manifest; }
    LegacyCapsuleManifest& editableManifest() { return m_manifest; }
    const Peers& meshPeers() const { return m_peers; }
    const std::string& status() const { return m_status; }
    const std::optional<std::string>& loadProblem() const { return m_loadProblem; }

    void refreshMesh(Peers peers);
    // False, changing nothing, when the name is blank.
    bool addHeir(std::string_view name);
    // False, with the reason in the status, when nothing could be sealed.
    bool sealSnapshot();

    // The SHA-256 of the manifest's file bytes, in lower-case hex.
    static Expected<std::string> digestManifest(const LegacyCapsuleManifest& manifest);

    std::string newHeirName;

private:
    void load();
    Expected<void> save();

    std::string m_path;
    Now m_now;
    LegacyCapsuleManifest m_manifest;
    Peers m_peers;
    std::string m_status { "Local capsule ready" };
    std::optional<std::string> m_loadProblem;
    bool m_keepsOut { false };
};

} // namespace kiv::capsule
