/*
 * Builds a skill draft in memory from a folder on disk. The entry point first rejects unusable
 * folders, then takes one of two routes: a manifest that is present is read as it stands, while a
 * missing one is assembled from guesses made by small text helpers. Both routes end in the same
 * validation and file listing, so a caller can get a draft whose manifest does not validate. The
 * helpers share no state, and an optional input that cannot be used leads to a fallback value
 * instead of an error.
 */
#include "KivSkills/FolderIntakeAdapter.h"

#include "KivBase/Time.h"
#include "KivSkills/BundleFiles.h"
#include "KivSkills/SkillBundle.h"
#include "KivSkills/SkillText.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <system_error>

namespace kiv::skills {

namespace fs = std::filesystem;

namespace {

// Read-mes, tag lists and prompt files are small texts.
constexpr std::size_t kMaxIntakeFileBytes = 4 * 1024 * 1024;

// Folds the reasons for not getting text (missing, a link, over the size limit, not UTF-8) into
// nullopt, so callers treat them all like an absent file.
std::optional<std::string> readUtf8(const fs::path& path)
{
    auto bytes = detail::readRegularFile(path, kMaxIntakeFileBytes);
    if (!bytes || !text::isValidUtf8(*bytes))
        return std::nullopt;
    return std::move(*bytes);
}

// Spaces and tabs only.

bool startsWithIgnoringCase(std::string_view line, std::string_view prefix)
{
    // Only the line is lowercased, so `prefix` must be given in lower case.
    return text::lowercased(line).starts_with(prefix);
}

// Removes ":", "-" and "—" at both ends, repeatedly.
std::string stripSeparators(std::string text)
{
    // Strings, not chars, because the em dash takes three bytes in UTF-8; the erasures below go by
    // byte length.
    static constexpr std::array<std::string_view, 3> separators { ":", "-", "\u2014" };
    bool changed = true;
    // Goes round until a full pass removes nothing, since taking off one separator can expose
    // another: ":-: Jane" becomes ": Jane" in the first pass and " Jane" in the second. Spaces are
    // left alone, so the caller trims afterwards.
    while (changed && !text.empty()) {
        changed = false;
        for (auto separator : separators) {
            if (text.starts_with(separator)) {
                text.erase(0, separator.size());
                changed = true;
            }
            if (text.ends_with(separator)) {
                text.erase(text.size() - separator.size());
                changed = true;
            }
        }
    }
    return text;
}

// The user-perceived characters of `text` after the first `count` of them.
std::string dropCharacters(std::string_view text, std::size_t count)
{
    auto prefix = text::characterPrefix(text, count);
    return std::string(text.substr(prefix.size()));
}

// Pieces are trimmed and empty ones dropped, so "pdf, notes,,\r\nweb" gives pdf, notes and web.
// File order and duplicates are kept.
std::vector<std::string> readTags(const fs::path& folder)
{
    std::vector<std::string> tags;
    auto content = readUtf8(folder / "tags.txt");
    if (!content)
        return tags;
    static const std::array<std::string_view, 8> breaks { "\r\n", "\n", "\r", "\v", "\f", "\u0085", "\u2028", "\u2029" };
    std::string piece;
    auto flush = [&] {
        auto trimmed = text::trimmedWhitespace(piece);
        if (!trimmed.empty())
            tags.push_back(trimmed);
        piece.clear();
    };
    std::string_view rest = *content;
    while (!rest.empty()) {
        if (rest.front() == ',') {
            flush();
            rest.remove_prefix(1);
            continue;
        }
        bool broke = false;
        // Compared as whole sequences, because U+0085, U+2028 and U+2029 take more than one byte
        // in UTF-8.
        for (auto lineBreak : breaks) {
            if (rest.starts_with(lineBreak)) {
                flush();
                rest.remove_prefix(lineBreak.size());
                broke = true;
                break;
            }
        }
        if (broke)
            continue;
        piece += rest.front();
        rest.remove_prefix(1);
    }
    flush();
    return tags;
}

// The prompt files count only when "tools.json" cannot be read or parsed. A valid but empty list
// is returned as it is, without a look at the prompts.
std::vector<SkillToolDefinition> readTools(const fs::path& folder)
{
    if (auto bytes = detail::readRegularFile(folder / "tools.json", kMaxIntakeFileBytes))
        if (auto tools = FolderIntakeAdapter::parseToolsJSON(*bytes))
            return std::move(*tools);
    return FolderIntakeAdapter::stubToolsFromPrompts(SkillBundle::promptsDirectoryURL(folder));
}

// Needs a path without a trailing slash: filename() would otherwise be empty, and both the id and
// the name come from it.
SkillManifest synthesize(const fs::path& folder)
{
    auto folderName = folder.filename().string();
    auto readme = SkillBundle::readReadme(folder);

    SkillManifest manifest;
    manifest.manifestVersion = 1;
    manifest.id = FolderIntakeAdapter::inferReverseDNSID(folderName);
    manifest.name = FolderIntakeAdapter::humanizeFolderName(folderName);
    manifest.description = readme ? FolderIntakeAdapter::firstParagraph(*readme) : "";
    manifest.version = "0.1.0";
    manifest.author = readme ? FolderIntakeAdapter::inferAuthor(*readme).value_or("") : "";
    manifest.icon = "puzzlepiece.extension";
    manifest.tags = readTags(folder);
    manifest.permissions = SkillPermissions::none();
    manifest.provenance = (readme ? FolderIntakeAdapter::inferProvenance(*readme) : std::nullopt).value_or(SkillProvenance::selfAuthored());
    manifest.tools = readTools(folder);
    // Covers an empty list in "tools.json" as well as a folder without prompts, so an inferred
    // manifest has at least one tool.
    if (manifest.tools.empty())
        manifest.tools.push_back(FolderIntakeAdapter::placeholderTool());
    manifest.createdAt = time::iso8601(time::Clock::now());
    manifest.updatedAt = time::iso8601(time::Clock::now());
    return manifest;
}

// std::filesystem gives "/a/skill/" an empty filename; its parent_path() is "/a/skill", which has
// the name synthesize() needs.
fs::path withoutTrailingSlash(const fs::path& folder)
{
    return folder.has_filename() ? folder : folder.parent_path();
}

} // namespace

SkillExpected<FolderIntakeAdapter::Draft> FolderIntakeAdapter::intake(const fs::path& requestedFolder)
{
    auto folder = withoutTrailingSlash(requestedFolder);
    if (!detail::isDirectory(folder))
        return skillFailure(SkillError::ioFailure("intake source is not a directory: " + folder.string()));
    if (auto leaving = detail::linksLeavingFolder(folder); !leaving.empty())
        return skillFailure(SkillError::ioFailure(fmt::format(
            "intake source holds links that lead out of the folder ({}); replace them with the files themselves", fmt::join(leaving, ", "))));

    Draft draft;
    // Once a manifest exists, a failure to read it is passed on; falling back to synthesize()
    // would hide a broken manifest behind a guessed one.
    if (detail::exists(SkillBundle::manifestURL(folder))) {
        auto manifest = SkillBundle::readManifest(folder);
        if (!manifest)
            return std::unexpected(manifest.error());
        draft.manifest = std::move(*manifest);
        draft.source = Source::existingManifest;
    } else {
        draft.manifest = synthesize(folder);
        draft.source = Source::syntheticFromFolder;
    }
    // The result is stored but not acted on, so callers have to look at `validation` themselves.
    draft.validation = SkillManifestValidator::validate(draft.manifest);
    draft.discoveredFiles = enumerateFiles(folder);
    return draft;
}

std::string_view FolderIntakeAdapter::sourceName(Source source)
{
    return source == Source::existingManifest ? "existingManifest" : "syntheticFromFolder";
}

// A failed walk gives an empty list, which looks the same as a folder without files, and intake()
// still succeeds. Links are entries of their own type and are left out.
std::vector<fs::path> FolderIntakeAdapter::enumerateFiles(const fs::path& folder)
{
    std::vector<fs::path> files;
    auto entries = detail::walkFolder(folder, detail::HiddenEntries::skip);
    if (!entries)
        return files;
    for (const auto& entry : *entries)
        if (entry.type == detail::FolderEntry::Type::file)
            files.push_back(entry.absolute);
    // Compares the text because path's own operator< goes component by component: "a-b" sorts
    // before "a/c" as text, but after it by components.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.string() < b.string(); });
    return files;
}

// "My_Cool Skill" gives "local.skill.my-cool-skill", and a name with nothing left gives
// "local.skill.skill". Ids are not unique: "a_b" and "a b" both end as "local.skill.a-b".
std::string FolderIntakeAdapter::inferReverseDNSID(std::string_view folderName)
{
    auto lowered = text::lowercased(folderName);
    std::replace(lowered.begin(), lowered.end(), '_', '-');
    std::replace(lowered.begin(), lowered.end(), ' ', '-');
    auto kept = detail::mapCharacters(lowered, detail::CharacterClass::letterOrNumber, "", "-");
    return "local.skill." + (kept.empty() ? std::string("skill") : kept);
}

// "my-cool_skill" gives "My Cool Skill". Just the first character of a piece changes, so
// "PDF-tools" becomes "PDF Tools". A name made of separators alone comes back unchanged.
std::string FolderIntakeAdapter::humanizeFolderName(std::string_view name)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : name) {
        if (c == '-' || c == '_' || c == ' ') {
            if (!piece.empty())
                pieces.push_back(std::move(piece));
            // A moved-from string has an unspecified value, so it must be cleared before the next
            // piece is collected.
            piece.clear();
            continue;
        }
        piece += c;
    }
    if (!piece.empty())
        pieces.push_back(std::move(piece));
    if (pieces.empty())
        return std::string(name);
    std::string result;
    for (const auto& each : pieces) {
        if (!result.empty())
            result += ' ';
        result += detail::uppercasingFirstCharacter(each);
    }
    return result;
}

