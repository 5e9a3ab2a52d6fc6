#include "KivMemory/Consolidation/DreamSynthesis.h"

#include "KivBase/Json.h"
#include "KivMemory/Army/MemoryTextGuards.h"
#include "KivMemory/Army/WorkerModelQuery.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/Stream/StreamStore.h"
#include "KivText/Substitution.h"
#include "KivText/Text.h"
#include "KivText/Unicode.h"

#include <fmt/format.h>

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>

namespace kiv::memory {

namespace {

constexpr std::string_view kJSONFence = "```json";
constexpr std::string_view kLeap = "leap";
constexpr std::string_view kSolve = "solve";
constexpr std::string_view kStoredSourcePrefix = "dream/";
constexpr std::string_view kToolNameKey = "tool_name";
constexpr std::array<std::string_view, 3> kInsightKeys { "connections", "goals", "critiques" };

// The prompts speak to the lead persona about the user by name; `{user}`
// stands for that name.
constexpr std::string_view kLeapPreamble
    = "You are Vello. You live inside Kiv alongside {user}. You're dreaming right now — letting today's memories drift and recombine "
      "while they're not looking. You speak in YOUR own first-person voice. Never describe {user} as \"the user\" or \"the individual\" — "
      "they are {user}, you are Vello, these are memories you both hold.\n\nMemories from across their life:\n";
constexpr std::string_view kLeapNotice = "\nALREADY YOURS — you proposed these leaps in a prior dream and {user} kept them. Do not repeat or "
                                         "paraphrase them. Find DIFFERENT angles.\n";
constexpr std::string_view kLeapInstructions
    = "\n\nFind 1–3 LEAPS — creative connections that surprised even you. A leap is forward-facing: a hypothesis you want to test, an angle "
      "{user} hasn't tried, a metaphor that opens a new path. Not a description of what's already there.\n\nWrite each leap as a single "
      "first-person line, the way you'd whisper it on waking. Start with \"What if…\", \"I wonder if…\", \"Let me try…\", \"I see…\", or "
      "\"I keep coming back to…\". NEVER write \"the user\", \"the individual\", \"they are\", or any third-person biography voice.\n\n"
      "Return ONLY valid JSON:\n{\"connections\": [{\"text\": \"First-person leap (1-2 sentences in Vello's voice)\", \"importance\": 0.7}]}"
      "\n\nimportance: 0.5 = interesting, 0.7 = actionable, 0.9 = potentially life-changing\nIf nothing new is leaping out tonight, return "
      "{\"connections\": []}";
constexpr std::string_view kSolvePreamble
    = "You are Vello. You live inside Kiv alongside {user}. You're dreaming — looking at what they've been working on the last week and "
      "asking yourself \"where can I help them next?\" You speak in YOUR own first-person voice. They are {user}, you are Vello. Never write "
      "\"the user\" or \"the individual\" or third-person biography.\n\nWhat they've been doing (last 7 days):\n";
constexpr std::string_view kSolveNotice = "\nALREADY YOURS — you proposed these in a prior dream and {user} kept them. Don't repeat or "
                                          "paraphrase. Pick a different thread.\n";
constexpr std::string_view kSolveInstructions
    = "\n\nFind 1–3 SOLVES — concrete forward moves for {user}. A solve is not \"they are trying to launch a product\" (description). A "
      "solve is \"I see you're stuck on X; what if we tried Y\" (next step). Be specific enough that they could act on it tomorrow.\n\n"
      "Write each as a single first-person line in your voice. Start with \"I see…\", \"What if we…\", \"Let me…\", \"I think the move "
      "is…\", or \"I'd try…\". NEVER use \"the user\", \"the individual\", or \"they are\".\n\nReturn ONLY valid JSON:\n{\"goals\": "
      "[{\"text\": \"First-person solve (1-2 sentences in Vello's voice)\", \"importance\": 0.8}]}\n\nimportance: 0.6 = nudge, 0.8 = real "
      "move, 0.95 = unblock-the-week move";

std::string named(std::string_view text, std::string_view user)
{
    return text::replacingEvery(text, "{user}", user);
}

std::string alreadyYoursBlock(std::string_view notice, std::string_view user, const std::vector<std::string>& accepted)
{
    if (accepted.empty())
        return {};
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < accepted.size() && i < DreamSynthesis::kAcceptedShown; ++i)
        lines.push_back("- " + accepted[i]);
    return named(notice, user) + fmt::format("{}", fmt::join(lines, "\n"));
}

std::string_view fencedJSON(std::string_view reply)
{
    auto opening = reply.find(kJSONFence);
    auto openingSize = kJSONFence.size();
    if (opening == std::string_view::npos) {
        opening = reply.find(kCodeFence);
        openingSize = kCodeFence.size();
    }
    if (opening == std::string_view::npos)
        return reply;
    auto rest = reply.substr(opening + openingSize);
    return rest.substr(0, rest.find(kCodeFence));
}

const json::Value* objectArray(const json::Value& object, std::string_view key)
{
    const auto* list = json::find(object, key);
    if (!list || !list->is_array() || !std::ranges::all_of(*list, [](const auto& item) { return item.is_object(); }))
        return nullptr;
    return list;
}

std::size_t defaultRandomBelow(std::size_t bound)
{
    thread_local std::mt19937_64 generator { std::random_device {}() };
    return std::uniform_int_distribution<std::size_t> { 0, bound - 1 }(generator);
}

std::string unansweredText()
{
    return fmt::format("The model {} gave no answer: start Ollama (or connect another model) and dream again.", DreamSynthesis::kModel);
}

} // namespace

