#pragma once

#include "KivSkills/SkillError.h"
#include "KivSkills/SkillManifest.h"
#include "KivSkills/SkillManifestValidator.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::skills {

// Turns a folder into a draft skill without writing anything: its own
// manifest when it has one, else one inferred from the folder's name,
// "README.md", "tags.txt", "tools.json" and the Markdown files in "prompts".
class FolderIntakeAdapter {
public:
    enum class Source { existingManifest, syntheticFromFolder };

    struct Draft {
        SkillManifest manifest;
        Source source { Source::syntheticFromFolder };
        SkillManifestValidator::Result validation;
        std::vector<std::filesystem::path> discoveredFiles;

        bool operator==(const Draft&) const = default;
    };

    // Fails on a path that is not a folder, a folder holding a link that
    // leads out of it, and a folder whose own manifest cannot be read.
    static SkillExpected<Draft> intake(const std::filesystem::path& folder);

    static std::string_view sourceName(Source source);

    // Regular files, hidden ones skipped, sorted by path.
    static std::vector<std::filesystem::path> enumerateFiles(const std::filesystem::path& folder);
    static std::string inferReverseDNSID(std::string_view folderName);
    static std::string humanizeFolderName(std::string_view name);
    static std::string firstParagraph(std::string_view text);
    static std::optional<std::string> inferAuthor(std::string_view text);
    static std::optional<SkillProvenance> inferProvenance(std::string_view text);
    static std::optional<std::vector<SkillToolDefinition>> parseToolsJSON(std::string_view bytes);
    static JSONValue defaultObjectSchema();
    static std::vector<SkillToolDefinition> stubToolsFromPrompts(const std::filesystem::path& promptsFolder);
    static SkillToolDefinition placeholderTool();
};

} // namespace kiv::skills