// Heading lines are blanked, not removed, so a heading also ends the paragraph before it:
// "Intro\n# Use\nRun it" joins to "Intro\n\nRun it" and gives "Intro". Blank pieces are skipped,
// and a text of headings alone gives "".
std::string FolderIntakeAdapter::firstParagraph(std::string_view text)
{
    std::string joined;
    bool first = true;
    for (auto line : text::lines(text)) {
        if (!first)
            joined += '\n';
        first = false;
        if (!text::trimmed(line, text::kSpacesAndTabs).starts_with("#"))
            joined += line;
    }
    std::string_view rest = joined;
    while (true) {
        auto end = rest.find("\n\n");
        auto piece = text::trimmedWhitespace(rest.substr(0, end));
        if (!piece.empty())
            return piece;
        // Has to come before the cut below, where npos + 2 would wrap round to 1.
        if (end == std::string_view::npos)
            return "";
        rest.remove_prefix(end + 2);
    }
}

// The first line with a value wins; a bare "Author:" does not end the search. The cut is at the
// first colon, so "By: Jane: Lab" gives "Jane: Lab".
std::optional<std::string> FolderIntakeAdapter::inferAuthor(std::string_view text)
{
    for (auto line : text::lines(text, text::EmptyPieces::drop)) {
        auto trimmed = text::trimmed(line, text::kSpacesAndTabs);
        if (!startsWithIgnoringCase(trimmed, "author:") && !startsWithIgnoringCase(trimmed, "by:"))
            continue;
        auto candidate = std::string(text::trimmed(trimmed.substr(trimmed.find(':') + 1), text::kSpacesAndTabs));
        if (!candidate.empty())
            return candidate;
    }
    return std::nullopt;
}

