#pragma once

#include "KivSkills/SkillManifest.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv::skills {

// Judges a manifest's content. Errors make it unfit to install; warnings are
// advice that never blocks.
class SkillManifestValidator {
public:
    struct Issue {
        enum class Severity { error, warning };
        Severity severity { Severity::error };
        // "id", "permissions.requiresUserConfirmation", "tools[2].executor.template".
        std::string path;
        std::string message;

        bool operator==(const Issue&) const = default;
    };

    struct Result {
        std::vector<Issue> issues;

        std::vector<Issue> errors() const;
        std::vector<Issue> warnings() const;
        bool isValid() const;

        bool operator==(const Result&) const = default;
    };

    // Pure: reads nothing but its argument, never fails.
    static Result validate(const SkillManifest& manifest);

    // Needs a scheme ("https:", "mailto:"); a text with a space or a line
    // feed is refused.
    static bool urlLooksValid(std::string_view text);
};

} // namespace kiv::skills
