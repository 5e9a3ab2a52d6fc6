#pragma once

#include "KivBase/Error.h"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace kiv::skills {

// The error of every skill operation. Each case carries its cause as text and
// describes itself in the words the settings and the tools show.
struct SkillError {
    enum class Kind {
        invalidManifest,
        unsupportedManifestVersion,
        bundleMissingManifest,
        bundleMalformed,
        duplicateID,
        skillNotFound,
        validationFailed,
        ioFailure,
        securityBlocked,
    };

    Kind kind { Kind::invalidManifest };
    // The text payload: the detail, the skill id or the manifest path.
    std::string text;
    // validationFailed: one text per error issue.
    std::vector<std::string> texts;
    // unsupportedManifestVersion.
    std::int64_t found { 0 };
    std::int64_t max { 0 };

    static SkillError invalidManifest(std::string detail) { return { Kind::invalidManifest, std::move(detail), {}, 0, 0 }; }
    static SkillError unsupportedManifestVersion(std::int64_t found, std::int64_t max) { return { Kind::unsupportedManifestVersion, {}, {}, found, max }; }
    static SkillError bundleMissingManifest(std::string manifestPath) { return { Kind::bundleMissingManifest, std::move(manifestPath), {}, 0, 0 }; }
    static SkillError bundleMalformed(std::string detail) { return { Kind::bundleMalformed, std::move(detail), {}, 0, 0 }; }
    static SkillError duplicateID(std::string id) { return { Kind::duplicateID, std::move(id), {}, 0, 0 }; }
    static SkillError skillNotFound(std::string id) { return { Kind::skillNotFound, std::move(id), {}, 0, 0 }; }
    static SkillError validationFailed(std::vector<std::string> problems) { return { Kind::validationFailed, {}, std::move(problems), 0, 0 }; }
    static SkillError ioFailure(std::string detail) { return { Kind::ioFailure, std::move(detail), {}, 0, 0 }; }
    static SkillError securityBlocked(std::string reason) { return { Kind::securityBlocked, std::move(reason), {}, 0, 0 }; }

    std::string description() const;
    Error toError() const { return Error { description() }; }

    bool operator==(const SkillError&) const = default;
};

template <typename T>
using SkillExpected = std::expected<T, SkillError>;

inline std::unexpected<SkillError> skillFailure(SkillError error)
{
    return std::unexpected<SkillError>(std::move(error));
}

} // namespace kiv::skills
