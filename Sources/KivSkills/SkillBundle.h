#pragma once

#include "KivSkills/SkillError.h"
#include "KivSkills/SkillManifest.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::skills {

// A skill bundle on disk: a folder holding "manifest.json", and optionally
// "prompts/", "assets/" and "README.md".
class SkillBundle {
public:
    static constexpr std::string_view manifestFilename = "manifest.json";
    static constexpr std::string_view bundleExtension = "kivskill";

    static std::filesystem::path manifestURL(const std::filesystem::path& bundle) { return bundle / manifestFilename; }
    static std::filesystem::path readmeURL(const std::filesystem::path& bundle) { return bundle / "README.md"; }
    static std::filesystem::path promptsDirectoryURL(const std::filesystem::path& bundle) { return bundle / "prompts"; }
    static std::filesystem::path assetsDirectoryURL(const std::filesystem::path& bundle) { return bundle / "assets"; }

    // A folder with the bundle extension (any letter case) holding a manifest.
    static bool looksLikeBundle(const std::filesystem::path& path);

    static SkillExpected<SkillManifest> readManifest(const std::filesystem::path& bundle);
    // Pretty, key-sorted JSON, replaced atomically; creates the folder.
    static SkillExpected<void> writeManifest(const SkillManifest& manifest, const std::filesystem::path& bundle);

    // The id lower-cased, "/" and spaces made "-", plus ".kivskill".
    static std::string defaultDirectoryName(const SkillManifest& manifest);

    // The read-me as UTF-8 text; nothing when it is missing, unreadable or
    // not UTF-8.
    static std::optional<std::string> readReadme(const std::filesystem::path& bundle);
};

} // namespace kiv::skills
