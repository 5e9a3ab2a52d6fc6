/*
 * Reads and writes the files of a skill bundle folder: the manifest as JSON, the read-me as plain
 * text. A manifest is read from bytes through json::parse to decodeManifest, and written back
 * through encodeManifest and json::dump. Each manifest step that fails becomes a SkillError whose
 * kind tells a file problem from a content problem. Nothing is kept between calls.
 */
#include "KivSkills/SkillBundle.h"

#include "KivBase/Files.h"
#include "KivSkills/BundleFiles.h"
#include "KivText/Text.h"

#include <algorithm>
#include <system_error>

namespace kiv::skills {

namespace fs = std::filesystem;

namespace {

// Manifests and read-mes are small; a bigger file is not one of ours.
constexpr std::size_t kMaxManifestBytes = 8 * 1024 * 1024;

bool hasBundleExtension(const fs::path& path)
{
    auto extension = path.extension().string();
    // To std::filesystem a name such as ".kivskill" has no extension, so it is refused here; the
    // check also keeps substr(1) within range.
    if (extension.empty())
        return false;
    return text::asciiLowercased(extension.substr(1)) == SkillBundle::bundleExtension;
}

} // namespace

bool SkillBundle::looksLikeBundle(const fs::path& path)
{
    return hasBundleExtension(path) && detail::isDirectory(path) && detail::exists(manifestURL(path));
}

SkillExpected<SkillManifest> SkillBundle::readManifest(const fs::path& bundle)
{
    auto path = manifestURL(bundle);
    // Checked before reading, so that an absent manifest gets its own error, apart from one that
    // exists but cannot be read.
    if (!detail::exists(path))
        return skillFailure(SkillError::bundleMissingManifest(path.string()));
    auto bytes = detail::readRegularFile(path, kMaxManifestBytes);
    if (!bytes)
        return skillFailure(SkillError::ioFailure("read manifest: " + bytes.error().message));
    auto document = json::parse(*bytes);
    if (!document)
        return skillFailure(SkillError::invalidManifest(document.error().message));
    auto manifest = decodeManifest(*document);
    if (!manifest)
        return skillFailure(SkillError::invalidManifest(manifest.error().message));
    return std::move(*manifest);
}

SkillExpected<void> SkillBundle::writeManifest(const SkillManifest& manifest, const fs::path& bundle)
{
    if (auto created = base::createDirectories(bundle.string()); !created)
        return skillFailure(SkillError::ioFailure("create bundle dir: " + created.error().message));
    // Encoding is finished before the file is touched, so a manifest that cannot be encoded leaves
    // the one on disk as it was.
    auto document = encodeManifest(manifest);
    if (!document)
        return skillFailure(SkillError::invalidManifest("encode failed: " + document.error().message));
    auto text = json::dump(*document, json::Layout::pretty);
    if (auto written = base::writeFileAtomically(manifestURL(bundle).string(), text); !written)
        return skillFailure(SkillError::ioFailure("write manifest: " + written.error().message));
    return {};
}

std::string SkillBundle::defaultDirectoryName(const SkillManifest& manifest)
{
    // An id of "Tools/My Skill" gives "tools-my-skill.kivskill"; a "/" left in would make the name
    // a nested path.
    auto name = text::lowercased(manifest.id);
    std::replace(name.begin(), name.end(), '/', '-');
    std::replace(name.begin(), name.end(), ' ', '-');
    return name + "." + std::string(bundleExtension);
}

std::optional<std::string> SkillBundle::readReadme(const fs::path& bundle)
{
    auto bytes = detail::readRegularFile(readmeURL(bundle), kMaxManifestBytes);
    if (!bytes || !text::isValidUtf8(*bytes))
        return std::nullopt;
    return std::move(*bytes);
}

} // namespace kiv::skills
