/*
 * Judges a manifest path by resolving it and comparing it with two folders. isAcceptable passes a
 * path in the published tree at once and sends one in the quarantine on to verifySignedManifest,
 * which checks signature, file digests and publisher in that order. Paths elsewhere are refused
 * without a log line.
 */
#include "KivDidOdura/Publishing/VirUrodoGate.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/KIVLog.h"
#include "KivBase/NlohmannJson.h"
#include "KivDidOdura/Signing/BundleDigests.h"
#include "KivDidOdura/Signing/ManifestSigner.h"
#include "KivDidOdura/Signing/PublishingIdentity.h"
#include "KivText/Text.h"

#include <cstdio>
#include <filesystem>

namespace kiv::didodura {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTag = "[VirUrodoGate] ";

// Links are resolved on both sides, so a link inside a folder cannot make a
// path outside it look inside; a part that does not exist yet is
// normalised textually.
std::optional<fs::path> resolved(const std::string& path)
{
    if (path.empty())
        return std::nullopt;
    std::error_code error;
    auto real = fs::weakly_canonical(fs::path(path), error);
    if (error)
        return std::nullopt;
    return real;
}

// `path` must already be resolved, while `folder` is resolved here. A folder that cannot be
// resolved contains nothing.
bool isBelow(const fs::path& path, const std::string& folder, bool folderItself)
{
    auto root = resolved(folder);
    if (!root)
        return false;
    auto text = path.string();
    auto rootText = root->string();
    if (folderItself && text == rootText)
        return true;
    // The added slash keeps sibling names apart: /data/mods contains /data/mods/a but not
    // /data/mods-old/a.
    return text.starts_with(rootText + "/");
}

} // namespace

VirUrodoGate::Locations VirUrodoGate::Locations::resolve(const std::string& dataDirectory, const std::optional<std::string>& publishedOverride)
{
    Locations locations;
    locations.publishedTree = publishedOverride && !publishedOverride->empty() ? *publishedOverride : dataDirectory + "/published-modules";
    // The override moves only the published tree; the quarantine stays under the data directory.
    locations.quarantine = dataDirectory + "/virurodo-quarantine";
    return locations;
}

// The identity is kept by reference and must outlive the gate.
VirUrodoGate::VirUrodoGate(Locations locations, PublishingIdentity& identity, Log log)
    : m_locations(std::move(locations))
    , m_identity(identity)
    , m_log(std::move(log))
{
}

void VirUrodoGate::print(const std::string& line) const
{
    if (m_log) {
        m_log(line);
        return;
    }
    base::KIVLog::info(line, {});
}

bool VirUrodoGate::isAcceptable(const std::string& manifestPath)
{
    auto path = resolved(manifestPath);
    if (!path)
        return false;
    if (isBelow(*path, m_locations.publishedTree, true))
        return true;
    // Verifies the resolved path, the same one whose location was just checked, not the path as
    // given.
    return isBelow(*path, m_locations.quarantine, false) && verifySignedManifest(path->string());
}

bool VirUrodoGate::isTrustedPublisher(std::string_view publicKeyHex)
{
    auto candidate = text::asciiLowercased(publicKeyHex);
    // Answers before the identity is asked for its key, so an empty candidate does not create one.
    if (candidate.empty())
        return false;
    auto own = m_identity.publicKeyHex();
    return own && text::asciiLowercased(*own) == candidate;
}

bool VirUrodoGate::verifySignedManifest(const std::string& manifestPath)
{
    auto bytes = base::readRegularFile(manifestPath);
    // An unreadable file is turned into a failed parse, so both cases share the refusal below.
    auto manifest = bytes ? json::parse(*bytes) : fail("unreadable");
    if (!manifest || !manifest->is_object()) {
        print(std::string(kTag) + "refused: cannot read manifest at " + manifestPath);
        return false;
    }
    if (!ManifestSigner::verify(*manifest)) {
        print(std::string(kTag) + "refused: Ed25519 signature verification failed for " + fs::path(manifestPath).filename().string());
        return false;
    }
    // The digests come from the manifest itself, so they count only once its signature has been
    // verified.
    if (auto files = checkFileDigests(fs::path(manifestPath).parent_path(), *manifest); !files) {
        print(std::string(kTag) + "refused: " + files.error().message);
        return false;
    }
    auto key = ManifestSigner::publisherKey(*manifest).value_or("");
    // Shortened for the log lines only; the decision uses the full key.
    auto fingerprint = ManifestSigner::publisherFingerprint(*manifest).value_or("").substr(0, PublishingIdentity::kNamespaceLength);
    // A valid signature shows only that the holder of the named key signed; this step ties that
    // key to this machine.
    if (isTrustedPublisher(key)) {
        print(std::string(kTag) + "accepted: publisher fingerprint=" + fingerprint + " trusted");
        return true;
    }
    print(std::string(kTag) + "refused: publisher fingerprint=" + fingerprint + " not in trust set");
    return false;
}

} // namespace kiv::didodura
