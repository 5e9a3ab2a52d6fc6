/*
 * Turns recent memories into subject, predicate and object facts with one model call, then stores
 * them and links them in the mention graph. The consolidate method reads the observations, has
 * extractFacts ask the model and parse its reply, and writes the facts one by one. A call without
 * an answer ends the pass with a failure text, while an answer that yields no facts is an ordinary
 * empty result. For each fact the active value is read before the new one is written, since that
 * is how a changed value is noticed. Hashed subject and object texts serve as entity ids, so the
 * graph needs no lookup table for names.
 */
#include "KivMemory/Consolidation/RadazurReflect.h"

#include "KivMemory/Army/MemoryTextGuards.h"
#include "KivMemory/Army/WorkerModelQuery.h"
#include "KivMemory/Relational/MentionsGraph.h"
#include "KivMemory/ZuZ/RoDIzuduzUverur.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>

namespace kiv::memory {

namespace {

// Stands between subject and predicate in a fact's key. Stored facts are found again by that key,
// so a different separator would no longer match them.
constexpr std::string_view kKeySeparator = "::";
constexpr std::string_view kFactTable = "fact";
constexpr std::string_view kEntityTable = "entity";
// Both constants shape every entity id; with other values the same name would get a new node,
// apart from the edges already added under the old one.
constexpr std::uint64_t kFNVOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFNVPrime = 0x100000001b3ULL;

// The size has to follow the number of entries: one too many does not compile, and one too few
// leaves an empty line at the end of the prompt. The field names are the keys parseExtractedFacts
// reads, and the worked example shows the same shape, so rename a field in all of these places.
constexpr std::array<std::string_view, 24> kSystemPromptLines {
    "You extract atomic facts from a batch of conversation observations. Each observation may be a raw chat turn, a Vello-authored "
    "conversation summary, or an already-extracted statement. In all three cases, normalize what's there into the schema below.",
    "",
    "Output ONE JSON array. Each element is a fact with fields:",
    R"(  "category": one of "personal", "preference", "fact", "project", "open_loop", "creative")",
    R"(  "subject": who or what the fact is about — typically "user" or a named person/project/thing. NEVER the assistant's name unless it's a stable trait (do not store "the assistant named itself X" — that's ephemeral state, not a fact).)",
    R"(  "predicate": short verb phrase ("prefers", "is building", "lives in", "needs to ship by"))",
    R"(  "object": the value or target ("terse responses", "Brooklyn", "Friday"))",
    R"(  "confidence": 0.0–1.0, how sure you are this is real (0.5 = inferred, 0.8 = explicit, 0.95 = repeatedly confirmed))",
    R"(  "evidence": one short quote from the source (max 200 chars))",
    "",
    R"(Worked example. Observation: "[May 20, Vello] The user is releasing an engine and is concerned about tech news the same day.")",
    "Output:",
    "[",
    R"(  {"category":"project","subject":"user","predicate":"is releasing","object":"an engine","confidence":0.85,"evidence":"The user is releasing an engine"},)",
    R"(  {"category":"open_loop","subject":"user","predicate":"is tracking","object":"tech news on release day","confidence":0.7,"evidence":"concerned about tech news the same day"})",
    "]",
    "",
    "Rules:",
    "  - DO normalize conversation summaries that already read as facts — restating them in the schema IS extraction.",
    R"(  - DO NOT extract assistant-identity claims ("the assistant said it was X", "assistant named itself Y") — those are session state, not facts. Skip them entirely.)",
    "  - DO NOT extract claims unsupported by the observation. No invention.",
    "  - Better to extract a low-confidence-but-real fact than to skip it.",
    "  - Output JSON ONLY — no commentary, no markdown fences.",
    "  - If genuinely nothing extractable, output: []",
};

// Swaps one character for another, so the length stays the same and a limit applied beforehand
// still holds.
std::string withSpacesForLineFeeds(std::string text)
{
    std::ranges::replace(text, '\n', ' ');
    return text;
}

std::string guardedFactText(std::string_view text) { return guardedModelText(text, RadazurReflect::kMaxStoredCharacters); }

// Cuts in three steps: through the opening fence, from the closing fence on, then up to the first
// bracket. That last step removes a language word or a sentence before the array. Text after an
// unfenced array stays and is left to the parser. The result is a view into `text`.
std::string_view arrayText(std::string_view text)
{
    if (auto first = text.find(kCodeFence); first != std::string_view::npos)
        text.remove_prefix(first + kCodeFence.size());
    if (auto last = text.rfind(kCodeFence); last != std::string_view::npos)
        text = text.substr(0, last);
    if (auto bracket = text.find('['); bracket != std::string_view::npos)
        text.remove_prefix(bracket);
    return text;
}

} // namespace

// An element that is not an object voids the whole reply, but an object lacking one of the four
// required strings is only skipped. Evidence is optional, and a missing confidence becomes 0.7.
std::vector<ReflectExtractedFact> parseExtractedFacts(std::string_view text)
{
    auto parsed = json::parse(arrayText(text));
    if (!parsed || !parsed->is_array() || !std::ranges::all_of(*parsed, [](const auto& item) { return item.is_object(); }))
        return {};
    std::vector<ReflectExtractedFact> facts;
    for (const auto& item : *parsed) {
        // Tests the facts kept so far, so skipped items do not count toward the hundred.
        if (facts.size() == RadazurReflect::kMaxFactsPerReply)
            break;
        auto category = json::string(item, "category");
        auto subject = json::string(item, "subject");
        auto predicate = json::string(item, "predicate");
        auto object = json::string(item, "object");
        if (!category || !subject || !predicate || !object)
            continue;
        auto evidence = json::string(item, "evidence");
        facts.push_back({
            .category = guardedFactText(*category),
            .subject = guardedFactText(*subject),
            .predicate = guardedFactText(*predicate),
            .object = guardedFactText(*object),
            .confidence = json::numberIfPresent(item, "confidence").value_or(RadazurReflect::kDefaultConfidence),
            .evidence = evidence ? std::optional(guardedFactText(*evidence)) : std::nullopt,
        });
    }
    return facts;
}

// Lower-casing first gives "Brooklyn" and "brooklyn" one id. Equal texts give equal ids in every
// run, which std::hash does not promise.
std::int64_t stableHash(std::string_view text)
{
    std::uint64_t hash = kFNVOffsetBasis;
    // Reading bytes as unsigned matters beyond ASCII: a signed char would be sign-extended and
    // flip the upper bits in the XOR.
    for (unsigned char byte : text::lowercased(text)) {
        hash ^= byte;
        // Unsigned overflow wraps by definition, and the hash depends on it; the same product in a
        // signed type would be undefined.
        hash *= kFNVPrime;
    }
    // Keeps the bit pattern, so about half of all ids are negative.
    return static_cast<std::int64_t>(hash);
}

// Leaves out priorValue and evidence when there are none, so a reader must test for the key rather
// than for null.
json::Value RadazurReflect::FactRow::toJson() const
{
    json::Value row { { "category", category }, { "subject", subject }, { "predicate", predicate }, { "object", object },
        { "confidence", confidence } };
    if (priorValue)
        row["priorValue"] = *priorValue;
    if (evidence)
        row["evidence"] = *evidence;
    return row;
}

json::Value RadazurReflect::Result::toJson() const
{
    auto rows = json::Value::array();
    for (const auto& row : facts)
        rows.push_back(row.toJson());
    json::Value result { { "observationsConsidered", observationsConsidered }, { "factsExtracted", factsExtracted },
        { "factsWritten", factsWritten }, { "factsConflictClosed", factsConflictClosed }, { "mentionsAdded", mentionsAdded },
        { "elapsedSeconds", elapsedSeconds }, { "model", model }, { "facts", std::move(rows) } };
    // The key appears only when the model call got no answer; a pass that found nothing has no
    // "error".
    if (failure)
        result["error"] = *failure;
    return result;
}

// The log is built from the member, not from the parameter, which has been moved from by then.
// This relies on m_services being declared before m_log.
RadazurReflect::RadazurReflect(Services services)
    : m_services(std::move(services))
    , m_log(m_services.log)
{
}

std::string RadazurReflect::systemPrompt()
{
    std::string prompt;
    for (std::size_t i = 0; i < kSystemPromptLines.size(); ++i) {
        if (i > 0)
            prompt += '\n';
        prompt += kSystemPromptLines[i];
    }
    return prompt;
}

// Puts each observation on a single numbered line, cut to 400 characters, so line feeds inside a
// memory cannot look like new entries. The numbers are positions starting at 1, not memory ids.
std::string RadazurReflect::userMessage(const std::vector<IndexEntry>& observations)
{
    std::string message = "Observations:";
    for (std::size_t i = 0; i < observations.size(); ++i)
        message += fmt::format("\n  [{}] {}", i + 1, withSpacesForLineFeeds(text::characterPrefix(observations[i].text, kObservationCharacters)));
    message += "\n\nFacts (JSON array):";
    return message;
}

Expected<std::vector<ReflectExtractedFact>> RadazurReflect::extractFacts(const std::vector<IndexEntry>& observations, const Options& options) const
{
    auto system = systemPrompt();
    auto user = userMessage(observations);
    // Carries the same prompt twice: as system and user messages, and as one string with a blank
    // line between the parts for bridgePrompt. Both come from the same two variables and so cannot
    // drift apart.
    ChatRequest request {
        .model = options.model,
        .messages = json::Value::array({ { { "role", "system" }, { "content", system } }, { { "role", "user" }, { "content", user } } }),
        .options = { { "temperature", kTemperature }, { "num_ctx", kContextTokens } },
        .limits = { kMaxReplyBytes, kTimeout, kTimeout },
        .bridgePrompt = system + "\n\n" + user,
    };
    ModelCaller caller { std::string(kLogSubsystem), std::string(kLogSubsystem), "RadazurReflect: extraction call failed, trying Zuraziru: " };
    auto text = m_services.query.chat(request, caller, BridgeFallback::allowed);
    // Only a missing answer is an error. An unreadable reply goes on to the parser and ends as an
    // empty list.
    if (!text)
        return fail(fmt::format("The model {} gave no answer: start Ollama (or connect another model) and reflect again.", options.model));
    auto facts = parseExtractedFacts(*text);
    // The model's output is made from the user's memories: debug only.
    if (facts.empty()) {
        // An honest "[]" and a reply that could not be parsed both arrive here; the start of the
        // raw output tells them apart.
        m_log.debug(kLogSubsystem, fmt::format("extracted 0 facts from {} observation(s)", observations.size()));
        m_log.debug(kLogSubsystem,
            fmt::format("raw model output (truncated {}): {}", kRawOutputCharacters,
                withSpacesForLineFeeds(text::characterPrefix(*text, kRawOutputCharacters))));
    } else
        m_log.debug(kLogSubsystem,
            fmt::format("extracted {} fact(s) from {} observation(s) via {}", facts.size(), observations.size(), options.model));
    return facts;
}

// Builds a triangle: fact to subject, fact to object, and subject to object. The caller adds 3 to
// its count to match, so a further edge here needs a change there.
void RadazurReflect::addMentionEdges(std::int64_t rowId, const ReflectExtractedFact& fact) const
{
    if (!m_services.mentions)
        return;
    NodeRef factNode { std::string(kFactTable), rowId };
    NodeRef subject { std::string(kEntityTable), stableHash(fact.subject) };
    NodeRef object { std::string(kEntityTable), stableHash(fact.object) };
    m_services.mentions->addEdge(factNode, subject, kEdgeWeight);
    m_services.mentions->addEdge(factNode, object, kEdgeWeight);
    m_services.mentions->addEdge(subject, object, kEdgeWeight);
}

RadazurReflect::Result RadazurReflect::consolidate(const Options& options) const
{
    const auto started = m_services.now();
    Result result;
    result.model = options.model;
    auto elapsed = [&] { return std::chrono::duration<double>(m_services.now() - started).count(); };

    auto since = started - std::chrono::hours(options.hours);
    auto observations = options.maxObservations > 0 && m_services.recentEntries ? m_services.recentEntries(since, options.maxObservations)
                                                                                 : std::vector<IndexEntry> {};
    // Cuts back a reader that returned more than asked for. A negative limit is raised to zero
    // before the unsigned comparison, and the list is then already empty.
    if (observations.size() > static_cast<std::size_t>(std::max<std::int64_t>(options.maxObservations, 0)))
        observations.resize(static_cast<std::size_t>(options.maxObservations));
    result.observationsConsidered = static_cast<std::int64_t>(observations.size());
    if (observations.empty()) {
        result.elapsedSeconds = elapsed();
        return result;
    }
    auto answered = extractFacts(observations, options);
    if (!answered) {
        result.failure = answered.error().message;
        result.elapsedSeconds = elapsed();
        return result;
    }
    const auto& extracted = *answered;
    result.factsExtracted = static_cast<std::int64_t>(extracted.size());
    if (extracted.empty()) {
        result.elapsedSeconds = elapsed();
        return result;
    }

    // Shared by all facts of the pass, so they carry one extraction time, taken after the model
    // has answered.
    FactProvenance base { .sourceActor = options.sourceActor, .sourceSignalIds = {}, .sourceSession = options.sourceSession,
        .extractedAt = m_services.now(), .extractedBy = ExtractedBy::reflect, .evidenceSpan = std::nullopt };
    // The reply does not say which observation a fact came from, so each fact names all of them as
    // its source.
    for (const auto& observation : observations)
        base.sourceSignalIds.push_back(observation.id);

    auto* engine = m_services.engine && m_services.engine->isReady() ? m_services.engine : nullptr;
    for (const auto& fact : extracted) {
        // Facts were already counted as extracted, so without a ready engine the result shows them
        // with factsWritten at zero.
        if (!engine)
            break;
        auto key = fact.subject + std::string(kKeySeparator) + fact.predicate;
        auto now = m_services.now();
        std::optional<std::string> priorValue;
        // Must run before the write, or it would find the new value. If "user::lives in" holds
        // "Boston" and the model says "Brooklyn", then "Boston" becomes the prior value; an equal
        // value is no conflict. Reading anew for each fact also lets a later fact see one written
        // earlier in the same pass.
        auto active = engine->readActiveFacts(fact.category, now);
        if (auto found = active.find(key); found != active.end() && found->second != fact.object) {
            priorValue = found->second;
            ++result.factsConflictClosed;
        }
        auto provenance = base;
        // Only the stored span is cut to 200 characters; the row in the result keeps the evidence
        // at its parsed length.
        if (fact.evidence)
            provenance.evidenceSpan = text::characterPrefix(*fact.evidence, kEvidenceCharacters);
        auto rowId = engine->writeBitemporalFact(fact.category, key, fact.object, fact.confidence, kSensitivity, { now, std::nullopt }, provenance);
        // A refused fact is left out of the rows and the graph, and the loop goes on with the next
        // one.
        if (!rowId)
            continue;
        ++result.factsWritten;
        result.facts.push_back({ fact.category, fact.subject, fact.predicate, fact.object, fact.confidence, priorValue, fact.evidence });
        // All empty texts share one hash, so linking them would tie unrelated facts to a single
        // meaningless entity.
        if (!fact.subject.empty() && !fact.object.empty()) {
            addMentionEdges(*rowId, fact);
            result.mentionsAdded += 3;
        }
    }
    result.elapsedSeconds = elapsed();
    return result;
}

} // namespace kiv::memory
