#pragma once

#include "KivBase/Error.h"
#include "KivBase/Time.h"
#include "KivBase/Uuid.h"
#include "KivDidOdura/Drafts/ModuleDraft.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::didodura {

class ManifestSigner;
class PublishedIndex;

struct PublishReceipt {
    Uuid draftId;
    std::string targetAppId;
    std::string bundleDirectory;
    std::string manifestPath;
    std::size_t fileCount { 0 };
    time::TimePoint publishedAt;
};

// What publishing needs of the static analysis gate's report on a bundle.
struct StaticScanSummary {
    struct Blocker {
        std::string ruleId;
        std::string file;
        std::size_t line { 0 };
        std::string message;
    };
    std::vector<Blocker> blockers;
    std::size_t warningCount { 0 };
};

// Scans a bundle folder; the error is the gate's own text for a folder it
// could not read.
using StaticScan = std::function<Expected<StaticScanSummary>(const std::string& bundleDirectory)>;

// The static analysis gate's scan of a bundle as publishing reads it.
Expected<StaticScanSummary> staticAnalysisScan(const std::string& bundleDirectory);

// What publishing reads of a draft: its record, its files in listing
// order, and the draft store's path rule.
struct PublishSource {
    ModuleDraft draft;
    std::vector<std::string> files;
    std::function<std::optional<std::string>(std::string_view relative)> resolve;
};

// Turns a draft into a signed bundle under
// <published-modules>/<targetAppId>/<yyyy-MM-ddTHH-mm-ssZ>/: the static
// gate first, then a copy of Sources/ and Resources/, the manifest with the
// files' digests, its signature, and a rebuilt index. A failed publish
// leaves no stamp folder behind and the index as it was.
class DraftPublisher {
public:
    // The limits a peer fetch holds a bundle to.
    static constexpr std::size_t kMaxFiles = 1000;
    static constexpr std::uintmax_t kMaxBytes = 250ull * 1024 * 1024;
    static constexpr std::int64_t kSchemaVersion = 7;

    struct Options {
        std::string publishedModulesDirectory;
        // The static analysis gate; without one every publish goes on with
        // the gate's "publishing without gate" line.
        StaticScan scan;
        ManifestSigner& signer;
        PublishedIndex& index;
        // The locally claimed creator handle, without "@", when there is one.
        std::function<std::optional<std::string>()> claimedHandle;
        std::function<time::TimePoint()> now;
        // One line per event, "[ModuleDraftStore.publish] …"; standard output by default.
        std::function<void(const std::string&)> log;
    };

    explicit DraftPublisher(Options options);

    Expected<PublishReceipt> publish(const PublishSource& source);

private:
    void print(const std::string& line) const;

    Options m_options;
};

} // namespace kiv::didodura
