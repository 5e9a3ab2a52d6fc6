#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::shell {

// A Markdown review of a set of changes in a git working tree: the files, the
// added and removed lines, pattern-based warnings and the diff's first lines.
// The changes are the uncommitted ones (no target, or "HEAD"), a pull
// request's (a number, fetched with `gh`), or a branch's against the main
// branch.
class PRReviewTool {
public:
    static constexpr int kCommandTimeoutSeconds = 60;

    // Every limit is held at its minimum or above.
    struct Configuration {
        static constexpr int kMinimumDiffChars = 1000;

        explicit Configuration(int maxDiffChars = 20000, int maxFilesListed = 20, int diffPreviewLines = 80,
            int largeChangesetThreshold = 500);

        // Beyond this many characters the diff is cut and says so.
        int maxDiffChars;
        int maxFilesListed;
        int diffPreviewLines;
        // More added plus removed lines than this give the large-changeset warning.
        int largeChangesetThreshold;
    };

    explicit PRReviewTool(Configuration configuration = Configuration());

    const Configuration& configuration() const { return m_configuration; }

    // The report, or a short message saying why there is nothing to review.
    std::string review(std::string_view target, const std::string& directory, const std::optional<std::string>& focus) const;

private:
    std::string buildReview(const std::string& diff, const std::string& target, const std::optional<std::string>& focus) const;

    const Configuration m_configuration;
};

} // namespace kiv::shell
