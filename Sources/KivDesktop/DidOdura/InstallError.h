#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::didodura {
struct LoaderError;
}

namespace kiv::didodura::workspace {

// What the install-error card shows of a failed run or install.
struct InstallError {
    // The card, the failure notice and the fix request carry at most the
    // end of the build output.
    static constexpr std::size_t kMaxFullTextBytes = 64 * 1024;
    static constexpr std::string_view kCutMarker = "(earlier output cut)\n";
    static constexpr std::string_view kNoBuildOutput = "(no build output captured)";
    static constexpr std::string_view kBuildFailedFallback
        = "cmake --build returned a non-zero exit. Open the output below or copy it to Vello.";

    std::string title;
    std::string summary;
    std::string fullText;

    bool operator==(const InstallError&) const = default;

    // A loader failure of the draft named `draftName`.
    static InstallError fromLoader(const LoaderError& error, std::string_view draftName);
    // Any other failure (a publish refusal): the action's title over the text.
    static InstallError fromMessage(std::string_view actionTitle, std::string_view message);
    // The most telling error line of a build: standard error first, each
    // stream read from its last line up.
    static std::optional<std::string> lastError(std::string_view standardOutput, std::string_view standardError);
    // The hint for a header or module the bundle cannot reach, or none.
    static std::optional<std::string> notLinkableHint(std::string_view output);
};

// The end of `text`, at most `limit` bytes on a character boundary, with the
// cut marker in front when something was dropped.
std::string tailOfOutput(std::string_view text, std::size_t limit = InstallError::kMaxFullTextBytes);

} // namespace kiv::didodura::workspace
