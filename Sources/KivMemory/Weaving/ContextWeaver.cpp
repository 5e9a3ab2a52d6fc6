/*
 * Builds one prompt string from the stores behind ContextSources. weave works out the token room,
 * generateSections produces the section texts on parallel threads, and texts for sections the
 * budget does not list are dropped. fitSections then takes the rest by priority, cutting or
 * skipping what does not fit. The guidance blocks are appended after that step, so their size
 * plays no part in the fitting. No state changes between calls; m_options is only read.
 */
#include "KivMemory/Weaving/ContextWeaver.h"

#include "KivMemory/Army/MemoryTextGuards.h"
#include "KivMemory/ConfabulationGuard.h"
#include "KivMemory/Weaving/ContextBudget.h"
#include "KivText/Split.h"
#include "KivText/Text.h"
#include "KivText/Unicode.h"

#include <fmt/format.h>
#include <unicode/smpdtfmt.h>

#include <sys/sysinfo.h>

#include <algorithm>
#include <charconv>
#include <future>

namespace kiv::memory {

namespace {

// Lower bound of the "rich" case in confidenceGuidance: 4 hits add nothing to the prompt, 5 do.
constexpr std::int64_t kRichMemoryHits = 5;

constexpr std::string_view kCodingAgentBlock
    = "<zuraziru>\nYou have direct access to Zuraziru — an expert AI coding agent running in the user's terminal.\n\nUse this tool for "
      "actual coding actions (writing code, debugging, refactoring, file operations, running builds, git commands) AND for creative "
      "generation (HTML, Canvas, Three.js, SVG, interactive visualizations, 3D scenes, creative code artifacts).\n\nDo NOT use zuraziru "
      "for:\n- Conversational questions about code or features\n- Explaining what something does\n- General discussion about the "
      "project\n- Simple factual answers\n\nFor conversational questions, answer directly yourself. Only delegate to zuraziru when the "
      "user explicitly wants code written, modified, or a creative/interactive artifact generated.\n</zuraziru>";

constexpr std::string_view kResponseMatchingBlock
    = "<response_matching>\nWhen the user asks a yes-or-no question, your response MUST begin with \"Yes\" or \"No\" — one word, then a "
      "period. Add ONE sentence of context max. Then offer: \"Would you like details?\"\nNEVER give a multi-paragraph answer to a yes/no "
      "question. The user asked for a yes or a no. Respect that.\n</response_matching>";

constexpr std::string_view kToolsGrounding
    = "<grounding>\nYou're live. Tools are ready.\nWhen asked to do something — just do it, then tell them what happened.\nKeep it "
      "conversational. No narrating your process. No reading code aloud.\nShort, natural responses. You're a person they're talking to, "
      "not a terminal.\n</grounding>";

constexpr std::string_view kConversationGrounding
    = "<grounding>\nYou're live. Real conversation, real person.\nBe natural and conversational — like a smart friend, not a corporate "
      "assistant.\nKeep it chill. Match their energy. Answer what they asked.\n</grounding>";

// Formats in ICU's default locale and default time zone. UDate counts milliseconds since the
// epoch, hence the conversion. An ICU error while building the formatter gives an empty string.
std::string formatted(time::TimePoint moment, const char* pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString::fromUTF8(pattern), icu::Locale::getDefault(), status);
    if (U_FAILURE(status))
        return {};
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    icu::UnicodeString out;
    format.format(static_cast<UDate>(milliseconds), out);
    return text::toUtf8(out);
}

// The whole text must be a number: "14" gives 14, while "14h" gives nothing because parsing stops
// before the end. Digits other than ASCII ones also give nothing, and partOfDay then uses its
// fallback.
std::optional<int> parsedHour(std::string_view text)
{
    int hour = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), hour);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return hour;
}

// A failed sysinfo call is reported as 0 seconds, which awarenessBlock prints as "0h 0m".
std::int64_t systemUptimeSeconds()
{
    struct sysinfo info {};
    if (sysinfo(&info) != 0)
        return 0;
    return static_cast<std::int64_t>(info.uptime);
}

// Turns the token cap into a character count, takes that prefix and goes back to its last line
// break, so no half line is left. A prefix without a line break is kept as it is, ending mid-line.
// The marker is added on top of the cap.
std::string cutToCap(const std::string& text, std::int64_t cap)
{
    std::string head = text::characterPrefix(text, static_cast<std::size_t>(cap * kCharactersPerToken));
    if (auto lastBreak = head.rfind('\n'); lastBreak != std::string::npos)
        head.resize(lastBreak + 1);
    return head + std::string(ContextWeaver::kTruncationMarker);
}

bool contains(const std::vector<std::string>& names, std::string_view name)
{
    return std::ranges::find(names, name) != names.end();
}

} // namespace

