#pragma once

#include "KivBase/Error.h"
#include "KivSkills/Safety/SkillIntegrityVerifier.h"
#include "KivSkills/SkillManifest.h"

#include <filesystem>
#include <string>

namespace kiv::skills {

// Signs a whole bundle, not just its manifest: the signed text names the
// SHA-256 of the manifest's canonical bytes and of every other file, so a
// changed, added or removed file fails verification. The signature, the
// signer's public key and node id are kept in the manifest, whose canonical
// bytes leave them out. The manifest's updatedAt is left out too, because
// installing a bundle restamps it.
class SkillBundleSigner {
public:
    static constexpr std::string_view kDomainTag = "kiv-skill-bundle-v1";

    // Fails on a link or special file in the bundle, and on an unreadable file.
    static Expected<std::string> signingText(const std::filesystem::path& bundle);

    // Signs with the node's identity (made when missing) and writes the
    // three signature fields into the bundle's manifest.
    static Expected<SkillManifest> sign(const std::filesystem::path& bundle, const SkillIntegrityVerifier::Configuration& configuration);

    // True only when the manifest carries a signature and key that match the
    // bundle's files as they are now.
    static bool verify(const std::filesystem::path& bundle);
};

} // namespace kiv::skills