std::optional<SkillProvenance> FolderIntakeAdapter::inferProvenance(std::string_view text)
{
    static constexpr std::array<std::string_view, 7> prefixes { "derived from", "based on", "adapted from", "inspired by", "original by",
        "credit:", "attribution:" };
    for (auto line : text::lines(text, text::EmptyPieces::drop)) {
        auto trimmed = text::trimmed(line, text::kSpacesAndTabs);
        for (auto prefix : prefixes) {
            if (!startsWithIgnoringCase(trimmed, prefix))
                continue;
            // dropCharacters() counts characters while prefix.size() counts bytes; the two agree
            // because the prefixes are plain ASCII, so a new prefix must be ASCII too.
            auto rest = std::string(text::trimmed(dropCharacters(trimmed, prefix.size()), text::kSpacesAndTabs));
            // "Based on: Foo" leaves ": Foo", then " Foo", then "Foo". When nothing is left, the
            // search goes on to later lines.
            auto attribution = std::string(text::trimmed(stripSeparators(rest), text::kSpacesAndTabs));
            if (attribution.empty())
                continue;
            SkillProvenance provenance;
            provenance.origin = SkillProvenance::Origin::derivedFromWork;
            provenance.attribution = std::move(attribution);
            return provenance;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<SkillToolDefinition>> FolderIntakeAdapter::parseToolsJSON(std::string_view bytes)
{
    auto document = json::parse(bytes);
    if (!document)
        return std::nullopt;
    // One element that cannot be decoded rejects the whole list, so a caller does not get a
    // partial set of tools.
    auto decodeList = [](const json::Value& list) -> std::optional<std::vector<SkillToolDefinition>> {
        if (!list.is_array())
            return std::nullopt;
        std::vector<SkillToolDefinition> tools;
        for (const auto& element : list) {
            auto tool = decodeToolDefinition(element);
            if (!tool)
                return std::nullopt;
            tools.push_back(std::move(*tool));
        }
        return tools;
    };
    if (auto tools = decodeList(*document))
        return tools;
    if (const auto* inner = json::find(*document, "tools"))
        return decodeList(*inner);
    return std::nullopt;
}

// With no properties listed and additional ones refused, the schema accepts just an empty object.
JSONValue FolderIntakeAdapter::defaultObjectSchema()
{
    return JSONValue::object({
        { "type", JSONValue::string("object") },
        { "properties", JSONValue::object({}) },
        { "additionalProperties", JSONValue::boolean(false) },
    });
}

SkillToolDefinition FolderIntakeAdapter::placeholderTool()
{
    SkillToolDefinition tool;
    tool.name = "run";
    tool.displayName = "Run";
    tool.description = "Placeholder tool \u2014 replace with a real definition.";
    tool.inputSchema = defaultObjectSchema();
    tool.executor = SkillToolExecutor::notYetImplemented();
    return tool;
}

std::vector<SkillToolDefinition> FolderIntakeAdapter::stubToolsFromPrompts(const fs::path& promptsFolder)
{
    std::vector<SkillToolDefinition> tools;
    if (!detail::isDirectory(promptsFolder))
        return tools;
    std::error_code error;
    std::vector<fs::path> entries;
    // The error_code overloads keep a failing directory read from throwing; a failure ends the
    // loop, and the partial listing is then discarded.
    for (fs::directory_iterator it(promptsFolder, error), end; !error && it != end; it.increment(error))
        if (!it->path().filename().string().starts_with("."))
            entries.push_back(it->path());
    if (error)
        return {};
    // The listing has no order of its own; name order keeps drafts stable.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        auto extension = entry.extension().string();
        // The empty check must come first, because substr(1) throws on an empty string.
        if (extension.empty() || text::lowercased(extension.substr(1)) != "md")
            continue;
        auto base = entry.stem().string();
        auto lowered = text::lowercased(base);
        std::replace(lowered.begin(), lowered.end(), '-', '_');
        std::replace(lowered.begin(), lowered.end(), ' ', '_');

        SkillToolDefinition tool;
        // "Fix-My Code.md" becomes the tool "fix_my_code", displayed as "Fix My Code".
        tool.name = detail::mapCharacters(lowered, detail::CharacterClass::letterOrNumber, "", "_");
        // The number counts tools made so far, not directory entries, so skipped files leave no
        // gaps.
        if (tool.name.empty())
            tool.name = fmt::format("tool_{}", tools.size() + 1);
        tool.displayName = humanizeFolderName(base);
        // An unreadable prompt is treated as an empty one: it still gives a tool, with the generic
        // description and the default executor.
        auto content = readUtf8(entry).value_or("");
        auto lines = text::lines(content, text::EmptyPieces::drop);
        auto firstLine = lines.empty() ? std::string() : text::trimmedWhitespace(lines.front());
        tool.description = firstLine.empty() ? "Run the " + tool.displayName + " prompt." : firstLine;
        if (!text::trimmedWhitespace(content).empty())
            tool.executor = SkillToolExecutor::prompt(content);
        tool.inputSchema = defaultObjectSchema();
        tools.push_back(std::move(tool));
    }
    return tools;
}

} // namespace kiv::skills
