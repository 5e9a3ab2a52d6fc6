#include "KivDidOdura/Tools/PublishedBundleTools.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/KIVLog.h"
#include "KivBase/NlohmannJson.h"
#include "KivDidOdura/DirectoryWalk.h"
#include "KivDidOdura/Signing/BundleDigests.h"
#include "KivDidOdura/Signing/ManifestSigner.h"
#include "KivDidOdura/Tools/DidOduraTools.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivText/Text.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace kiv::didodura {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLiveNote = "Patched on disk AND hot-swapped into the live mod bundle; the running canvas reloaded. No rebuild needed.";
constexpr std::string_view kNotLiveNote = "Patched on disk, but the hot-swap to the LIVE mod did NOT take (no matching loaded module, or write "
                                          "failed) — the running mod still shows the OLD code. Tell the user it needs a rebuild/reinstall to "
                                          "go live; do not claim it's live.";

// Dots collapsed, no trailing slash, links left as they are.
std::string absoluteStandardized(const std::string& path)
{
    std::error_code error;
    auto absolute = fs::absolute(path, error);
    auto text = (error ? fs::path(path) : absolute).lexically_normal().string();
    while (text.size() > 1 && text.ends_with('/'))
        text.pop_back();
    return text;
}

std::string withSlash(std::string path)
{
    if (!path.ends_with('/'))
        path += '/';
    return path;
}

bool isWithin(const std::string& path, const std::string& folder)
{
    return path == folder || path.starts_with(withSlash(folder));
}

// Links resolved; nothing when the path does not exist.
std::optional<std::string> realPath(const std::string& path)
{
    std::error_code error;
    auto resolved = fs::canonical(path, error);
    if (error)
        return std::nullopt;
    return resolved.string();
}

// The first and last `count` characters of valid UTF-8 text.
std::size_t bytesOfFirstCharacters(std::string_view text, std::size_t count)
{
    std::size_t offset = 0;
    for (std::size_t seen = 0; offset < text.size() && seen < count; ++seen) {
        do
            ++offset;
        while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80);
    }
    return offset;
}

std::size_t offsetOfLastCharacters(std::string_view text, std::size_t count)
{
    std::size_t offset = text.size();
    for (std::size_t seen = 0; offset > 0 && seen < count; ++seen) {
        do
            --offset;
        while (offset > 0 && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80);
    }
    return offset;
}

std::string backupName(time::TimePoint now)
{
    auto stamp = time::iso8601(now, time::Precision::milliseconds);
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    return stamp + ".bak";
}

} // namespace

PublishedBundleTools::PublishedBundleTools(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
}

std::optional<std::string> PublishedBundleTools::resolveBundleDir(const std::string& manifestPath) const
{
    auto manifest = absoluteStandardized(manifestPath);
    if (fs::path(manifest).filename() != "manifest.json")
        return std::nullopt;
    auto bundle = fs::path(manifest).parent_path().string();
    auto root = absoluteStandardized(m_deps.publishedModulesDirectory);
    if (!withSlash(bundle).starts_with(withSlash(root)))
        return std::nullopt;
    std::error_code error;
    if (!fs::is_directory(bundle, error) || !fs::exists(manifest, error))
        return std::nullopt;
    // No link inside the tree may lead out of it.
    auto realBundle = realPath(bundle);
    auto realRoot = realPath(root);
    if (!realBundle || !realRoot || !withSlash(*realBundle).starts_with(withSlash(*realRoot)))
        return std::nullopt;
    return bundle;
}

std::optional<std::string> PublishedBundleTools::resolveBundleFile(const std::string& bundleDir, const std::string& relPath)
{
    auto relative = text::trimmedWhitespace(relPath);
    if (relative.empty() || relative.starts_with('/'))
        return std::nullopt;
    auto file = (fs::path(bundleDir) / relative).lexically_normal().string();
    while (file.size() > 1 && file.ends_with('/'))
        file.pop_back();
    if (!isWithin(file, bundleDir))
        return std::nullopt;
    return file;
}

std::optional<std::string> PublishedBundleTools::readInside(const std::string& bundleDir, const std::string& file, std::size_t maxBytes)
{
    auto realFile = realPath(file);
    auto realBundle = realPath(bundleDir);
    if (!realFile || !realBundle || !realFile->starts_with(withSlash(*realBundle)))
        return std::nullopt;
    return base::readRegularFileNoFollow(file, maxBytes);
}

