#pragma once

#include "KivMemory/MemoryFiles.h"

#include "KivMemory/ZuZ/FactStore.h"
#include "KivMemory/ZuZ/OpenLoopStore.h"
#include "KivMemory/ZuZ/PatternStore.h"
#include "KivMemory/ZuZ/PeopleStore.h"
#include "KivMemory/ZuZ/SignalStore.h"
#include "KivSQLite/StoreState.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::memory {

struct ContradictionPair {
    // category "::" key
    std::string key;
    std::string previousValue;
    std::string currentValue;
    std::string closedAt;

    friend bool operator==(const ContradictionPair&, const ContradictionPair&) = default;
};

// The five stores of zuz.db over the engine's one connection.
struct ZuZStores {
    FactStore facts;
    PeopleStore people;
    PatternStore patterns;
    OpenLoopStore openLoops;
    SignalStore signals;
};

// The ZuZ memory engine, the single owner of zuz.db: facts with validity
// windows, people, patterns, open loops and signals. Calls run one at a time.
// Reads answer their empty result before a successful `initialize` (or when
// the file cannot be read); every write answers what it wrote or why zuz.db
// did not take it, naming the file.
class RoDIzuduzUverur {
public:
    static constexpr double kLowConfidenceSweepThreshold = 0.35;
    static constexpr int kSearchContextPersonLimit = 10;

    struct Options {
        // The data layout's zuz.db.
        std::string dbPath;
        zuz::Clock now;
    };

    explicit RoDIzuduzUverur(Options options);
    ~RoDIzuduzUverur();
    RoDIzuduzUverur(const RoDIzuduzUverur&) = delete;
    RoDIzuduzUverur& operator=(const RoDIzuduzUverur&) = delete;


    void initialize();
    bool isReady();
    const std::string& dbPath() const { return m_dbPath; }

    [[nodiscard]] zuz::Written writeFact(const std::string& category, const std::string& key, const std::string& value, double confidence, const std::string& source);
    [[nodiscard]] zuz::Written writeBitemporalFact(const std::string& category, const std::string& key, const std::string& value, double confidence, int sensitivity, const ValidityWindow& validity, const FactProvenance& provenance);
    std::map<std::string, std::string> readActiveFacts(const std::string& category, time::TimePoint asOf);
    // The rows it closed: 0 when the key has no current fact.
    [[nodiscard]] zuz::Written retractFact(const std::string& category, const std::string& key, time::TimePoint asOf);
    std::vector<ContradictionPair> recentContradictions(int64_t hours, int64_t limit);
    [[nodiscard]] zuz::Written writeTimeSensitiveFact(const std::string& category, const std::string& key, const std::string& value, double confidence, const std::string& source, time::TimePoint expiresAt);
    // Facts, people, patterns, open loops and signals that mention `topic`,
    // most relevant first. The topic is matched as literal text.
    std::vector<json::Value> searchContext(const std::string& topic);
    std::optional<json::Value> getPerson(const std::string& name);
    [[nodiscard]] zuz::Written upsertPerson(const std::string& name, const std::optional<std::string>& relationship = {}, const std::optional<std::string>& lastContact = {}, const std::optional<std::string>& sentiment = {}, const std::optional<std::string>& notes = {});
    std::vector<json::Value> getOpenLoops();
    [[nodiscard]] zuz::Written upsertOpenLoop(const std::string& topic, int priority);
    // The loops it resolved: 0 when none has the id.
    [[nodiscard]] zuz::Written resolveLoop(int64_t id);
    [[nodiscard]] zuz::Written logSignal(const std::string& signalType, const std::string& value);
    std::vector<json::Value> getPatterns();
    [[nodiscard]] zuz::Written upsertPattern(const std::string& patternType, const std::string& description, double confidence);
    std::vector<ZuZReflectionFact> allFactsForReflection(int64_t limit);
    std::vector<ZuZListedFact> listFacts(int64_t limit, FactHistory history);
    int64_t flagLowConfidenceFacts(double threshold);
    std::map<std::string, int64_t> factCountsByCategory();
    json::Value health();

    // Runs `work` on the engine's serial context with the stores, or with
    // nothing when the engine is not ready; for decay, eviction, confidence
    // adjustments and bulk writes that the facade does not offer.
    void withStores(const std::function<void(ZuZStores*)>& work);

    // Why zuz.db could not be opened or read ("<path> cannot be read: file is
    // not a database"); nothing while it can be, or before the first open.
    std::optional<std::string> unreadable();
    // SQLite's word for why zuz.db could not be read.
    std::optional<std::string> unreadableCause();
    // zuz.db's state when it could not be opened or read, for any cause.
    std::optional<sqlite::StoreState> storeState();
    // Called after a fact or a person reached zuz.db, outside the engine's
    // lock. Set before the engine is shared.
    void onFactWritten(std::function<void()> hook) { m_afterWrite = std::move(hook); }

private:
    void initializeLocked();
    template <typename Result>
    Result whenReady(Result notReady, auto&& work);

    ReachingLock<std::mutex> m_mutex { MemoryFile::facts };
    sqlite::StateReading m_stateReading;
    std::string m_dbPath;
    zuz::Clock m_now;
    std::unique_ptr<sqlite::Database> m_db;
    std::unique_ptr<ZuZStores> m_stores;
    std::optional<std::string> m_unreadable;
    // What a write is answered while the file cannot be opened or read.
    std::optional<AddRefusal> m_unreadableRefusal;
    std::optional<std::string> m_unreadableCause;
    std::optional<sqlite::StoreState> m_state;
    std::function<void()> m_afterWrite;
    zuz::Written written(zuz::Written id) const;
    // Runs a write on the stores, or refuses it while zuz.db is not open.
    template <typename Work>
    zuz::Written writing(Work&& work);
};

} // namespace kiv::memory