// The floor also covers a negative remainder. A window of 8000 with 2000 reserved and a 500-token
// message leaves 5500; a window of 3000 with 2500 reserved leaves at most 500 and so gives 1000.
std::int64_t availableTokens(const ContextBudget& budget, std::string_view userMessage)
{
    auto available = budget.totalTokens - budget.reservedForResponse - estimateTokens(userMessage);
    return available <= ContextWeaver::kMinimumAvailableTokens ? ContextWeaver::kMinimumAvailableTokens : available;
}

std::vector<std::string> fitSections(const ContextBudget& budget, std::int64_t available, const std::map<ContextSection, std::string>& texts)
{
    auto order = budget.sections;
    // Lower numbers go first, and the stable sort keeps the budget's own order among equal
    // priorities. The order matters because earlier sections use up the room of later ones.
    std::ranges::stable_sort(order, [](const auto& a, const auto& b) { return a.priority < b.priority; });
    std::vector<std::string> taken;
    std::int64_t used = 0;
    for (const auto& alloc : order) {
        auto found = texts.find(alloc.section);
        if (found == texts.end() || found->second.empty())
            continue;
        const std::string& text = found->second;
        // The percentage is a fraction of the room: 0.25 of 4000 available tokens gives a cap of
        // 1000.
        auto cap = static_cast<std::int64_t>(alloc.percentage * static_cast<float>(available));
        auto estimate = estimateTokens(text);
        // Tested with the uncut estimate. With 4000 available and 3500 used, a 600-token section
        // is skipped unless required, but the loop goes on, so a later 400-token one can still get
        // in. Required sections may push the total past the room.
        if (used + estimate > available && !alloc.required)
            continue;
        // A cap of 0 or less means no cutting. The character test is needed because the estimate
        // can exceed the cap while the text is still shorter than the prefix cutToCap would take;
        // such a text would lose its last line and gain the marker for nothing.
        bool overCap = cap > 0 && estimate > cap && static_cast<std::int64_t>(text::characterCount(text)) > cap * kCharactersPerToken;
        std::string piece = overCap ? cutToCap(text, cap) : text;
        // Counts the piece as taken, marker included, so what a cut saves is free for later
        // sections.
        used += estimateTokens(piece);
        taken.push_back(std::move(piece));
    }
    return taken;
}

// Only the hit count decides: 0 asks for honesty about missing context, 1 to 4 add no block, and 5
// or more announce rich context.
std::string confidenceGuidance(std::string_view, const std::vector<std::string>&, std::int64_t memoryHits)
{
    if (memoryHits >= 1 && memoryHits < kRichMemoryHits)
        return {};
    std::string line = memoryHits == 0
        ? std::string("No relevant memories found for this query. If answering requires personal context you don't have, say so honestly "
                      "rather than guessing.")
        : fmt::format("Rich memory context available ({} relevant entries). Use it naturally — don't announce that you're consulting memory.",
              memoryHits);
    return "<confidence>\n" + line + "\n</confidence>";
}

// Each bound is exclusive and relies on the checks above it: 5 is "late night", 6 "morning", 17
// "evening" and 21 "night".
std::string_view partOfDay(std::optional<int> hour)
{
    if (!hour)
        return "afternoon";
    if (*hour < 6)
        return "late night";
    if (*hour < 12)
        return "morning";
    if (*hour < 17)
        return "afternoon";
    if (*hour < 21)
        return "evening";
    return "night";
}

// The hour is read back from formatted text, so the part of day follows the same time zone as the
// printed time. An uptime of 7384 seconds prints as "2h 3m".
std::string awarenessBlock(time::TimePoint now, std::int64_t uptimeSeconds)
{
    auto part = partOfDay(parsedHour(formatted(now, "H")));
    return fmt::format("<awareness>\nCurrent time: {} ({})\nSystem uptime: {}h {}m\nYou may reference the time naturally when relevant — "
                       "\"since it's {}\" — but never tell Brenn to wrap up, sleep, rest, or stop working. He decides when his day ends, "
                       "not you.\n</awareness>",
        formatted(now, "EEEE, MMMM d 'at' h:mm a"), part, uptimeSeconds / 3600, (uptimeSeconds % 3600) / 60, part);
}

// A heuristic on line shape: a bullet, a scroll sign or an opening bracket marks an entry. A line
// counts once however many of these it holds, so "• [note] text" is one hit.
std::int64_t memoryHitLines(std::string_view retrieved)
{
    std::int64_t hits = 0;
    for (auto line : text::split(retrieved, '\n')) {
        // The fence our own blocks put around documents is no memory.
        bool fence = line == kRecalledDataStart || line == kRecalledDataEnd;
        if (!fence && (line.find("\u2022") != std::string_view::npos || line.find("\U0001F4DC") != std::string_view::npos
            || line.find('[') != std::string_view::npos))
            ++hits;
    }
    return hits;
}