Expected<std::string> PublishedBundleTools::publishedFiles(const nlohmann::json& arguments) const
{
    auto manifestPath = stringArgument(arguments, "manifest_path");
    if (manifestPath.empty())
        return fail("forge_published_files requires `manifest_path`.");
    auto bundle = resolveBundleDir(manifestPath);
    if (!bundle) {
        return fail("forge_published_files: manifest_path '" + manifestPath
            + "' is not inside the published-modules root or does not resolve to a bundle. Call forge_published_list to discover valid "
              "manifest paths.");
    }
    auto files = nlohmann::json::array();
    bool listed = walkVisible(*bundle, [&](const WalkEntry& entry) {
        std::error_code error;
        // A link is not a file of the bundle, whatever it points at.
        if (fs::symlink_status(entry.path, error).type() != fs::file_type::regular || error)
            return true;
        auto size = fs::file_size(entry.path, error);
        files.push_back({ { "rel_path", entry.relativePath }, { "size_bytes", error ? 0 : size } });
        return true;
    });
    if (!listed)
        return fail("forge_published_files: couldn't enumerate " + *bundle + ".");
    std::stable_sort(files.begin(), files.end(),
        [](const nlohmann::json& left, const nlohmann::json& right) { return left["rel_path"].get<std::string>() < right["rel_path"].get<std::string>(); });
    return toolJSON(nlohmann::json { { "bundle_dir", *bundle }, { "files", std::move(files) } }, "{}");
}

Expected<std::string> PublishedBundleTools::publishedRead(const nlohmann::json& arguments) const
{
    auto manifestPath = stringArgument(arguments, "manifest_path");
    auto relPath = stringArgument(arguments, "rel_path");
    if (manifestPath.empty() || relPath.empty())
        return fail("forge_published_read requires `manifest_path` and `rel_path`.");
    auto bundle = resolveBundleDir(manifestPath);
    if (!bundle)
        return fail("forge_published_read: manifest_path '" + manifestPath + "' is not inside the published-modules root.");
    auto file = resolveBundleFile(*bundle, relPath);
    if (!file)
        return fail("forge_published_read: rel_path '" + relPath + "' escapes the bundle root or is invalid.");
    auto bytes = readInside(*bundle, *file, kMaxReadBytes);
    if (!bytes)
        return fail("forge_published_read: couldn't read '" + relPath + "' (file may not exist).");
    if (!text::isValidUtf8(*bytes))
        return fail("forge_published_read: '" + relPath + "' is not UTF-8 text. Binary files aren't readable through this tool.");

    nlohmann::json answer { { "rel_path", relPath }, { "size_bytes", bytes->size() }, { "truncated", bytes->size() > kWholeReadBytes } };
    if (bytes->size() <= kWholeReadBytes) {
        answer["content"] = *bytes;
    } else {
        std::string_view text = *bytes;
        auto head = text.substr(0, bytesOfFirstCharacters(text, kReadEdgeCharacters));
        auto tail = text.substr(offsetOfLastCharacters(text, kReadEdgeCharacters));
        answer["content"] = std::string(head) + "\n\n…[" + std::to_string(bytes->size() - kWholeReadBytes) + " bytes elided to fit context]…\n\n"
            + std::string(tail);
    }
    return toolJSON(answer, "{}");
}

Expected<std::string> PublishedBundleTools::publishedPatch(const nlohmann::json& arguments)
{
    auto manifestPath = stringArgument(arguments, "manifest_path");
    auto relPath = stringArgument(arguments, "rel_path");
    auto oldString = stringArgument(arguments, "old_string");
    auto newString = stringArgument(arguments, "new_string");
    if (manifestPath.empty() || relPath.empty())
        return fail("forge_published_patch requires `manifest_path` and `rel_path`.");
    if (oldString.empty())
        return fail("forge_published_patch: `old_string` cannot be empty — that would prepend to the file rather than patching it.");
    if (oldString == newString)
        return fail("forge_published_patch: `old_string` and `new_string` are identical — nothing to patch.");
    if (oldString.size() > kMaxPatchArgumentBytes || newString.size() > kMaxPatchArgumentBytes)
        return fail("forge_published_patch: `old_string` and `new_string` are limited to 1 MiB each — patch a smaller piece at a time.");
    auto quarantine = realPath(m_deps.storeQuarantine).value_or(absoluteStandardized(m_deps.storeQuarantine));
    auto manifestFolder = fs::path(absoluteStandardized(manifestPath)).parent_path().string();
    if (isWithin(realPath(manifestFolder).value_or(manifestFolder), quarantine) || isWithin(manifestFolder, absoluteStandardized(m_deps.storeQuarantine)))
        return fail("forge_published_patch: refused — only bundles you published can be patched.");
    auto bundle = resolveBundleDir(manifestPath);
    if (!bundle)
        return fail("forge_published_patch: manifest_path '" + manifestPath + "' is not inside the published-modules root.");
    auto file = resolveBundleFile(*bundle, relPath);
    if (!file)
        return fail("forge_published_patch: rel_path '" + relPath + "' escapes the bundle root or is invalid.");

    std::lock_guard serial(m_patchMutex);
    auto bytes = readInside(*bundle, *file, kMaxPatchedFileBytes);
    if (!bytes || !text::isValidUtf8(*bytes))
        return fail("forge_published_patch: couldn't read '" + relPath + "' as UTF-8.");
    auto first = bytes->find(oldString);
    if (first == std::string::npos) {
        return fail("forge_published_patch: `old_string` not found in '" + relPath
            + "'. Use forge_published_read first to copy an exact substring including surrounding context.");
    }
    if (bytes->find(oldString, first + oldString.size()) != std::string::npos) {
        return fail("forge_published_patch: `old_string` matches multiple locations in '" + relPath
            + "' — include more surrounding context so the match is unique.");
    }
    auto patched = *bytes;
    patched.replace(first, oldString.size(), newString);
    if (patched.size() > kMaxPatchedFileBytes)
        return fail("forge_published_patch: the patched '" + relPath + "' would be larger than 8 MiB — nothing was changed.");

    auto backup = backUp(*bundle, *file, *bytes);
    if (auto written = base::writeFileAtomically(*file, patched); !written)
        return fail("forge_published_patch: write failed: " + written.error().message);
    resign(*bundle);
    m_deps.center.post(kFileWrote, nlohmann::json { { "path", relPath }, { "content", newString } });

    auto appId = fs::path(*bundle).parent_path().filename().string();
    auto swapped = m_deps.hotSwap ? m_deps.hotSwap(appId, relPath, patched) : std::nullopt;
    if (swapped)
        m_deps.center.post(kModReload, nlohmann::json { { "appId", *swapped } });
    bool live = swapped.has_value();
    nlohmann::json answer { { "rel_path", relPath },
        { "bundle_dir", *bundle },
        { "bytes_before", bytes->size() },
        { "bytes_after", patched.size() },
        { "backup", backup },
        { "live_mod_updated", live },
        { "requiresReload", !live },
        { "note", live ? kLiveNote : kNotLiveNote } };
    return toolJSON(answer, "Patched.");
}

