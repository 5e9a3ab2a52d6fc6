// Publishing a draft, the list of published bundles and the newest canvas
// bundle as a pattern to copy.

#include "KivDidOdura/Tools/DidOduraTools.h"

#include "KivDidOdura/Drafts/DraftPublisher.h"
#include "KivDidOdura/Drafts/ModuleDraftStore.h"
#include "KivDidOdura/Drafts/ModuleForgeServices.h"
#include "KivDidOdura/ModuleLanguage.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivText/Text.h"

#include "KivBase/NlohmannJson.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace kiv::didodura {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view kPublishedNote
    = "Bundle written. The host loader (static-rebuild or hot-load) is a separate downstream concern; restart Kiv after the loader is wired to pick up new bundles.";
constexpr std::string_view kCanvasPage = "canvas-source.html";
constexpr std::string_view kCanvasPagePath = "Resources/canvas-source.html";
// Pages up to this many characters come back whole; longer ones as a head
// and a tail around a marker.
constexpr std::size_t kWholePageCharacters = 4000;
constexpr std::size_t kPageHeadCharacters = 2000;
constexpr std::size_t kPageTailCharacters = 1500;
// A manifest is small; anything far bigger is not one.
constexpr std::size_t kMaxManifestBytes = 4 * 1024 * 1024;
constexpr std::size_t kMaxPageBytes = 16 * 1024 * 1024;

std::string entryShape()
{
    return fmt::format("`{}` that calls `{}std::make_shared<YourApp>())`", language::kEntryDeclaration, language::kAppRegistryCall);
}

std::string patternNotes()
{
    return fmt::format(
        "Mirror this exact shape for a new module. Three invariants the loader checks: (1) the app's `id()` MUST return the new module's targetAppId — they're string-compared in the registry; (2) the extern \"C\" {} must call {}...) (NOT KivControlRegistry — that's a different singleton); (3) if the module uses navigator.mediaDevices.getUserMedia (camera OR microphone), its WebEngineView MUST grant the page's feature permission request (onFeaturePermissionRequested → grantFeaturePermission(securityOrigin, feature, true)) BEFORE the page asks. Without that grant, the web engine silently rejects getUserMedia with a generic NotAllowedError. Resources/canvas-source.html lives at the BUNDLE ROOT, not under Sources/.",
        language::kEntrySymbol, language::kAppRegistryCall);
}

