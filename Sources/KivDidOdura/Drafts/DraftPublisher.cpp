#include "KivDidOdura/Drafts/DraftPublisher.h"

#include "KivAppKit/ModuleTrust.h"
#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/KIVLog.h"
#include "KivBase/NlohmannJson.h"
#include "KivDidOdura/Publishing/PublishedIndex.h"
#include "KivDidOdura/Signing/BundleDigests.h"
#include "KivDidOdura/Signing/ManifestSigner.h"
#include "KivDidOdura/StaticAnalysisGate.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace kiv::didodura {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPublishLogTag = "[ModuleDraftStore.publish] ";
constexpr std::size_t kListedBlockers = 5;
constexpr std::string_view kEntryPointConvention = "extern \"C\" KIV_MODULE_EXPORT int32_t kiv_module_main()"
                                                   " — return 0 on success, non-zero to surface a load error. Inside, call "
                                                   "KivControlRegistry::shared().registerApp(...) for any new apps the bundle provides.";

bool isPublished(std::string_view path)
{
    return path.starts_with("Sources/") || path.starts_with("Resources/");
}

bool isUsableFolderName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string blockedText(const std::vector<StaticScanSummary::Blocker>& blockers)
{
    auto text = fmt::format("Static analysis blocked publish ({} issue{}):", blockers.size(), blockers.size() == 1 ? "" : "s");
    for (std::size_t index = 0; index < std::min(blockers.size(), kListedBlockers); ++index) {
        const auto& finding = blockers[index];
        text += fmt::format("\n  · {} at {}:{} — {}", finding.ruleId, finding.file, finding.line, finding.message);
    }
    if (blockers.size() > kListedBlockers)
        text += fmt::format("\n  · (… and {} more)", blockers.size() - kListedBlockers);
    return text;
}

// Removes the stamp folder of a publish that did not finish, so a failure
// leaves nothing a loader or the index could mistake for a bundle.
class StampFolder {
public:
    explicit StampFolder(fs::path path)
        : m_path(std::move(path))
    {
    }
    ~StampFolder()
    {
        if (m_keep)
            return;
        std::error_code error;
        fs::remove_all(m_path, error);
    }
    StampFolder(const StampFolder&) = delete;
    StampFolder& operator=(const StampFolder&) = delete;

    const fs::path& path() const { return m_path; }
    void keep() { m_keep = true; }

private:
    fs::path m_path;
    bool m_keep { false };
};

Expected<void> checkSize(const PublishSource& source, const std::vector<std::string>& selected)
{
    if (selected.size() > DraftPublisher::kMaxFiles)
        return fail("publish refused: draft exceeds 1,000 files");
    std::uintmax_t total = 0;
    for (const auto& relative : selected) {
        auto path = source.resolve(relative);
        std::error_code error;
        auto size = path ? fs::file_size(*path, error) : 0;
        total += error ? 0 : size;
        if (total > DraftPublisher::kMaxBytes)
            return fail("publish refused: draft exceeds 250 MiB");
    }
    return {};
}

Expected<void> copyFiles(const PublishSource& source, const std::vector<std::string>& selected, const fs::path& bundle)
{
    for (const auto& relative : selected) {
        auto from = source.resolve(relative);
        if (!from)
            continue;
        auto to = bundle / relative;
        std::error_code error;
        fs::create_directories(to.parent_path(), error);
        std::error_code missing;
        if (!error && fs::exists(fs::symlink_status(to, missing)))
            fs::remove_all(to, error);
        if (!error)
            fs::copy_file(*from, to, fs::copy_options::overwrite_existing, error);
        if (error)
            return fail("Failed to copy draft sources: " + relative + ": " + error.message());
    }
    return {};
}

} // namespace

Expected<StaticScanSummary> staticAnalysisScan(const std::string& bundleDirectory)
{
    auto report = StaticAnalysisGate::scan(bundleDirectory);
    if (!report)
        return fail(report.error().description());
    StaticScanSummary summary;
    for (const auto& finding : report->findings) {
        if (finding.severity == StaticAnalysisGate::Severity::block)
            summary.blockers.push_back({ finding.ruleId, finding.file, finding.line, finding.message });
    }
    summary.warningCount = report->warningCount();
    return summary;
}

