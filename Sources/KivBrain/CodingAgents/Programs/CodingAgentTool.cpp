/*
 * Offers an outside coding agent to the brain as a tool and widens each instruction before the
 * agent gets it. Registration takes the tool's name, description and parameters from the engine's
 * own definition, and hands the host a callback unless that definition is malformed or a need is
 * missing. A call goes from JSON arguments to a run, through the enricher, which puts matching
 * reference files and a fixed note ahead of the prompt, then to the engine, whose outcome becomes
 * text or an error. The callback shares ownership of the engine but keeps a plain pointer to the
 * log, so the log must outlive the registered tool.
 */
#include "KivBrain/CodingAgents/Programs/CodingAgentTool.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/CodingAgents/Programs/ClaudeCodeEngine.h"
#include "KivBrain/CodingAgents/Queue/HarnessOutcome.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <limits>
#include <iterator>
#include <vector>

namespace kiv::brain {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t loggedPromptCharacters = 60;
constexpr std::string_view repositoryUnderHome = "Documents/Kiv/kiv";
constexpr std::string_view skillsModule = "Sources/KivArt/Resources/Skills";
constexpr std::string_view artModule = "Sources/KivArt";
constexpr std::string_view canvasModule = "Sources/KivCanvas";

constexpr std::string_view boundaryNote = "## Native tool boundaries (Kiv host app)\n"
                                          "\n"
                                          "Image, video, and 3D-model generation belong to the Kiv host\n"
                                          "app's native tools (FLUX.1 Kontext / Schnell / Pollinations,\n"
                                          "ComfyUI workflows, the avatar / art / video tool families).\n"
                                          "Don't write a Python image-gen script, don't open a browser,\n"
                                          "don't shell out to curl an API. If a task asks for image output,\n"
                                          "return a note saying it should be re-routed to `generate_image`\n"
                                          "instead.";

// Keywords must be written in lower case: they are searched for in a lowercased prompt, so one
// with a capital letter would never match.
struct KeywordGroup {
    std::vector<std::string_view> keywords;
};

const KeywordGroup avatarGroup { { "avatar", "audio-reactive", "audio reactive", "three.js", "threejs", "mechanical orb" } };
const KeywordGroup sculptureGroup { { "sculpture", "motion sculpture", "volumetric", "stacked silhouette", "stacked figure" } };
const KeywordGroup generativeGroup { { "p5.js", "p5js", "generative art", "art_render", "svg sketch" } };
const KeywordGroup canvasGroup { { "canvas_write", "canvas tool" } };

// A section's file, and how much of it goes in.
struct SectionSource {
    std::string_view module;
    std::string_view name;
    std::string_view header;
    std::size_t lineLimit; // 0: whole
};

constexpr SectionSource avatarContract { skillsModule, "audio-reactive-avatar.md", "## Skill contract — audio-reactive-avatar.md", 0 };
constexpr SectionSource avatarRenderer { artModule, "ArtPages.cpp", "## Reference renderer — ThreeJsRenderer (truncated)", 200 };
constexpr SectionSource sculptureContract { skillsModule, "motion-sculpture-generative.md",
    "## Skill contract — motion-sculpture-generative.md", 0 };
constexpr SectionSource generativeManager { artModule, "GenerativeArtManager.cpp", "## Reference manager — GenerativeArtManager (truncated)",
    160 };
constexpr SectionSource canvasTools { canvasModule, "CanvasTools.cpp", "## Reference tool surface — CanvasTools (truncated)", 200 };

// A plain substring search with no word boundaries, where one hit is enough: "avatars" matches
// through "avatar". The caller lowercases the prompt first.
bool mentions(const std::string& lowerPrompt, const KeywordGroup& group)
{
    return std::any_of(group.keywords.begin(), group.keywords.end(),
        [&lowerPrompt](std::string_view keyword) { return lowerPrompt.find(keyword) != std::string::npos; });
}

// A file that cannot be read adds no section and raises no error, so the agent still runs, with
// less context.
void addSection(std::vector<std::string>& sections, const EnricherRoots& roots, const SectionSource& source)
{
    auto text = zurazirucontextenricher::readResource(roots, source.module, source.name);
    if (!text)
        return;
    // The limit 0 has to be caught here, because head() would take it literally and keep no lines.
    auto body = source.lineLimit == 0 ? *text : zurazirucontextenricher::head(*text, source.lineLimit);
    sections.push_back(std::string(source.header) + "\n\n```\n" + body + "\n```");
}

std::optional<std::string> readText(const fs::path& path)
{
    return base::readRegularFile(path.string());
}

// UTF-8 continuation bytes have the bit form 10xxxxxx. In "é" (C3 A9), C3 masks to C0 and starts a
// character, while A9 masks to 80 and continues it.
bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Counts code points, so a letter followed by a separate combining accent counts as two.
std::size_t characterCount(std::string_view text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !isContinuationByte(c); }));
}