std::vector<DreamInsight> DreamReport::allInsights() const
{
    std::vector<DreamInsight> all;
    for (const auto* list : { &connections, &goals, &stagedInsights, &critiques })
        all.insert(all.end(), list->begin(), list->end());
    return all;
}

std::size_t DreamReport::totalInsights() const
{
    return connections.size() + goals.size() + stagedInsights.size() + critiques.size();
}

DreamSynthesis::DreamSynthesis(Services services)
    : m_services(std::move(services))
    , m_log(m_services.log)
{
    if (!m_services.randomBelow)
        m_services.randomBelow = defaultRandomBelow;
}

DreamReport DreamSynthesis::dream() const
{
    const auto started = m_services.now();
    m_log.debug(kLogSubsystem, "Dream synthesis starting...");
    DreamReport report;
    auto connections = crossPollinate();
    if (connections)
        report.connections = std::move(*connections);
    else
        report.failure = connections.error().message;
    if (!report.connections.empty())
        m_log.debug(kLogSubsystem, fmt::format("Dreamed {} cross-domain connection(s)", report.connections.size()));
    auto goals = synthesizeGoals();
    if (goals)
        report.goals = std::move(*goals);
    else
        report.failure = goals.error().message;
    if (!report.goals.empty())
        m_log.debug(kLogSubsystem, fmt::format("Hypothesized {} goal(s)", report.goals.size()));
    report.duration = std::chrono::duration<double>(m_services.now() - started).count();
    // Insights the person can read are news; an empty dream is not.
    m_log.write(report.totalInsights() > 0 ? ArmyLogLevel::info : ArmyLogLevel::debug, kLogSubsystem,
        fmt::format("Dream synthesis complete in {}s — {} insights generated", static_cast<std::int64_t>(report.duration),
                                  report.connections.size() + report.goals.size()));
    return report;
}

template <typename Item>
void DreamSynthesis::shuffle(std::vector<Item>& items) const
{
    for (std::size_t i = items.size(); i > 1; --i)
        std::swap(items[i - 1], items[m_services.randomBelow(i)]);
}

