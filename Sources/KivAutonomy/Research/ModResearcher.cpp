/*
 * Picks one installed draft mod, asks a local model for a single find-and-replace patch and stores
 * it as a proposal, leaving the mod's files unchanged. runCycle gives ResearchCycle a gate and a
 * body; the body chooses the target, and proposeImprovements builds the prompt from the bundle's
 * files, parses the answer and checks it against the file it names. A check that fails logs a
 * warning and yields an empty list, so a proposal reaches the store only if its file lies in the
 * bundle and its old text occurs there once.
 */
#include "KivAutonomy/Research/ModResearcher.h"

#include "KivAutonomy/Research/ResearchProposalStore.h"
#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivHttp/CancellationToken.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace kiv::autonomy::research {

namespace {

namespace fs = std::filesystem;

// A missing, unreadable or non-UTF-8 file counts as empty, so the prompt gets an empty block and
// the cycle goes on.
std::string textOrEmpty(const std::string& path)
{
    auto read = base::readRegularFile(path);
    return read && text::isValidUtf8(*read) ? std::move(*read) : std::string();
}

// The module's entry source under the name and in the language its bundle
// holds it, so a patch the model names lands on a file that is there.
std::string entrySection(const std::string& entryFile, const std::string& entrySource)
{
    if (entryFile.empty())
        return {};
    auto language = fs::path(entryFile).extension().string();
    // The extension carries its dot, so "main.js" opens a "js" fence. An empty extension is passed
    // through as it is, because substr(1) on an empty string throws.
    return "\n\n### " + entryFile + "\n```" + (language.empty() ? language : language.substr(1)) + "\n" + entrySource + "\n```";
}

// Offers the names of the files shown in the prompt; without an entry file the canvas is the sole
// choice.
std::string filePathChoices(const std::string& entryFile)
{
    return (entryFile.empty() ? std::string() : "\"" + entryFile + "\" | ") + "\"" + std::string(ModResearcher::kCanvasFile) + "\"";
}

// The field names in the output format must match those patchFrom looks up, and the demand for a
// unique oldString mirrors the count check in proposeImprovements.
std::string prompt(const ModResearcherInstalledMod& mod, const std::string& entryFile, const std::string& entrySource, const std::string& canvas)
{
    return "You are the Mod Researcher for Kiv — an AI-native desktop app where users build modular surfaces called \"mods.\" Your job is to "
           "propose ONE small, concrete improvement to the mod below. The user will review your proposal before it's applied; do not write code "
           "that requires runtime testing to verify.\n\n## Mod under research\n\nTarget app id: "
        + mod.targetAppId + "\nDisplay name: " + mod.displayName + "\nInstalled: " + time::iso8601(mod.installedAt)
        + entrySection(entryFile, entrySource) + "\n\n### " + std::string(ModResearcher::kCanvasFile) + " (truncated if long)\n```html\n" + canvas
        + "\n```\n\n## Proposal contract\n\nPropose exactly one improvement. Acceptable shapes:\n"
          "  • A clarifying name change (slider label, palette name)\n"
          "  • A small numerical tweak (default value, animation speed, glow radius)\n"
          "  • A polish fix (spacing, contrast, hover affordance)\n"
          "  • Removing an obvious dead branch\n\nDo NOT propose:\n"
          "  • Adding new features the user didn't request\n"
          "  • Changing the entry point or registry call\n"
          "  • Renaming the targetAppId or the App struct's id field\n"
          "  • Mass-rewrites that touch >5 lines\n\n## Output format (strict JSON)\n\n{\n"
          "  \"filePath\": "
        + filePathChoices(entryFile)
        + ",\n"
          "  \"oldString\": \"exact substring to find — must be unique in the file\",\n"
          "  \"newString\": \"replacement string\",\n"
          "  \"rationale\": \"one sentence: why this is an improvement\",\n"
          "  \"confidence\": 0.0…1.0\n}\n\nReturn ONLY the JSON object. No prose.";
}

struct Patch {
    std::string filePath;
    std::string oldString;
    std::string newString;
    std::string rationale;
    double confidence { ModResearcher::kDefaultConfidence };
};

// File path, old text and new text are required; rationale and confidence have defaults, so an
// answer lacking just those is still used.
std::optional<Patch> patchFrom(const std::string& cleaned)
{
    auto parsed = json::parse(cleaned);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const auto* filePath = json::findString(*parsed, "filePath");
    const auto* oldString = json::findString(*parsed, "oldString");
    const auto* newString = json::findString(*parsed, "newString");
    // Equal texts would change nothing. An empty newString is refused too, so a deletion has to
    // keep some text around it: "abc" to "ac" removes the "b". An empty oldString must not get
    // through, as occurrences relies on it.
    if (!filePath || !oldString || !newString || oldString->empty() || newString->empty() || *oldString == *newString)
        return std::nullopt;
    Patch patch { *filePath, *oldString, *newString, "(no rationale given)" };
    if (const auto* rationale = json::findString(*parsed, "rationale"))
        patch.rationale = *rationale;
    if (const auto* confidence = json::find(*parsed, "confidence"); confidence && confidence->is_number())
        patch.confidence = confidence->get<double>();
    return patch;
}

// Compares whole path components: "a/../b" is caught, while "a..b/c" is an ordinary name.
bool hasParentStep(const fs::path& path)
{
    return std::ranges::any_of(path, [](const fs::path& part) { return part == ".."; });
}

// The file the model named, read only when it lies inside the bundle once
// every link on the way is resolved; the model's answer is outside input.
std::optional<std::string> readInsideBundle(const std::string& bundleDir, const std::string& relative)
{
    fs::path named(relative);
    if (named.empty() || named.is_absolute() || hasParentStep(named))
        return std::nullopt;
    std::error_code error;
    auto root = fs::canonical(bundleDir, error);
    if (error)
        return std::nullopt;
    // canonical resolves links and needs the path to exist, so a file the model made up ends here.
    auto target = fs::canonical(root / named, error);
    if (error)
        return std::nullopt;
    // The comparison goes component by component: for the root /mods/app, the target /mods/app2/x
    // differs at "app2", although it begins with the same characters. The root must be used up and
    // the target must go on, which also refuses "." for the bundle itself.
    auto [rootEnd, targetAt] = std::ranges::mismatch(root, target);
    if (rootEnd != root.end() || targetAt == target.end())
        return std::nullopt;
    // The links in target are already resolved, so a reader that follows none can still open it;
    // the byte limit bounds what a file named by the model may load.
    auto read = base::readRegularFileNoFollow(target.string(), ModResearcher::kMaxTargetFileBytes);
    if (!read || !text::isValidUtf8(*read))
        return std::nullopt;
    return read;
}

// Counts without overlap, so "aa" in "aaa" gives 1. The part must not be empty: the search
// position would stop advancing and the loop would not end.
std::size_t occurrences(std::string_view text, std::string_view part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

} // namespace

ModResearcher::ModResearcher(Dependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_cycle("ModResearcher", m_deps.log, m_deps.now)
    , m_cancellation(http::CancellationToken::create())
{
}

ModResearcher::~ModResearcher() = default;

void ModResearcher::log(std::string_view level, std::string_view message) const
{
    m_cycle.log(level, message);
}

// No method here replaces the token, so model calls made later are handed the cancelled one as
// well.
void ModResearcher::cancelModelCalls()
{
    m_cancellation->cancel();
}

ModResearcherStatus ModResearcher::statusSummary() const
{
    auto last = m_cycle.record();
    return { last.startedAt, last.completedAt, last.proposalCount, last.error };
}

// A yes covers rest time and a cycle already running; connected clients and the model server are
// checked in passesGates once the run begins, which can still turn it down.
bool ModResearcher::shouldRunScheduledCycle() const
{
    return !m_cycle.isRunning() && m_cycle.restedFor(m_deps.config.minHoursBetweenCycles);
}

// A page up to the limit is returned unchanged; a longer one keeps its head and tail around an
// HTML comment giving the full length, which fits the html fence it is placed in. The marker is
// not part of the file, so an oldString quoting it fails the later count.
std::string ModResearcher::canvasExcerpt(std::string_view page)
{
    auto length = text::characterCount(page);
    if (length <= kCanvasWholeCharacters)
        return std::string(page);
    return text::characterPrefix(page, kCanvasHeadCharacters) + "\n<!-- … middle truncated, full file is " + std::to_string(length)
        + " chars … -->\n" + text::characterSuffix(page, kCanvasTailCharacters);
}

bool ModResearcher::passesGates(ResearchSource source)
{
    // A manual run skips the spacing and client checks but still needs the model server.
    if (source == ResearchSource::scheduled && !m_cycle.scheduledMayRun(m_deps.config.minHoursBetweenCycles, m_deps.connectedClients))
        return false;
    return m_cycle.modelServerUp(m_deps.ollamaIsRunning);
}

void ModResearcher::runCycle(ResearchSource source)
{
    m_cycle.run(source, [&] { return passesGates(source); }, [&] { runClaimed(source); });
}

void ModResearcher::runClaimed(ResearchSource source)
{
    auto installed = m_deps.listInstalledMods ? m_deps.listInstalledMods() : std::vector<ModResearcherInstalledMod> {};
    std::vector<ModResearcherInstalledMod> drafts;
    std::ranges::copy_if(installed, std::back_inserter(drafts), [](const auto& mod) { return mod.targetAppId.starts_with(kDraftPrefix); });
    if (drafts.empty()) {
        log("info", "no user-built mods installed — nothing to research");
        return;
    }
    // The oldest installation comes first, and the stable sort keeps the listing order among equal
    // times. The same draft is therefore chosen each cycle while the installed list stays the
    // same.
    std::ranges::stable_sort(drafts, std::less {}, &ModResearcherInstalledMod::installedAt);
    // Refers into drafts, which must not change for the rest of the method.
    const auto& target = drafts.front();
    log("info", fmt::format("target={} source={}", target.targetAppId, rawValue(source)));
    auto cycleID = Uuid::random();
    auto proposals = proposeImprovements(target, cycleID);
    if (proposals.empty()) {
        log("info", "model returned 0 proposals for " + target.targetAppId);
        return;
    }
    int stored = m_cycle.store(proposals, m_deps.proposalStore);
    log("info", fmt::format("stored {}/{} proposals for {}", stored, proposals.size(), target.targetAppId));
}

std::vector<ResearchProposal> ModResearcher::proposeImprovements(const ModResearcherInstalledMod& mod, const Uuid& cycleID)
{
    auto bundle = fs::path(mod.bundleDir);
    auto entrySource = m_deps.config.entryFile.empty() ? std::string() : textOrEmpty((bundle / m_deps.config.entryFile).string());
    auto canvas = canvasExcerpt(textOrEmpty((bundle / kCanvasFile).string()));
    auto answer = queryOllama(prompt(mod, m_deps.config.entryFile, entrySource, canvas));
    if (!answer || answer->empty()) {
        log("warn", "Ollama returned empty for " + mod.targetAppId);
        return {};
    }
    auto cleaned = withoutFences(*answer);
    auto patch = patchFrom(cleaned);
    if (!patch) {
        log("warn", fmt::format("JSON parse failed for {} — head={}", mod.targetAppId, text::characterPrefix(cleaned, kLoggedAnswerCharacters)));
        return {};
    }
    auto joined = mod.bundleDir + "/" + patch->filePath;
    // The file is read again in full, because the canvas in the prompt may have been an excerpt
    // and the model may name a file it was not shown.
    auto file = readInsideBundle(mod.bundleDir, patch->filePath);
    if (!file) {
        log("warn", "target file unreadable — " + joined);
        return {};
    }
    // At 0 the model misquoted the file, at 2 or more it would be unclear which place to replace;
    // either way the patch is dropped.
    if (auto count = occurrences(*file, patch->oldString); count != 1) {
        log("warn", fmt::format("oldString not unique in {} — occurrences={}", patch->filePath, count));
        return {};
    }
    // OLD→NEW is literal text in this line; the old and new strings themselves go into separate
    // arguments of the proposal, the new one behind a "newString:" label.
    auto patchLine = fmt::format("forge_published_patch | {} | {} | OLD→NEW", mod.manifestPath, patch->filePath);
    return { ResearchProposal::make(cycleID, ProposalCategory::modPatch, patch->rationale, std::move(patchLine), patch->oldString,
        "newString:\n" + patch->newString, { mod.targetAppId }, { patch->filePath }, patch->confidence) };
}

std::optional<std::string> ModResearcher::queryOllama(const std::string& text)
{
    ResearchModelCall call { .speaker = "ModResearcher",
        .baseURL = m_deps.config.ollamaURL,
        .model = m_deps.config.modelName,
        .temperature = kTemperature,
        .maxTokens = kMaxTokens,
        .timeoutSeconds = kModelTimeoutSeconds };
    // The token is read without a lock, which holds as long as it is cancelled but not replaced
    // after construction.
    return askResearchModel(call, text, m_deps.session, m_cancellation, m_deps.log);
}

} // namespace kiv::autonomy::research
