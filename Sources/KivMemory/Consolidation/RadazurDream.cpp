/*
 * Groups a window of recent memories by category, puts them to the model in two prompts and stores
 * what it answers as facts. The cycle method drives it all: it reads the entries, builds the
 * clusters, asks for insights and then for a bridge, and finally writes both to the engine. Prompt
 * building and reply parsing are static and need no services. A model that gives no answer is
 * treated like one that answered with nothing, so later steps just see shorter lists. The insight
 * prompt and the filter on cited ids have to agree on which entries were shown.
 */
#include "KivMemory/Consolidation/RadazurDream.h"

#include "KivBase/Json.h"
#include "KivMemory/Army/MemoryTextGuards.h"
#include "KivMemory/Army/WorkerModelQuery.h"
#include "KivMemory/Relational/MentionsGraph.h"
#include "KivMemory/ZuZ/RoDIzuduzUverur.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

namespace kiv::memory {

namespace {

constexpr std::string_view kInsightCategory = "insight";
constexpr std::string_view kProposalCategory = "dream_proposal";
constexpr std::string_view kSourceActor = "dream";
// Joins the two category names into the key of a stored proposal, as in "fact ↔ project"; another
// separator would give the same pair a different key.
constexpr std::string_view kBridgeSeparator = " ↔ ";
constexpr std::string_view kInsightNode = "insight";
// Cited ids are memory-index ids, not fact-store rows: their own node kind
// keeps them apart from the reflect pass's "fact" nodes.
constexpr std::string_view kMemoryNode = "memory";
// Every double at or above 2^63 lies outside the signed 64-bit range.
constexpr double kInt64Bound = 9223372036854775808.0;

// The keys asked for here are the ones parseInsights reads, and the ids are those insightPrompt
// prints on its lines, so the three change together.
constexpr std::string_view kInsightPromptHead
    = "You are reviewing the past week's memory. Each cluster below groups related facts. For each cluster, write ONE short insight "
      "(title + 1–3 sentences) capturing what's notable. Output ONE JSON array, [{title, body, source_fact_ids}], no commentary.";
// The empty object is the model's way of saying no: it has no pattern, so parseProposal returns
// nothing for it.
constexpr std::string_view kBridgeQuestion
    = "Is there a pattern, principle, or workflow that connects A and B? If yes, output ONE JSON object: {\"pattern\": \"...\", "
      "\"confidence\": 0–1, \"evidence\": \"...\"}. If not, output: {}. JSON ONLY, no commentary.";

std::string guardedDreamText(std::string_view text) { return guardedModelText(text, RadazurDream::kMaxStoredCharacters); }

// Without the code fence around the reply and whatever precedes `opening`.
std::string_view unfenced(std::string_view text, char opening)
{
    // A language word after the opening fence, such as "json", survives this cut and goes with the
    // search for `opening` below.
    if (auto first = text.find(kCodeFence); first != std::string_view::npos)
        text.remove_prefix(first + kCodeFence.size());
    // Searches what is left after the first cut, so a lone opening fence is not taken for the
    // closing one as well.
    if (auto last = text.rfind(kCodeFence); last != std::string_view::npos)
        text = text.substr(0, last);
    if (auto start = text.find(opening); start != std::string_view::npos)
        text.remove_prefix(start);
    // A view into the caller's text, valid only as long as that text is.
    return text;
}

// Integers as they are, other numbers truncated; nothing outside the signed
// 64-bit range, not finite, or not a number.
std::optional<std::int64_t> citedId(const json::Value& value)
{
    if (value.is_number_integer()) {
        // An unsigned value above INT64_MAX has no signed counterpart and would otherwise turn
        // into some other id.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return value.get<std::int64_t>();
    }
    if (!value.is_number_float())
        return std::nullopt;
    // Rounds toward zero: 12.9 cites 12 and -12.9 cites -12.
    double number = std::trunc(value.get<double>());
    // Has to come before the cast, because converting a double outside the target range is
    // undefined behaviour. NaN passes both comparisons, hence isfinite. The lower bound is itself
    // allowed, since -2^63 fits the type while 2^63 does not.
    if (!std::isfinite(number) || number >= kInt64Bound || number < -kInt64Bound)
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

// Takes the first `count` facts in their stored order, each cut to `characters`. No facts give an
// empty string, and no line feed follows the last line.
std::string factLines(const std::vector<RadazurDream::WeekFact>& facts, std::size_t count, std::string_view bullet, std::size_t characters)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < facts.size() && i < count; ++i)
        lines.push_back(fmt::format("  {} {}", bullet, text::characterPrefix(facts[i].value, characters)));
    return fmt::format("{}", fmt::join(lines, "\n"));
}

} // namespace

// The services hold a reference to the query and plain pointers to engine and mention graph, so
// all three must outlive this object.
RadazurDream::RadazurDream(Services services)
    : m_services(std::move(services))
{
}

