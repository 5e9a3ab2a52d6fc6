#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::onboarding {

// The one published setup model file, kept together: where it is served,
// its exact size and its SHA-256. A file is accepted only when both match.
// Without a digest of its own, the digest is the one the model's host
// publishes in its file listing (over https), for a file of that name and
// size; a host that publishes none leaves the file unverifiable, and the
// download is not offered.
struct SetupModelManifest {
    static constexpr std::string_view kFileName = "gemma-3n-E2B-it-Q4_K_M.gguf";
    static constexpr std::int64_t kPublishedSize = 3'026'881'888;

    std::string url;
    std::int64_t size { kPublishedSize };
    // 64 hexadecimal digits. Empty means the digest of the published file is
    // not known to this build, and no download is accepted.
    std::string sha256;
    // The model host's listing of the files it publishes: a JSON array of
    // {"path", "size", "lfs": {"oid": <SHA-256>, "size"}} objects.
    std::string listingURL {};

    static SetupModelManifest published()
    {
        return { .url = "https://r2.kiv.qavo.ai/setup-brain/gemma-3n-E2B-it-Q4_K_M.gguf",
            .size = kPublishedSize,
            .sha256 = "",
            .listingURL = "https://huggingface.co/api/models/unsloth/gemma-3n-E2B-it-GGUF/tree/main" };
    }
};

} // namespace kiv::onboarding
