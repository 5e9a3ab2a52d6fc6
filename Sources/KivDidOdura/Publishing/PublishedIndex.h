#pragma once

#include "KivBase/Time.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv::didodura {

class PublishingIdentity;

// index.json at the top of the published-modules folder: the creator's key,
// namespace and handle and one row per published bundle, newest first,
// rebuilt in full from the folder tree after every publish. Derived data:
// nothing reads it to decide anything.
class PublishedIndex {
public:
    static constexpr std::string_view indexFileName = "index.json";

    struct BundleRow {
        std::string targetAppId;
        std::string stamp;
        std::string displayName;
        std::int64_t fileCount { 0 };
        std::string publishedAt;
        std::string bundlePath;
        std::string manifestSHA256;
        std::optional<std::string> modVersion;
        std::optional<std::string> creatorHandle;
        std::optional<std::string> trust;
        std::optional<bool> isSigned;
        bool operator==(const BundleRow&) const = default;
    };

    struct IndexFile {
        std::int64_t version { 1 };
        std::string creatorPubkey;
        std::optional<std::string> creatorHandle;
        std::string creatorNamespace;
        std::string updatedAt;
        std::vector<BundleRow> bundles;
        bool operator==(const IndexFile&) const = default;
    };

    struct Options {
        // The published-modules folder.
        std::string root;
        PublishingIdentity& identity;
        // The locally claimed creator handle, when there is one.
        std::function<std::optional<std::string>()> claimedHandle;
        std::function<time::TimePoint()> now;
    };

    explicit PublishedIndex(Options options);

    // Rewrites the index atomically; the file's path, or nothing when it
    // could not be written (the reason goes to standard error and any
    // earlier index stays).
    std::optional<std::string> rebuild();
    // Nothing when the file is missing, unreadable or does not decode.
    std::optional<IndexFile> read() const;
    std::string indexPath() const;

private:
    Options m_options;
};

} // namespace kiv::didodura