// Cuts just before the first byte of the character after the last one wanted, so no character is
// split. For "né!" and a count of 2, the "!" at byte 3 finds two characters seen, and the first 3
// bytes are returned. The result is a view into `text` and lives no longer than it.
std::string_view firstCharacters(std::string_view text, std::size_t count)
{
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isContinuationByte(text[i]))
            continue;
        if (seen == count)
            return text.substr(0, i);
        ++seen;
    }
    return text;
}

// An argument that is absent or of the wrong JSON type leaves the field at its default and does
// not fail the call. The prompt may therefore come back empty, which the caller has to check.
CodingAgentRun runOf(const ToolArguments& args)
{
    CodingAgentRun run;
    auto read = [&args](const char* key) -> const nlohmann::json* {
        auto found = args.find(key);
        return found == args.end() ? nullptr : &found->second;
    };
    if (const auto* prompt = read("prompt"); prompt && prompt->is_string())
        run.prompt = prompt->get<std::string>();
    if (const auto* directory = read("working_directory"); directory && directory->is_string())
        run.workingDirectory = directory->get<std::string>();
    if (const auto* continueSession = read("continue_session"); continueSession && continueSession->is_boolean())
        run.continueSession = continueSession->get<bool>();
    // Clamped in 64 bits before narrowing, so no value wraps: -5 becomes 0, which means no kill
    // timer, and 3000000000 becomes 2147483647. A fraction such as 2.5 is not an integer and is
    // ignored.
    if (const auto* timeout = read("timeout"); timeout && timeout->is_number_integer())
        run.timeoutSeconds = static_cast<int>(std::clamp<std::int64_t>(timeout->get<std::int64_t>(), 0, std::numeric_limits<int>::max()));
    return run;
}

std::string invocationLine(std::string_view raw, std::string_view enriched)
{
    auto shown = firstCharacters(raw, loggedPromptCharacters);
    auto count = std::min(loggedPromptCharacters, characterCount(raw));
    // Signed, since an unsigned difference would wrap to a huge number if the second text were the
    // shorter one.
    auto added = static_cast<long long>(enriched.size()) - static_cast<long long>(raw.size());
    if (added < 1)
        return fmt::format("[Harness] → zuraziru invoked (the first {} characters of the prompt: {})", count, shown);
    return fmt::format("[Harness] → zuraziru invoked (the first {} characters of the request: {}) +{} bytes context", count, shown, added);
}

} // namespace

namespace zurazirucontextenricher {

std::string head(std::string_view text, std::size_t lines)
{
    const auto pieces = text::split(text, '\n');
    // Bounded by the number of pieces, so the end iterator below stays in range. With "a\nb\nc"
    // and 2 lines, 3 pieces give "a\nb" plus the marker; with 3 lines the text comes back
    // unmarked.
    const auto kept = static_cast<std::ptrdiff_t>(std::min(pieces.size(), lines));
    std::string joined = fmt::to_string(fmt::join(pieces.begin(), pieces.begin() + kept, "\n"));
    if (pieces.size() > lines)
        joined += truncationMarker;
    return joined;
}

// The copy under the home folder wins, and the current directory is tried only when that one gives
// nothing. An empty root is skipped, because joining onto it would leave a relative path that
// resolves against wherever the process happens to run.
std::optional<std::string> readResource(const EnricherRoots& roots, std::string_view module, std::string_view name)
{
    auto relative = fs::path(std::string(module)) / std::string(name);
    if (!roots.home.empty()) {
        if (auto text = readText(roots.home / std::string(repositoryUnderHome) / relative))
            return text;
    }
    if (!roots.currentDirectory.empty())
        return readText(roots.currentDirectory / relative);
    return std::nullopt;
}

std::string enrich(std::string_view prompt, const EnricherRoots& roots)
{
    // Lowercased for matching only; the agent receives the prompt in its original case.
    auto lower = text::asciiLowercased(prompt);
    std::vector<std::string> sections;
    // The groups are tested independently, so one prompt can collect several. "An avatar for the
    // canvas tool" brings the avatar contract, the renderer and the canvas tools, in that order.
    if (mentions(lower, avatarGroup)) {
        addSection(sections, roots, avatarContract);
        addSection(sections, roots, avatarRenderer);
    }
    if (mentions(lower, sculptureGroup))
        addSection(sections, roots, sculptureContract);
    if (mentions(lower, generativeGroup))
        addSection(sections, roots, generativeManager);
    if (mentions(lower, canvasGroup))
        addSection(sections, roots, canvasTools);

    auto result = fmt::format("{}", fmt::join(sections, "\n\n"));
    // Without sections the result starts directly at the note, with no stray separator ahead of
    // it. The prompt comes last in either case.
    if (!sections.empty())
        result += separator;
    return result + std::string(boundaryNote) + std::string(separator) + std::string(prompt);
}

} // namespace zurazirucontextenricher