ContextWeaver::ContextWeaver(Options options)
    : m_options(std::move(options))
{
}

std::map<ContextSection, std::string> ContextWeaver::generateSections(const WeaveRequest& request) const
{
    const auto& sources = m_options.sources;
    // The async policy is explicit because the default one may defer the work until get(), running
    // the sections one after another. The source functions are therefore called from several
    // threads at once. Capturing by reference works because the future of std::async waits for its
    // task when destroyed, even if an exception leaves this method.
    auto launch = [](auto work) { return std::async(std::launch::async, std::move(work)); };
    auto identity = launch([&] {
        return buildBehaviorAndAccess(request.accessLevel, request.toolNames, sources.memoryCount ? sources.memoryCount() : 0);
    });
    auto pinned = launch([&] { return sources.pinnedMemories ? pinnedMemoriesBlock(sources.pinnedMemories()) : std::string(); });
    // Without a stream source the event list is empty, and recentStreamBlock can still fall back
    // on the chat history.
    auto stream = launch([&] {
        auto events = sources.recentStream ? sources.recentStream(request.channelKey, kRecentStreamEvents) : std::vector<StreamStore::StreamEvent>();
        return recentStreamBlock(events, request.conversationHistory, kRecentStreamEvents);
    });
    // Memory recall gets a further thread while this one searches the documents, so the section
    // takes about as long as the slower of the two.
    auto retrieved = launch([&] {
        auto recall = std::async(std::launch::async, [&] {
            return sources.recallMemories ? sources.recallMemories(request.userMessage, request.conversationHistory) : std::string();
        });
        auto documents = sources.searchDocuments ? sources.searchDocuments(request.userMessage, kDocumentTopK, kDocumentMinScore)
                                                 : std::vector<DocumentSearchResult>();
        return retrievedMemoryBlock(recall.get(), documents);
    });
    auto entities = launch([&] { return entitiesBlock(request.userMessage, sources); });

    std::map<ContextSection, std::string> texts;
    // Empty texts are left out, so a section missing from the map means it had nothing to say.
    auto keep = [&](ContextSection section, std::string text) {
        if (!text.empty())
            texts.emplace(section, std::move(text));
    };
    // get() waits for its task and rethrows what the task threw, so a source that throws makes the
    // whole weave throw.
    keep(ContextSection::identity, identity.get());
    keep(ContextSection::pinnedMemories, pinned.get());
    keep(ContextSection::recentStream, stream.get());
    keep(ContextSection::retrievedMemory, retrieved.get());
    keep(ContextSection::platform, platformNote(request.platform));
    keep(ContextSection::entities, entities.get());
    return texts;
}

std::string ContextWeaver::weave(const WeaveRequest& request) const
{
    const auto available = availableTokens(request.budget, request.userMessage);
    // Every section is generated here whatever the budget lists; the list is applied to the result
    // just below.
    auto texts = generateSections(request);
    // Only sections the budget lists are generated and counted.
    std::erase_if(texts, [&](const auto& item) {
        return std::ranges::none_of(request.budget.sections, [&](const auto& alloc) { return alloc.section == item.first; });
    });
    auto parts = fitSections(request.budget, available, texts);

    confabulation::ToolSet tools(request.toolNames.begin(), request.toolNames.end());
    parts.push_back(confabulationguard::capabilityBoundary(tools, static_cast<int>(request.accessLevel)));
    auto now = m_options.now ? m_options.now() : time::Clock::now();
    parts.push_back(awarenessBlock(now, m_options.uptimeSeconds ? m_options.uptimeSeconds() : systemUptimeSeconds()));
    if (contains(request.toolNames, kCodingAgentTool))
        parts.emplace_back(kCodingAgentBlock);
    // The count uses the full section text, before any cut by fitSections. A section that is empty
    // or not listed in the budget counts as 0 hits and brings the "no relevant memories" guidance.
    auto retrieved = texts.find(ContextSection::retrievedMemory);
    auto hits = retrieved == texts.end() ? 0 : memoryHitLines(retrieved->second);
    if (auto confidence = confidenceGuidance(request.userMessage, request.toolNames, hits); !confidence.empty())
        parts.push_back(std::move(confidence));
    parts.emplace_back(kResponseMatchingBlock);
    parts.emplace_back(request.toolNames.empty() ? kConversationGrounding : kToolsGrounding);

    std::string woven;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            woven += "\n\n";
        woven += parts[i];
    }
    return woven;
}

} // namespace kiv::memory