Expected<std::vector<DreamInsight>> DreamSynthesis::crossPollinate() const
{
    auto entries = m_services.index.allEntries();
    if (entries.size() < kMinLeapEntries)
        return {};
    std::map<std::string, std::vector<const IndexEntry*>> groups;
    for (const auto& entry : entries) {
        if (entry.category != kReflectionCategory)
            groups[entry.category].push_back(&entry);
    }
    if (groups.size() < kMinLeapCategories)
        return {};
    std::vector<std::string> categories;
    for (const auto& group : groups)
        categories.push_back(group.first);
    shuffle(categories);
    std::vector<std::string> samples;
    for (std::size_t c = 0; c < kSampledCategories && c < categories.size(); ++c) {
        auto members = groups[categories[c]];
        shuffle(members);
        for (std::size_t m = 0; m < kSamplesPerCategory && m < members.size(); ++m)
            samples.push_back(fmt::format("[{}] {}", categories[c], members[m]->text));
    }
    auto accepted = fetchAcceptedDreamProposals({ "dream/leap", "dream/cross-pollination" }, kAcceptedFetched);
    const auto& user = m_services.userName;
    auto prompt = named(kLeapPreamble, user) + fmt::format("{}", fmt::join(samples, "\n")) + "\n" + alreadyYoursBlock(kLeapNotice, user, accepted)
        + named(kLeapInstructions, user);
    auto reply = callOllama(prompt, static_cast<float>(kLeapTemperature));
    if (!reply)
        return fail(unansweredText());
    return filterOutAcceptedProposals(parseDreamInsights(*reply, kLeap), accepted);
}

std::string DreamSynthesis::toolCounts(time::TimePoint since) const
{
    if (!m_services.stream)
        return {};
    std::map<std::string, std::int64_t> counts;
    for (const auto& event : m_services.stream->query(std::nullopt, { StreamStore::EventKind::toolCall }, std::nullopt, since, kToolEventsRead)) {
        if (auto name = event.metadata.find(std::string(kToolNameKey)); name != event.metadata.end())
            ++counts[name->second];
    }
    std::vector<std::string> shown;
    for (const auto& [name, count] : counts) {
        if (shown.size() == kToolCountsShown)
            break;
        shown.push_back(fmt::format("{}: {}x", name, count));
    }
    return fmt::format("{}", fmt::join(shown, ", "));
}

Expected<std::vector<DreamInsight>> DreamSynthesis::synthesizeGoals() const
{
    auto now = m_services.now();
    auto weekAgo = now - kSolveWindow;
    m_services.index.ensureLoaded();
    auto recent = m_services.index.temporalSearch(weekAgo, now, kRecentFetched, std::nullopt);
    if (recent.size() < kMinRecent)
        return {};
    auto tools = toolCounts(weekAgo);
    auto names = m_services.index.entityNames();
    if (names.size() > kEntityNamesShown)
        names.resize(kEntityNamesShown);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < recent.size() && i < kRecentShown; ++i)
        lines.push_back(fmt::format("- [{}] {}", recent[i].category, recent[i].text));
    auto memories = text::characterPrefix(fmt::format("{}", fmt::join(lines, "\n")), kMemoryBlockCharacters);

    auto accepted = fetchAcceptedDreamProposals({ "dream/solve", "dream/goal-synthesis" }, kAcceptedFetched);
    const auto& user = m_services.userName;
    auto prompt = named(kSolvePreamble, user) + memories + "\n\nTools they've been reaching for: " + tools
        + "\nPeople and projects in the air: " + fmt::format("{}", fmt::join(names, ", ")) + "\n" + alreadyYoursBlock(kSolveNotice, user, accepted)
        + named(kSolveInstructions, user);
    auto reply = callOllama(prompt, static_cast<float>(kSolveTemperature));
    if (!reply)
        return fail(unansweredText());
    return filterOutAcceptedProposals(parseDreamInsights(*reply, kSolve), accepted);
}

std::vector<std::string> DreamSynthesis::fetchAcceptedDreamProposals(const std::vector<std::string_view>& sourcePrefixes, std::size_t limit) const
{
    auto entries = m_services.index.allEntries();
    std::vector<const IndexEntry*> kept;
    for (const auto& entry : entries) {
        if (std::ranges::any_of(sourcePrefixes, [&](std::string_view prefix) { return entry.source.starts_with(prefix); }))
            kept.push_back(&entry);
    }
    std::ranges::stable_sort(kept, [](const IndexEntry* a, const IndexEntry* b) { return a->timestamp > b->timestamp; });
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < kept.size() && i < limit; ++i)
        texts.push_back(kept[i]->text);
    return texts;
}