void registerCodingAgentTool(BrainToolHost& host, BrainLog& log, std::shared_ptr<CodingAgentEngine> engine, EnricherRoots roots,
    const std::vector<ToolNeed>& needs)
{
    if (!engine)
        return;
    // Must stay alive until the registration below, since `name`, `description` and `parameters`
    // are pointers into it.
    auto definition = engine->toolDefinition();
    const auto* function = json::find(definition, "function");
    const auto* name = function ? json::findString(*function, "name") : nullptr;
    const auto* description = function ? json::findString(*function, "description") : nullptr;
    const auto* parameters = function ? json::find(*function, "parameters") : nullptr;
    if (!name || !description || !parameters || !parameters->is_object()) {
        log.emit(Severity::error, "[Harness] ❌ failed to parse zuraziru tool definition");
        return;
    }
    if (auto missing = missingNeed(*name, needs, {})) {
        log.emit(Severity::info, "[Harness] ⚠ zuraziru not offered: " + *missing);
        // The reason is moved out here, so the log line that quotes it has to come first.
        host.withhold(*name, std::move(*missing));
        return;
    }
    auto program = engine->programPath();
    // Selects the form of exists() that does not throw: a path that cannot be examined counts as
    // missing. The check affects only which line is logged.
    std::error_code error;
    if (!program.empty() && fs::exists(program, error))
        log.emit(Severity::info, "[Harness] ✓ zuraziru registered — binary at " + program);
    else if (program.empty())
        // The Settings page shows the absence; a start need not say it.
        log.emit(Severity::debug,
            "[Harness] ⚠ zuraziru registered but no terminal coder CLI was found on PATH: install " + engine->programName()
                + " (or choose another one in Settings → Zuraziru) to enable delegation");
    else
        log.emit(Severity::info,
            "[Harness] ⚠ zuraziru registered but binary missing at " + program + " — install the terminal coder CLI to enable delegation");

    auto* brainLog = &log;
    host.registerOpenAIStyle(*name, *description, *parameters,
        [engine, brainLog, roots = std::move(roots), tool = *name](const ToolArguments& args) -> Expected<std::string> {
            auto run = runOf(args);
            // An agent started with nothing to do would work on whatever it finds.
            if (text::trimmedWhitespace(run.prompt).empty())
                return fail(tool + " needs a `prompt`: the task for the coding agent, in words.");
            // Kept apart because the enriched text replaces run.prompt, while the log lines
            // measure and quote what was asked.
            auto raw = run.prompt;
            run.prompt = zurazirucontextenricher::enrich(raw, roots);
            // The request is the person's words: only the debug line shows them.
            brainLog->emit(Severity::info, fmt::format("[Harness] → zuraziru invoked ({} characters asked)", characterCount(raw)));
            brainLog->emit(Severity::debug, invocationLine(raw, run.prompt));
            auto answered = [brainLog](const std::string& reply) -> Expected<std::string> {
                brainLog->emit(Severity::info, fmt::format("[Harness] ← zuraziru returned {} bytes", reply.size()));
                return reply;
            };
            // An answer is the only success. A failure, and a run that is still under way, both
            // reach the caller as errors. The log gets at most 200 characters of the cause, while
            // the error text carries it whole with the next step and any partial output.
            return engine->run(run).match(answered,
                [brainLog](const AgentFailure& failure) -> Expected<std::string> {
                    brainLog->emit(Severity::warn, fmt::format("[Harness] ← zuraziru failed: {}", text::characterPrefix(failure.cause, 200)));
                    return fail(agentfailure::text(failure.cause, failure.nextStep, failure.partial));
                },
                [](const HarnessOutcome::UnderWay& underWay) -> Expected<std::string> { return fail(underWay.sentence()); });
        }, std::nullopt, ToolCapability::startsAgents);
}

} // namespace kiv::brain