// Walks the categories in the map's key order, so with ten of them the last two by name are left
// out, however many facts they hold. summarizeClusters applies the same two limits to learn which
// ids were shown; a change to either loop belongs in both.
std::string RadazurDream::insightPrompt(const Clusters& clusters)
{
    std::string prompt = std::string(kInsightPromptHead) + "\n\n";
    std::size_t shown = 0;
    for (const auto& [category, facts] : clusters) {
        // Compares the count before raising it, so eight clusters pass and the ninth ends the
        // loop.
        if (shown++ == kMaxClusters)
            break;
        prompt += "Cluster " + category + ":\n";
        for (std::size_t i = 0; i < facts.size() && i < kLinesPerCluster; ++i)
            prompt += fmt::format("  - [id={}] {}\n", facts[i].id, text::characterPrefix(facts[i].value, kLineCharacters));
        prompt += "\n";
    }
    return prompt + "Insights JSON:";
}

// Needs at least two clusters, which proposeBridgePattern makes sure of. It takes the first two by
// name, not by size: of "project", "fact" and "preference" it compares "fact" with "preference".
std::string RadazurDream::bridgePrompt(const Clusters& clusters)
{
    auto first = clusters.begin();
    auto second = std::next(first);
    return fmt::format("You are looking for a hidden pattern that bridges two distinct memory clusters.\n\nCluster A ({}):\n{}\n\nCluster B ({}):\n{}"
                       "\n\n{}\n\nBridge:",
        first->first, factLines(first->second, kBridgeLines, "•", kBridgeLineCharacters), second->first,
        factLines(second->second, kBridgeLines, "•", kBridgeLineCharacters), kBridgeQuestion);
}

// Strict about the array, lenient about its items: one element that is not an object discards the
// whole reply, while an object without a title or body is merely skipped.
std::vector<RadazurDream::Insight> RadazurDream::parseInsights(std::string_view text)
{
    auto parsed = json::parse(unfenced(text, '['));
    if (!parsed || !parsed->is_array() || !std::ranges::all_of(*parsed, [](const auto& item) { return item.is_object(); }))
        return {};
    std::vector<Insight> insights;
    for (const auto& item : *parsed) {
        // Counts the insights kept, not the items read, so skipped items do not use up the limit.
        if (insights.size() == kMaxInsightsPerReply)
            break;
        const auto* title = json::findString(item, "title");
        const auto* body = json::findString(item, "body");
        if (!title || !body)
            continue;
        Insight insight { guardedDreamText(*title), guardedDreamText(*body), {} };
        if (const auto* ids = json::find(item, "source_fact_ids"); ids && ids->is_array()) {
            // An unusable id is dropped alone; the insight stays, if need be with no sources at
            // all.
            for (const auto& id : *ids) {
                if (auto cited = citedId(id))
                    insight.sourceFactIds.push_back(*cited);
            }
        }
        insights.push_back(std::move(insight));
    }
    return insights;
}

// `bridges` comes from the caller, not from the reply, so the model has no say in which categories
// a proposal names.
std::optional<RadazurDream::Proposal> RadazurDream::parseProposal(std::string_view text, std::vector<std::string> bridges)
{
    auto parsed = json::parse(unfenced(text, '{'));
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const auto* pattern = json::findString(*parsed, "pattern");
    if (!pattern || pattern->empty())
        return std::nullopt;
    const auto* evidence = json::findString(*parsed, "evidence");
    return Proposal {
        .pattern = guardedDreamText(*pattern),
        .bridgesClusters = std::move(bridges),
        .confidence = json::numberIfPresent(*parsed, "confidence").value_or(kDefaultProposalConfidence),
        .evidence = evidence ? std::optional(guardedDreamText(*evidence)) : std::nullopt,
    };
}

// Returns nothing when no answer came; both callers turn that into an empty string, which parses
// to no results.
std::optional<std::string> RadazurDream::ollamaChat(const std::string& prompt, const Options& options) const
{
    GenerateRequest request {
        .model = options.model,
        .prompt = prompt,
        .options = { { "temperature", kTemperature }, { "num_ctx", kContextTokens } },
        .limits = { kMaxReplyBytes, kTimeout, kTimeout },
    };
    return m_services.query.generate(request, { std::string(kLogTag) }, BridgeFallback::allowed);
}

std::vector<RadazurDream::Insight> RadazurDream::summarizeClusters(const Clusters& clusters, const Options& options) const
{
    if (clusters.empty())
        return {};
    auto insights = parseInsights(ollamaChat(insightPrompt(clusters), options).value_or(""));
    // A model may cite ids it was never shown; only the shown ones are linked.
    std::set<std::int64_t> shown;
    // Retraces the loops of insightPrompt: the first eight clusters, and in each the first eight
    // facts, so at most 64 ids.
    std::size_t cluster = 0;
    for (auto it = clusters.begin(); it != clusters.end() && cluster < kMaxClusters; ++it, ++cluster) {
        for (std::size_t i = 0; i < it->second.size() && i < kLinesPerCluster; ++i)
            shown.insert(it->second[i].id);
    }
    // Checks against the ids of all shown clusters together, so an insight may cite a memory from
    // another category than its own.
    for (auto& insight : insights)
        std::erase_if(insight.sourceFactIds, [&](std::int64_t id) { return !shown.contains(id); });
    return insights;
}