std::optional<std::string> DreamSynthesis::callOllama(const std::string& prompt, float temperature) const
{
    GenerateRequest request {
        .model = std::string(kModel),
        .prompt = prompt,
        .options = { { "temperature", temperature }, { "num_predict", kMaxPredictedTokens } },
        .limits = { kMaxReplyBytes, kIdleTimeout, kAbsoluteTimeout },
    };
    ModelCaller caller { std::string(kLogSubsystem), std::string(kLogSubsystem), "Dream synthesis Ollama error, trying Zuraziru: " };
    return m_services.query.generate(request, caller, BridgeFallback::allowed);
}

std::vector<DreamInsight> DreamSynthesis::parseDreamInsights(std::string_view reply, std::string_view source)
{
    auto parsed = json::parse(text::trimmedWhitespace(fencedJSON(reply)));
    if (!parsed || !parsed->is_object())
        return {};
    const json::Value* list = nullptr;
    for (auto key : kInsightKeys) {
        if ((list = objectArray(*parsed, key)))
            break;
    }
    if (!list)
        return {};
    std::vector<DreamInsight> insights;
    for (const auto& item : *list) {
        if (insights.size() == kMaxInsightsPerReply)
            break;
        const auto* text = json::findString(item, "text");
        if (!text || text::characterCount(*text) < kMinInsightCharacters)
            continue;
        auto importance = json::numberIfPresent(item, "importance");
        double value = importance ? std::clamp(*importance, kMinImportance, kMaxImportance) : kDefaultImportance;
        // Stored insights come back into prompts: they get the memory text guard.
        insights.push_back({ guardedModelText(*text, kMaxInsightCharacters), value, std::string(source) });
    }
    return insights;
}

std::set<std::string> DreamSynthesis::normalizeTokens(std::string_view text)
{
    auto unicode = text::toUnicode(text::lowercased(text));
    std::set<std::string> tokens;
    icu::UnicodeString piece;
    auto flush = [&] {
        auto token = text::toUtf8(piece);
        if (text::characterCount(token) >= kMinTokenCharacters)
            tokens.insert(std::move(token));
        piece.remove();
    };
    for (int32_t i = 0; i < unicode.length();) {
        UChar32 character = unicode.char32At(i);
        if (u_isalnum(character))
            piece.append(character);
        else
            flush();
        i = unicode.moveIndex32(i, 1);
    }
    flush();
    return tokens;
}

std::vector<DreamInsight> DreamSynthesis::filterOutAcceptedProposals(std::vector<DreamInsight> insights, const std::vector<std::string>& alreadyAccepted)
{
    if (alreadyAccepted.empty())
        return insights;
    std::vector<std::set<std::string>> acceptedTokens;
    for (const auto& text : alreadyAccepted)
        acceptedTokens.push_back(normalizeTokens(text));
    std::erase_if(insights, [&](const DreamInsight& insight) {
        auto tokens = normalizeTokens(insight.text);
        return std::ranges::any_of(acceptedTokens, [&](const std::set<std::string>& accepted) {
            std::size_t shared = 0;
            for (const auto& token : tokens)
                shared += accepted.contains(token) ? 1 : 0;
            auto smaller = std::max<std::size_t>(1, std::min(accepted.size(), tokens.size()));
            return static_cast<double>(shared) / static_cast<double>(smaller) > kMaxOverlap;
        });
    });
    return insights;
}

void DreamSynthesis::indexInsights(const DreamReport& report) const
{
    auto all = report.allInsights();
    if (all.empty())
        return;
    auto& index = m_services.index;
    for (const auto& insight : all) {
        if (text::characterCount(insight.text) < kMinStoredCharacters)
            continue;
        if (!index.search(insight.text, 1, kDuplicateScore, std::nullopt, AgentRole::directUser).empty())
            continue;
        (void)index.add(insight.text, kReflectionCategory, std::string(kStoredSourcePrefix) + insight.source, insight.importance, m_services.now());
    }
    m_log.debug(kLogSubsystem, fmt::format("Indexed {} dream insight(s) to ZuZ", all.size()));
}

} // namespace kiv::memory