// The names in a folder, sorted; nothing when it cannot be listed.
std::optional<std::vector<std::string>> sortedNames(const std::string& folder, bool skipHidden)
{
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    if (error)
        return std::nullopt;
    std::vector<std::string> names;
    for (const auto& entry : listing) {
        auto name = entry.path().filename().string();
        if (!(skipHidden && name.starts_with(".")))
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<Json> readManifest(const std::string& path)
{
    auto bytes = base::readRegularFileNoFollow(path, kMaxManifestBytes);
    if (!bytes)
        return std::nullopt;
    auto parsed = json::parse(*bytes);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return std::move(*parsed);
}

bool isStringArray(const Json* value)
{
    return value && value->is_array() && std::all_of(value->begin(), value->end(), [](const Json& item) { return item.is_string(); });
}

Json publishedEntry(const Json& manifest, const std::string& manifestPath, const std::string& app, const std::string& stamp)
{
    Json entry = { { "manifestPath", manifestPath } };
    const auto* target = json::findString(manifest, "targetAppId");
    entry["targetAppId"] = target ? *target : app;
    const auto* published = json::findString(manifest, "publishedAt");
    entry["publishedAt"] = published ? *published : stamp;
    for (const char* key : { "displayName", "kind", "kit_version", "trust" }) {
        if (const auto* text = json::findString(manifest, key))
            entry[key] = *text;
    }
    if (const auto* files = json::find(manifest, "files"); isStringArray(files))
        entry["fileCount"] = files->size();
    if (const auto* requires_ = json::find(manifest, "requires"); isStringArray(requires_))
        entry["requires"] = *requires_;
    if (const auto* channels = json::find(manifest, "channels"); channels && channels->is_object())
        entry["channels"] = *channels;
    return entry;
}

struct Candidate {
    std::string manifestPath;
    std::string stamp;
    std::string targetAppId;
};

bool isCanvasModule(const Json& manifest)
{
    const auto* files = json::find(manifest, "files");
    if (!isStringArray(files))
        return false;
    bool compiled = false;
    bool page = false;
    for (const auto& file : *files) {
        const auto& path = file.get_ref<const std::string&>();
        compiled = compiled || language::isCompiledFile(path);
        page = page || path.find(kCanvasPage) != std::string::npos;
    }
    return compiled && page;
}

std::string pageSnippet(const std::string& page)
{
    auto count = text::characterCount(page);
    if (count <= kWholePageCharacters)
        return page;
    return text::characterPrefix(page, kPageHeadCharacters) + fmt::format("\n<!-- … truncated; full file is {} chars … -->\n", count)
        + text::characterSuffix(page, kPageTailCharacters);
}

std::string readUtf8(const std::string& path, std::size_t maxBytes, std::string fallback)
{
    auto bytes = base::readRegularFileNoFollow(path, maxBytes);
    if (!bytes || !text::isValidUtf8(*bytes))
        return fallback;
    return std::move(*bytes);
}

} // namespace

Expected<std::string> DidOduraTools::execPublish(const nlohmann::json& arguments)
{
    auto& store = m_dependencies.forge.draftStore();
    auto raw = stringArgument(arguments, "id");
    std::optional<Uuid> target;
    if (!raw.empty()) {
        auto shown = raw.size() > kMaxIdBytes ? text::firstCodePoints(raw, kMaxIdBytes) + "…" : raw;
        target = raw.size() > kMaxIdBytes ? std::nullopt : Uuid::parse(raw);
        if (!target)
            return fail("forge_publish: '" + shown + "' is not a valid UUID. Call forge_draft_list to see available ids.");
    } else {
        target = store.activeDraftId();
        if (!target)
            return fail("forge_publish: no draft id given and no active draft. Call forge_draft_select first or pass `id`.");
    }
    auto receipt = store.publish(*target);
    if (!receipt)
        return fail("forge_publish failed: " + receipt.error().message);
    return toolJSON({ { "draftId", receipt->draftId.text() }, { "targetAppId", receipt->targetAppId },
                        { "bundleDirectory", receipt->bundleDirectory }, { "manifestURL", receipt->manifestPath },
                        { "fileCount", receipt->fileCount }, { "publishedAt", time::iso8601(receipt->publishedAt) },
                        { "note", kPublishedNote } },
        "Published.");
}

Expected<std::string> DidOduraTools::execPublishedList(const nlohmann::json&)
{
    const auto& root = m_dependencies.forge.draftStore().publishedModulesDirectory();
    Json entries = Json::array();
    for (const auto& app : sortedNames(root, false).value_or(std::vector<std::string> {})) {
        auto stamps = sortedNames(root + "/" + app, false);
        for (const auto& stamp : stamps.value_or(std::vector<std::string> {})) {
            auto path = root + "/" + app + "/" + stamp + "/manifest.json";
            if (auto manifest = readManifest(path))
                entries.push_back(publishedEntry(*manifest, path, app, stamp));
        }
    }
    return toolJSON({ { "published", std::move(entries) } }, "{}");
}

Expected<std::string> DidOduraTools::execCanonicalPattern(const nlohmann::json&)
{
    // Only the folder's name is read here: it is fixed when the store is made.
    const auto& root = m_dependencies.forge.draftStore().publishedModulesDirectory();
    std::error_code error;
    if (!fs::exists(root, error))
        return fail("forge_canonical_pattern: no published-modules directory exists yet, so there is no pattern to return. Build the first module "
                    "by following the documented entry-point shape: "
            + entryShape() + ".");
    auto apps = sortedNames(root, true);
    if (!apps)
        return fail("forge_canonical_pattern: could not enumerate " + root);
    std::vector<Candidate> candidates;
    for (const auto& app : *apps) {
        for (const auto& stamp : sortedNames(root + "/" + app, true).value_or(std::vector<std::string> {})) {
            auto path = root + "/" + app + "/" + stamp + "/manifest.json";
            if (auto manifest = readManifest(path); manifest && isCanvasModule(*manifest))
                candidates.push_back({ path, stamp, app });
        }
    }
    if (candidates.empty())
        return fail("forge_canonical_pattern: no canvas-style modules have been published yet — nothing to pattern-match against. Use this exact shape: "
            + entryShape() + ", with the app's `id()` returning the targetAppId and the page at Resources/canvas-source.html.");
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.stamp > b.stamp; });
    const auto& chosen = candidates.front();
    auto bundle = fs::path(chosen.manifestPath).parent_path().string();
    auto entry = readUtf8(bundle + "/" + std::string(language::kEntryFile), kMaxPageBytes, "// (entry source unavailable)");
    auto page = readUtf8(bundle + "/" + std::string(kCanvasPagePath), kMaxPageBytes, "");
    return toolJSON({ { "targetAppId", chosen.targetAppId }, { "publishedStamp", chosen.stamp }, { "manifestPath", chosen.manifestPath },
                        { "moduleEntryCpp", std::move(entry) }, { "canvasSourceHtmlSnippet", pageSnippet(page) }, { "notes", patternNotes() } },
        "{}");
}

} // namespace kiv::didodura
