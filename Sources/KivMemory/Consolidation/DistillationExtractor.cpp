#include "KivMemory/Consolidation/DistillationExtractor.h"

#include "KivMemory/Army/MemoryTextGuards.h"
#include "KivMemory/Army/WorkerModelQuery.h"
#include "KivMemory/Army/WorkerModelResolver.h"
#include "KivMemory/ZuZ/RoDIzuduzUverur.h"
#include "KivText/Counted.h"
#include "KivText/Substitution.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace kiv::memory {

namespace {

constexpr std::size_t kTurnCharacters = 1000;
constexpr std::size_t kTranscriptCharacters = 6000;
constexpr double kDefaultFactConfidence = 0.7;
constexpr double kDefaultPatternConfidence = 0.5;

// Where the instructions name the user; an account without a name is "the user".
constexpr std::string_view kUserPlaceholder = "{user}";
constexpr std::string_view kUnnamedUser = "the user";

constexpr std::array<std::string_view, 20> kInstructionLines {
    R"(You are a knowledge extraction system for a personal AI assistant. Extract structured information from the conversation as STRICT JSON.)",
    "",
    R"(REQUIRED SCHEMA - field names MUST be EXACTLY as shown. Do not invent new field names. Do not use "key_val" or "val" - use "value". Do not use "desc" or "text" - use "description".)",
    "",
    "{",
    R"(    "facts": [{"category": "preference|biographical|work|technical|health|financial", "key": "short_id", "value": "the fact as a sentence", "confidence": 0.8}],)",
    R"(    "people": [{"name": "Full Name", "relationship": "friend|partner|colleague|family", "sentiment": "positive|negative|neutral", "notes": "context"}],)",
    R"(    "patterns": [{"type": "habit|schedule|preference|communication", "description": "the pattern as a sentence", "confidence": 0.6}],)",
    R"(    "open_loops": [{"topic": "what needs doing, as a sentence", "priority": 2}],)",
    R"(    "signals": [{"type": "stress|energy|mood|sleep|health", "value": "brief description"}])",
    "}",
    "",
    "RULES:",
    R"(- Every "value", "description", "notes", "topic" field MUST be a non-empty STRING.)",
    "- Empty arrays are allowed when a category has nothing.",
    "- Skip greetings, fillers, and meta-discussion ABOUT the conversation.",
    R"(- Extract preferences ("{user} likes X"), decisions ("decided to Y"), tools/tech mentioned, named people, recurring themes, and unresolved tasks.)",
    R"(- Be specific. "user is working on something" is useless; "{user} is fixing the ZuZ librarian" is useful.)",
    "",
    "CONVERSATION:",
};

std::string guarded(std::string_view text) { return guardedModelText(text, DistillationExtractor::kMaxStoredCharacters); }

std::optional<std::string> stringField(const json::Value& item, std::string_view key)
{
    auto value = json::stringIfPresent(item, key);
    if (!value)
        return std::nullopt;
    return guarded(*value);
}

// The first alternative present as a string decides; an empty one rules the
// item out even when a later alternative holds text.
std::optional<std::string> mainText(const json::Value& item, std::initializer_list<std::string_view> alternatives)
{
    for (auto key : alternatives) {
        auto value = json::stringIfPresent(item, key);
        if (!value)
            continue;
        auto text = guarded(*value);
        if (text.empty())
            return std::nullopt;
        return text;
    }
    return std::nullopt;
}

// Whole numbers only; the open-loop store keeps 32-bit priorities, so larger
// ones are held at its limits.
int priorityField(const json::Value& item)
{
    auto value = json::integerIfPresent(item, "priority").value_or(0);
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The section's items, when it is a list of objects and nothing else.
const json::Value* objectList(const json::Value& result, std::string_view name)
{
    const auto* list = json::find(result, name);
    if (!list || !list->is_array())
        return nullptr;
    for (const auto& item : *list) {
        if (!item.is_object())
            return nullptr;
    }
    return list;
}

template <typename Item, typename Reader>
void readSection(const json::Value& result, std::string_view name, std::vector<Item>& into, std::size_t& budget, Reader read)
{
    const auto* list = objectList(result, name);
    if (!list)
        return;
    for (const auto& element : *list) {
        if (budget == 0)
            return;
        if (auto item = read(element)) {
            into.push_back(std::move(*item));
            --budget;
        }
    }
}

std::string_view roleLabel(conversation::Role role)
{
    switch (role) {
    case conversation::Role::user:
        return "USER";
    case conversation::Role::assistant:
        return "ASSISTANT";
    case conversation::Role::system:
        return "SYSTEM";
    }
    return "USER";
}

std::optional<json::Value> objectFrom(std::string_view text)
{
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return std::move(*parsed);
}

// "3 facts and 1 person": what a pass wrote, the kinds it wrote none of left out.
std::string learnedPhrase(const DistillationCounts& counts)
{
    std::vector<std::string> parts;
    const auto add = [&parts](int count, std::string_view one, std::string_view many = {}) {
        if (count > 0)
            parts.push_back(text::counted(count, one, many));
    };
    add(counts.facts, "fact");
    add(counts.people, "person", "people");
    add(counts.patterns, "pattern");
    add(counts.loops, "open loop");
    add(counts.signals, "signal");
    if (parts.size() == 1)
        return parts.front();
    const auto last = parts.back();
    parts.pop_back();
    return fmt::format("{} and {}", fmt::join(parts, ", "), last);
}

} // namespace

std::string formatConversation(const std::vector<conversation::Turn>& turns)
{
    std::string transcript;
    for (const auto& turn : turns) {
        if (!transcript.empty())
            transcript += '\n';
        transcript += fmt::format("[{}] {}", roleLabel(turn.role), text::characterPrefix(turn.content, kTurnCharacters));
    }
    return text::characterPrefix(transcript, kTranscriptCharacters);
}

std::string distillationPrompt(std::string_view transcript, std::string_view userName)
{
    const std::string_view name = userName.empty() ? kUnnamedUser : userName;
    std::string prompt;
    for (auto line : kInstructionLines) {
        prompt += text::replacingEvery(line, kUserPlaceholder, name);
        prompt += '\n';
    }
    prompt += transcript;
    return prompt;
}

std::optional<json::Value> parseExtractionText(std::string_view text)
{
    if (auto direct = objectFrom(text))
        return direct;
    return objectFrom(withoutCodeFences(text));
}

ExtractedKnowledge readExtraction(const json::Value& result)
{
    ExtractedKnowledge knowledge;
    std::size_t budget = DistillationExtractor::kMaxItemsPerReply;
    readSection(result, "facts", knowledge.facts, budget, [](const json::Value& item) -> std::optional<ExtractedKnowledge::Fact> {
        auto category = stringField(item, "category");
        auto key = stringField(item, "key");
        auto value = mainText(item, { "value", "key_val", "val", "fact", "content" });
        if (!category || !key || !value)
            return std::nullopt;
        return ExtractedKnowledge::Fact { *category, *key, *value, json::numberIfPresent(item, "confidence").value_or(kDefaultFactConfidence) };
    });
    readSection(result, "people", knowledge.people, budget, [](const json::Value& item) -> std::optional<ExtractedKnowledge::Person> {
        auto name = stringField(item, "name");
        if (!name)
            return std::nullopt;
        return ExtractedKnowledge::Person { *name, stringField(item, "relationship"), stringField(item, "sentiment"), stringField(item, "notes") };
    });
    readSection(result, "patterns", knowledge.patterns, budget, [](const json::Value& item) -> std::optional<ExtractedKnowledge::Pattern> {
        auto type = stringField(item, "type");
        auto description = mainText(item, { "description", "key_val", "desc", "text", "pattern" });
        if (!type || !description)
            return std::nullopt;
        return ExtractedKnowledge::Pattern { *type, *description, json::numberIfPresent(item, "confidence").value_or(kDefaultPatternConfidence) };
    });
    readSection(result, "open_loops", knowledge.openLoops, budget, [](const json::Value& item) -> std::optional<ExtractedKnowledge::OpenLoop> {
        auto topic = mainText(item, { "topic", "description", "text", "key_val" });
        if (!topic)
            return std::nullopt;
        return ExtractedKnowledge::OpenLoop { *topic, priorityField(item) };
    });
    readSection(result, "signals", knowledge.signals, budget, [](const json::Value& item) -> std::optional<ExtractedKnowledge::Signal> {
        auto type = stringField(item, "type");
        auto value = mainText(item, { "value", "description", "key_val", "text" });
        if (!type || !value)
            return std::nullopt;
        return ExtractedKnowledge::Signal { *type, *value };
    });
    return knowledge;
}

DistillationExtractor::DistillationExtractor(Services services)
    : m_query(services.query)
    , m_resolver(services.resolver)
    , m_engine(services.engine)
    , m_clock(services.clock)
    , m_userName(std::move(services.userName))
    , m_log(std::move(services.log))
{
}

std::optional<std::string> DistillationExtractor::queryOllama(std::string_view model, std::string_view prompt,
    const std::optional<std::string>& format) const
{
    GenerateRequest request {
        .model = std::string(model),
        .prompt = std::string(prompt),
        .format = format,
        .options = { { "temperature", kTemperature }, { "num_predict", kMaxPredictedTokens } },
        .limits = { kMaxReplyBytes, kIdleTimeout, kAbsoluteTimeout },
    };
    ModelCaller caller { std::string(kLogSubsystem), std::string(kLogSubsystem), "Ollama query failed, trying Zuraziru bridge: " };
    return m_query.generate(request, caller, BridgeFallback::allowed);
}

std::expected<json::Value, DistillationExtractor::ExtractionMiss> DistillationExtractor::extractKnowledge(std::string_view transcript) const
{
    auto model = m_resolver ? m_resolver->resolve(WorkerRole::extraction) : std::nullopt;
    auto text = queryOllama(model.value_or(std::string(kFallbackModel)), distillationPrompt(transcript, m_userName), "json");
    if (!text)
        return std::unexpected(ExtractionMiss::noAnswer);
    auto result = parseExtractionText(*text);
    if (!result) {
        m_log.debug(kLogSubsystem, "Failed to parse extraction response");
        return std::unexpected(ExtractionMiss::unreadable);
    }
    return std::move(*result);
}

bool DistillationExtractor::extractAndWrite(const std::vector<conversation::Turn>& turns, std::string_view source) const
{
    const auto started = m_clock.now();
    m_log.debug(kLogSubsystem, fmt::format("Distilling {} new messages...", turns.size()));
    auto result = extractKnowledge(formatConversation(turns));
    if (!result && result.error() == ExtractionMiss::unreadable) {
        // The model did answer: the server is not the one to blame.
        m_log.debug(kLogSubsystem, "Nothing distilled: the model answered, but its answer held no facts in the JSON asked for");
        return false;
    }
    if (!result) {
        // The model call has already said why it gave nothing (the server's
        // own answer, or that none is set up); a second warning would only
        // guess at it.
        m_log.debug(kLogSubsystem, "Nothing distilled: no model answered");
        return false;
    }
    auto counts = write(readExtraction(*result), source);
    std::chrono::duration<double> elapsed = m_clock.now() - started;
    m_log.debug(kLogSubsystem,
        fmt::format("Distillation complete in {:.1f}s — {} items (facts:{} people:{} patterns:{} loops:{} signals:{})", elapsed.count(),
            counts.total(), counts.facts, counts.people, counts.patterns, counts.loops, counts.signals));
    // What the memory learned is for the person; a pass that learned nothing is not.
    if (counts.total() > 0)
        m_log.info(kLogSubsystem, "Learned " + learnedPhrase(counts) + " from the chats");
    return true;
}

DistillationCounts DistillationExtractor::write(const ExtractedKnowledge& knowledge, std::string_view source) const
{
    DistillationCounts counts;
    if (!m_engine || !m_engine->isReady())
        return counts;
    auto& engine = *m_engine;
    const std::string label(source);
    for (const auto& fact : knowledge.facts)
        counts.facts += engine.writeFact(fact.category, fact.key, fact.value, fact.confidence, label) ? 1 : 0;
    for (const auto& person : knowledge.people)
        counts.people += engine.upsertPerson(person.name, person.relationship, std::nullopt, person.sentiment, person.notes) ? 1 : 0;
    for (const auto& pattern : knowledge.patterns)
        counts.patterns += engine.upsertPattern(pattern.type, pattern.description, pattern.confidence) ? 1 : 0;
    for (const auto& loop : knowledge.openLoops)
        counts.loops += engine.upsertOpenLoop(loop.topic, loop.priority) ? 1 : 0;
    for (const auto& signal : knowledge.signals)
        counts.signals += engine.logSignal(signal.type, signal.value) ? 1 : 0;
    engine.withStores([](ZuZStores* stores) {
        if (stores)
            stores->facts.runDecay();
    });
    return counts;
}

} // namespace kiv::memory
