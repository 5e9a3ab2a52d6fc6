#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::desktop::mods {

// Whether a published bundle is what its publisher signed.
enum class BundleTrust {
    // The signature verifies and every file matches its digest.
    verified,
    // A signature that does not verify, or files changed since signing.
    signatureInvalid,
    unsigned_,
};

std::string_view trustLabel(BundleTrust trust);

// One bundle of this computer's published-modules tree.
struct PublishedBundle {
    // "<app>/<stamp>", the bundle's place in the tree.
    std::string id;
    std::string targetAppId;
    std::string stamp;
    std::string displayName;
    std::int64_t fileCount { 0 };
    std::string publishedAt;
    // "—" when unsigned or no key is known.
    std::string publisherKeyShort;
    BundleTrust trust { BundleTrust::unsigned_ };
    // "/v1/modules/published/<id>", where paired peers fetch it.
    std::string fetchPath;

    friend bool operator==(const PublishedBundle&, const PublishedBundle&) = default;
};

// The Published tab's rows: the tree's index.json, newest first, or, when
// it has no usable rows, the tree itself walked (apps ascending, stamps
// descending). Every bundle's manifest and files are checked against its
// signature. Reads only; reports nothing.
class PublishedTabModel {
public:
    static constexpr std::string_view kFetchPrefix = "/v1/modules/published/";

    explicit PublishedTabModel(std::string root)
        : m_root(std::move(root))
    {
    }

    const std::vector<PublishedBundle>& refresh();
    const std::vector<PublishedBundle>& bundles() const { return m_bundles; }

private:
    std::vector<PublishedBundle> readFromIndex() const;
    std::vector<PublishedBundle> scanPublishedTree() const;
    BundleTrust trustOf(const std::string& id) const;

    std::string m_root;
    std::vector<PublishedBundle> m_bundles;
};

} // namespace kiv::desktop::mods
