#pragma once

#include "KivBase/Scheduler.h"
#include "KivBase/Json.h"
#include "KivConversation/ConversationRecords.h"
#include "KivMemory/Army/ArmyLog.h"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memory {

class RoDIzuduzUverur;
class WorkerModelQuery;
class WorkerModelResolver;

// What the model found in one transcript, each item already complete, with
// its defaults filled in and its text bounded and guarded.
struct ExtractedKnowledge {
    struct Fact {
        std::string category;
        std::string key;
        std::string value;
        double confidence;
    };
    struct Person {
        std::string name;
        std::optional<std::string> relationship;
        std::optional<std::string> sentiment;
        std::optional<std::string> notes;
    };
    struct Pattern {
        std::string type;
        std::string description;
        double confidence;
    };
    struct OpenLoop {
        std::string topic;
        int priority;
    };
    struct Signal {
        std::string type;
        std::string value;
    };

    std::vector<Fact> facts;
    std::vector<Person> people;
    std::vector<Pattern> patterns;
    std::vector<OpenLoop> openLoops;
    std::vector<Signal> signals;
};

// How many items of each kind one batch stored.
struct DistillationCounts {
    int facts { 0 };
    int people { 0 };
    int patterns { 0 };
    int loops { 0 };
    int signals { 0 };

    int total() const { return facts + people + patterns + loops + signals; }
};

// The turns as "[USER] …" lines, each turn's content cut to 1000 characters
// and the whole to 6000 (user-perceived characters).
std::string formatConversation(const std::vector<conversation::Turn>& turns);

// The extraction instructions followed by the transcript.
std::string distillationPrompt(std::string_view transcript, std::string_view userName);

// The model's text as a JSON object, also when wrapped in code fences;
// nothing for anything else (prose around the object, a list).
std::optional<json::Value> parseExtractionText(std::string_view text);

// The usable items of an extraction result: sections of the wrong shape and
// items without their required text are left out; at most
// `kMaxItemsPerReply` items in all.
ExtractedKnowledge readExtraction(const json::Value& result);

// Turns a batch of conversation turns into facts, people, patterns, open
// loops and signals of the fact engine, through the local model server (or
// the bridge when it cannot answer). Holds no state of its own.
class DistillationExtractor {
public:
    static constexpr std::string_view kLogSubsystem = "ZuZ·Distill";
    static constexpr std::string_view kFallbackModel = "gemma4:26b";
    static constexpr double kTemperature = 0.1;
    static constexpr int kMaxPredictedTokens = 2048;
    static constexpr std::int64_t kMaxReplyBytes = 10'485'760;
    static constexpr double kIdleTimeout = 60;
    static constexpr double kAbsoluteTimeout = 70;
    static constexpr std::size_t kMaxItemsPerReply = 200;
    static constexpr std::size_t kMaxStoredCharacters = 2000;

    struct Services {
        const WorkerModelQuery& query;
        // Picks the installed extraction model; none means the fallback model.
        WorkerModelResolver* resolver { nullptr };
        // Where the items go; none (or one not ready) stores nothing.
        RoDIzuduzUverur* engine { nullptr };
        const Clock& clock;
        // How the instructions name the user: the account's name.
        std::string userName {};
        ArmyLogSink log {};
    };

    explicit DistillationExtractor(Services services);

    // The whole pipeline for one batch. True when the model gave an
    // extraction result, whatever it held; false when it gave none, so the
    // caller can try the same turns again later.
    bool extractAndWrite(const std::vector<conversation::Turn>& turns, std::string_view source) const;

    // Why an extraction gave nothing: no model answered it, or the answer
    // held no JSON object.
    enum class ExtractionMiss { noAnswer, unreadable };
    std::expected<json::Value, ExtractionMiss> extractKnowledge(std::string_view transcript) const;
    std::optional<std::string> queryOllama(std::string_view model, std::string_view prompt, const std::optional<std::string>& format) const;

private:
    DistillationCounts write(const ExtractedKnowledge& knowledge, std::string_view source) const;

    const WorkerModelQuery& m_query;
    WorkerModelResolver* m_resolver;
    RoDIzuduzUverur* m_engine;
    const Clock& m_clock;
    const std::string m_userName;
    ArmyLog m_log;
};

} // namespace kiv::memory