DraftPublisher::DraftPublisher(Options options)
    : m_options(std::move(options))
{
}

void DraftPublisher::print(const std::string& line) const
{
    if (m_options.log) {
        m_options.log(line);
        return;
    }
    base::KIVLog::info(line, {});
}

Expected<PublishReceipt> DraftPublisher::publish(const PublishSource& source)
{
    const auto& draft = source.draft;
    std::vector<std::string> selected;
    std::copy_if(source.files.begin(), source.files.end(), std::back_inserter(selected), isPublished);
    if (selected.empty())
        return fail("Draft has no Sources/ files to publish.");
    KIV_TRY(checkSize(source, selected));
    auto now = std::chrono::time_point_cast<std::chrono::seconds>(m_options.now ? m_options.now() : time::Clock::now());
    auto publishedAt = time::iso8601(now);
    auto stamp = publishedAt;
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    if (!isUsableFolderName(draft.targetAppId))
        return fail("Failed to copy draft sources: the target app id '" + draft.targetAppId + "' is not a valid folder name");

    auto bundlePath = fs::path(m_options.publishedModulesDirectory) / draft.targetAppId / stamp;
    std::error_code error;
    // A second publish in the same second starts from an empty folder, so
    // the bundle holds exactly the files of one publish.
    fs::remove_all(bundlePath, error);
    fs::create_directories(bundlePath, error);
    if (error)
        return fail("Failed to copy draft sources: " + error.message());
    StampFolder bundle(bundlePath);
    KIV_TRY(copyFiles(source, selected, bundle.path()));

    nlohmann::json manifest = {
        { "schemaVersion", kSchemaVersion },
        { "kit_version", appkit::kKivAppKitVersion },
        { "requires", nlohmann::json::array() },
        { "trust", "author-signed" },
        { "channels", { { "publishes", nlohmann::json::array() }, { "subscribes", nlohmann::json::array() } } },
        { "draftId", draft.id.text() },
        { "targetAppId", draft.targetAppId },
        { "displayName", draft.name },
        { "priceCents", draft.priceCents },
        { "publishedAt", publishedAt },
        { "files", selected },
        { "entryPointConvention", kEntryPointConvention },
    };
    if (auto handle = m_options.claimedHandle ? m_options.claimedHandle() : std::nullopt; handle && !handle->empty())
        manifest["creatorHandle"] = *handle;

    auto report = m_options.scan ? m_options.scan(bundle.path().string()) : fail("no static analysis gate in this program");
    if (!report) {
        print(std::string(kPublishLogTag) + "static analysis scan failed: " + report.error().message + " — publishing without gate");
    } else if (!report->blockers.empty()) {
        return fail(blockedText(report->blockers));
    } else if (report->warningCount > 0) {
        print(fmt::format("{}{} static-analysis warnings for draft {}", kPublishLogTag, report->warningCount, draft.id.text()));
    }

    auto digests = computeFileDigests(bundle.path());
    if (!digests)
        return fail("Failed to copy draft sources: " + digests.error().message);
    manifest[std::string(kFileDigestsField)] = std::move(*digests);
    if (auto signedManifest = m_options.signer.sign(manifest))
        manifest = std::move(*signedManifest);
    else
        print(std::string(kPublishLogTag) + "sign failed for draft " + draft.id.text() + ": " + signedManifest.error().message + " — writing unsigned manifest");

    auto bytes = json::checkedDump(manifest, json::Layout::pretty);
    auto manifestPath = bundle.path() / "manifest.json";
    if (!bytes || !base::writeFileAtomically(manifestPath.string(), *bytes))
        return fail("Failed to write publish manifest.");
    bundle.keep();
    (void)m_options.index.rebuild();
    return PublishReceipt { draft.id, draft.targetAppId, bundle.path().string(), manifestPath.string(), selected.size(), now };
}

} // namespace kiv::didodura