std::string PublishedBundleTools::backUp(const std::string& bundleDir, const std::string& file, const std::string& bytes) const
{
    auto relative = fs::path(realPath(file).value_or(file)).lexically_relative(realPath(bundleDir).value_or(bundleDir));
    auto folder = fs::path(bundleDir) / kBackupFolder / relative;
    auto backup = (folder / backupName(m_deps.now ? m_deps.now() : time::Clock::now())).string();
    if (!base::createDirectories(folder.string()) || !base::writeFileAtomically(backup, bytes))
        return backup;

    struct Entry {
        fs::path path;
        fs::file_time_type modified;
    };
    std::vector<Entry> entries;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error)) {
        if (item.path().filename().string().starts_with('.'))
            continue;
        std::error_code timeError;
        auto modified = fs::last_write_time(item.path(), timeError);
        entries.push_back({ item.path(), timeError ? fs::file_time_type::min() : modified });
    }
    if (entries.size() <= kMaxBackupsPerFile)
        return backup;
    // Newest first; names carry the time, so they break ties of equal dates.
    std::sort(entries.begin(), entries.end(), [](const Entry& left, const Entry& right) {
        if (left.modified != right.modified)
            return left.modified > right.modified;
        return left.path.filename() > right.path.filename();
    });
    for (std::size_t index = kMaxBackupsPerFile; index < entries.size(); ++index)
        fs::remove_all(entries[index].path, error);
    return backup;
}

// A patched bundle keeps verifying: its digests are taken again and the
// manifest signed anew with this machine's key.
void PublishedBundleTools::resign(const std::string& bundleDir) const
{
    auto manifestPath = bundleDir + "/manifest.json";
    auto manifest = base::readFile(manifestPath);
    auto parsed = json::parse(manifest ? *manifest : std::string {});
    if (!manifest || !parsed || !parsed->is_object()) {
        print("[DidOdura] forge_published_patch: manifest of " + bundleDir + " is unreadable; not re-signed");
        return;
    }
    auto digests = computeFileDigests(bundleDir);
    if (!digests) {
        print("[DidOdura] forge_published_patch: digests of " + bundleDir + " failed: " + digests.error().message);
        return;
    }
    (*parsed)[std::string(kFileDigestsField)] = std::move(*digests);
    auto signedManifest = m_deps.signer.sign(*parsed);
    if (!signedManifest) {
        print("[DidOdura] forge_published_patch: re-signing " + bundleDir + " failed: " + signedManifest.error().message);
        return;
    }
    auto bytes = json::checkedDump(*signedManifest, json::Layout::pretty);
    if (!bytes || !base::writeFileAtomically(manifestPath, *bytes))
        print("[DidOdura] forge_published_patch: writing the re-signed manifest of " + bundleDir + " failed");
}

void PublishedBundleTools::print(const std::string& line) const
{
    if (m_deps.log) {
        m_deps.log(line);
        return;
    }
    base::KIVLog::info(line, {});
}

} // namespace kiv::didodura
