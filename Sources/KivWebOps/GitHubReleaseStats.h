#pragma once

#include "KivBase/NlohmannJson.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::webops {

// How often each file attached to a GitHub repository's releases was
// downloaded, as a short plain-text report, read through the `gh` command
// line. Every problem comes back as a text beginning "Error: ".
class GitHubReleaseStats {
public:
    static constexpr std::string_view kToolName = "github_release_stats";
    static constexpr int kTimeoutSeconds = 60;
    static constexpr std::size_t kOutputCap = 1024 * 1024;

    // In the function-calling form: {"type": "function", "function": {...}}.
    static const nlohmann::json& toolDefinition();

    // Runs `gh api repos/<owner>/<repo>/releases --paginate` found on the
    // program's PATH, with the program's environment less its secrets and
    // nothing on its standard input.
    std::string stats(std::string_view owner, std::string_view repo) const;
};

} // namespace kiv::webops
