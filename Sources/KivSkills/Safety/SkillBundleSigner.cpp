/*
 * Turns a bundle folder into one line of text, signs that text and later checks it. Signing and
 * checking both build the text through signingText, so a change to its format, escaping or order
 * makes earlier signatures fail. The signature lives in the manifest, which the text itself
 * covers, so the manifest enters by its canonical bytes and the other files by their raw bytes.
 */
#include "KivSkills/Safety/SkillBundleSigner.h"

#include "KivSkills/BundleFiles.h"
#include "KivSkills/SkillBundle.h"

#include <fmt/format.h>

namespace kiv::skills {

namespace {

constexpr std::size_t kMaxSignedFileBytes = 256 * 1024 * 1024;

// Keeps the separators of the signed text out of path names.
std::string escapedPath(std::string_view path)
{
    std::string escaped;
    for (unsigned char c : path) {
        // The percent sign is escaped too, so two different paths cannot give the same text: "a|b"
        // becomes "a%7Cb", while "a%7Cb" becomes "a%257Cb". The unsigned char keeps UTF-8 bytes
        // from counting as below 0x20.
        if (c == '%' || c == '|' || c == ':' || c < 0x20)
            escaped += fmt::format("%{:02X}", c);
        else
            escaped += static_cast<char>(c);
    }
    return escaped;
}

Expected<std::string> manifestDigest(const std::filesystem::path& bundle)
{
    auto manifest = SkillBundle::readManifest(bundle);
    if (!manifest)
        return std::unexpected(manifest.error().toError());
    // Clears the field in the loaded copy; the file on disk keeps its stamp.
    manifest->updatedAt.clear();
    auto canonical = KIV_TRY(manifest->canonicalBytesForSigning());
    return SkillIntegrityVerifier::sha256Hash(canonical);
}

} // namespace

Expected<std::string> SkillBundleSigner::signingText(const std::filesystem::path& bundle)
{
    std::string text(kDomainTag);
    text += "|manifest:" + KIV_TRY(manifestDigest(bundle));
    auto entries = KIV_TRY(detail::walkFolder(bundle, detail::HiddenEntries::include));
    for (const auto& entry : entries) {
        // Folders leave no trace in the text, so adding an empty one does not break a signature.
        if (entry.type == detail::FolderEntry::Type::folder)
            continue;
        if (entry.type != detail::FolderEntry::Type::file)
            return fail(fmt::format("{} is a link or special file; a signed bundle holds only files and folders", entry.relative));
        // Hashing the raw manifest here would make sign invalidate its own result when it writes
        // the signature fields.
        if (entry.relative == SkillBundle::manifestFilename)
            continue;
        auto bytes = KIV_TRY(detail::readRegularFile(entry.absolute, kMaxSignedFileBytes));
        text += fmt::format("|{}:{}", escapedPath(entry.relative), SkillIntegrityVerifier::sha256Hash(bytes));
    }
    return text;
}

Expected<SkillManifest> SkillBundleSigner::sign(const std::filesystem::path& bundle, const SkillIntegrityVerifier::Configuration& configuration)
{
    // Must come before the signing call, which reads the private key that this step may have just
    // stored.
    auto identity = SkillIntegrityVerifier::ensureKeyPair(configuration);
    if (!identity)
        return fail("The node's signing identity could not be made; check that OpenSSL offers Ed25519.");
    auto text = KIV_TRY(signingText(bundle));
    auto signature = SkillIntegrityVerifier::sign(text, configuration);
    if (!signature)
        return fail("The bundle could not be signed: the stored private key is missing or damaged.");
    auto manifest = SkillBundle::readManifest(bundle);
    if (!manifest)
        return std::unexpected(manifest.error().toError());
    manifest->signature = *signature;
    manifest->signerPublicKey = identity->publicKey;
    manifest->signerNodeID = identity->nodeID;
    if (auto written = SkillBundle::writeManifest(*manifest, bundle); !written)
        return std::unexpected(written.error().toError());
    return std::move(*manifest);
}

bool SkillBundleSigner::verify(const std::filesystem::path& bundle)
{
    auto manifest = SkillBundle::readManifest(bundle);
    if (!manifest || !manifest->signature || !manifest->signerPublicKey)
        return false;
    // The text is rebuilt from the files on disk. The key comes from the manifest, so true ties
    // the files to that key, not to a known owner.
    auto text = signingText(bundle);
    if (!text)
        return false;
    return SkillIntegrityVerifier::verify(*text, *manifest->signature, *manifest->signerPublicKey);
}

} // namespace kiv::skills
