/*
 * Turns a SkillError into one line of text, choosing by its kind which payload fields to use.
 */
#include "KivSkills/SkillError.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kiv::skills {

namespace {

} // namespace

std::string SkillError::description() const
{
    switch (kind) {
    case Kind::invalidManifest:
        return "Invalid manifest: " + text;
    case Kind::unsupportedManifestVersion:
        return fmt::format("Unsupported manifest version {}; max supported is {}", found, max);
    case Kind::bundleMissingManifest:
        return "Skill bundle is missing manifest.json at " + text;
    case Kind::bundleMalformed:
        return "Malformed skill bundle: " + text;
    case Kind::duplicateID:
        return "Skill with id '" + text + "' is already installed";
    case Kind::skillNotFound:
        return "No installed skill with id '" + text + "'";
    case Kind::validationFailed:
        // The issues are joined in their stored order: "no name" and "no tools" end the line as
        // "no name; no tools".
        return "Manifest validation failed: " + fmt::format("{}", fmt::join(texts, "; "));
    case Kind::ioFailure:
        return "Filesystem error: " + text;
    case Kind::securityBlocked:
        return "Skill blocked by security screener: " + text;
    }
    // Reached only when kind holds a value outside the enumeration; the raw payload is then the
    // answer.
    return text;
}

} // namespace kiv::skills