std::vector<RadazurDream::Proposal> RadazurDream::proposeBridgePattern(const Clusters& clusters, const Options& options) const
{
    if (clusters.size() < 2)
        return {};
    auto reply = ollamaChat(bridgePrompt(clusters), options).value_or("");
    // Names the same two clusters, in the same order, that bridgePrompt presented as A and B.
    auto proposal = parseProposal(reply, { clusters.begin()->first, std::next(clusters.begin())->first });
    if (!proposal)
        return {};
    return { std::move(*proposal) };
}

// Every exit fills in the elapsed time, and the model name is set first, so even an early return
// gives a complete result.
RadazurDream::Result RadazurDream::cycle(const Options& options) const
{
    const auto started = m_services.now();
    Result result;
    result.model = options.model;
    auto elapsed = [&] { return std::chrono::duration<double>(m_services.now() - started).count(); };

    auto since = started - std::chrono::hours(options.hours);
    auto entries = options.maxFacts > 0 && m_services.recentEntries ? m_services.recentEntries(since, options.maxFacts) : std::vector<IndexEntry> {};
    // Holds the reader to the limit. The lower bound of zero keeps a negative maxFacts from
    // becoming a huge unsigned number; in that case the list is empty and resize is not reached.
    if (entries.size() > static_cast<std::size_t>(std::max<std::int64_t>(options.maxFacts, 0)))
        entries.resize(static_cast<std::size_t>(options.maxFacts));
    result.factsConsidered = static_cast<std::int64_t>(entries.size());
    if (entries.empty()) {
        result.elapsedSeconds = elapsed();
        return result;
    }
    Clusters clusters;
    // Appending keeps the reader's newest-first order within each category, so the prompts, which
    // cut each list short, show the newest entries.
    for (const auto& entry : entries)
        clusters[entry.category].push_back({ entry.id, entry.category, entry.text, entry.timestamp });

    auto insights = summarizeClusters(clusters, options);
    auto proposals = proposeBridgePattern(clusters, options);
    result.proposalsSurfaced = static_cast<std::int64_t>(proposals.size());

    // Checked only after the model calls, so without a ready engine the proposals are still
    // counted while insightsGenerated and mentionsAdded stay zero.
    auto* engine = m_services.engine && m_services.engine->isReady() ? m_services.engine : nullptr;
    if (!engine) {
        result.elapsedSeconds = elapsed();
        return result;
    }
    for (const auto& insight : insights) {
        auto now = m_services.now();
        FactProvenance provenance { .sourceActor = std::string(kSourceActor), .sourceSignalIds = insight.sourceFactIds, .sourceSession = std::nullopt,
            .extractedAt = now, .extractedBy = ExtractedBy::dream, .evidenceSpan = std::nullopt };
        // The title serves as the fact's key and the body as its value, valid from now with no
        // end.
        auto rowId = engine->writeBitemporalFact(std::string(kInsightCategory), insight.title, insight.body, kInsightConfidence, kSensitivity,
            { now, std::nullopt }, provenance);
        // Without a row id there is nothing to link from, so a refused insight adds neither to the
        // count nor to the edges.
        if (!rowId)
            continue;
        ++result.insightsGenerated;
        for (auto cited : insight.sourceFactIds) {
            if (m_services.mentions)
                m_services.mentions->addEdge({ std::string(kInsightNode), *rowId }, { std::string(kMemoryNode), cited }, kEdgeWeight);
            ++result.mentionsAdded;
        }
    }
    for (const auto& proposal : proposals) {
        auto now = m_services.now();
        // A proposal rests on whole categories, so it lists no source ids; the model's evidence
        // text is kept as the span instead.
        FactProvenance provenance { .sourceActor = std::string(kSourceActor), .sourceSignalIds = {}, .sourceSession = std::nullopt,
            .extractedAt = now, .extractedBy = ExtractedBy::dream, .evidenceSpan = proposal.evidence };
        auto key = fmt::format("{}", fmt::join(proposal.bridgesClusters, kBridgeSeparator));
        // A proposal zuz.db refused is logged by the engine and made again by the next dream.
        (void)engine->writeBitemporalFact(std::string(kProposalCategory), key, proposal.pattern, proposal.confidence, kSensitivity,
            { now, std::nullopt }, provenance);
    }
    result.elapsedSeconds = elapsed();
    return result;
}

} // namespace kiv::memory
