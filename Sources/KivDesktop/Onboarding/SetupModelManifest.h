#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::onboarding {

// The one published setup model file, kept together: where it is served,
// its exact size and its SHA-256. A file is accepted only when both match.
struct SetupModelManifest {
    static constexpr std::string_view kFileName = "gemma-3n-E2B-it-Q4_K_M.gguf";
    static constexpr std::int64_t kPublishedSize = 3'026'881'888;

    std::string url;
    std::int64_t size { kPublishedSize };
    // 64 hexadecimal digits. Empty means the digest of the published file is
    // not known to this build, and no download is accepted.
    std::string sha256;

    static SetupModelManifest published()
    {
        return { .url = "https://r2.kiv.qavo.ai/setup-brain/gemma-3n-E2B-it-Q4_K_M.gguf",
            .size = kPublishedSize,
            .sha256 = "" };
    }
};

} // namespace kiv::onboarding
