/*
 * Opens zuz.db and routes calls to the store that owns each table, with one mutex around the
 * connection. Initialization publishes m_stores last, so a non-null m_stores is the sign that the
 * engine is ready. Most reads pass through whenReady, which supplies a fallback result; the
 * facade's writes pass through writing, which supplies a refusal and runs the after-write hook
 * once the lock is released. A failed open leaves its cause in m_state and the m_unreadable fields
 * for later calls to report. health, listFacts and allFactsForReflection try to open the file
 * themselves when it is not open.
 */
#include "KivMemory/ZuZ/RoDIzuduzUverur.h"

#include "KivBase/Files.h"
#include "KivMemory/CaseFoldingFunction.h"
#include "KivMemory/StoreTuning.h"
#include "KivSQLite/LikePattern.h"
#include "KivSQLite/StoreError.h"
#include "KivBase/KIVLog.h"

#include <algorithm>
#include <numeric>

namespace kiv::memory {

using base::KIVLog;
using zuz::kLogSubsystem;

namespace {

// The int64_t start value sets the type of the running sum; a plain 0 would add up in int.
int64_t total(const std::map<std::string, int64_t>& counts)
{
    return std::accumulate(counts.begin(), counts.end(), int64_t { 0 }, [](int64_t sum, const auto& entry) { return sum + entry.second; });
}

// Gives two decimals, so 0.5 becomes "0.50". snprintf never writes past the buffer and cuts longer
// text.
std::string fixed2(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

} // namespace


// Without a clock in the options, the engine falls back to time::Clock.
RoDIzuduzUverur::RoDIzuduzUverur(Options options)
    : m_dbPath(std::move(options.dbPath))
    , m_now(options.now ? std::move(options.now) : zuz::Clock([] { return time::Clock::now(); }))
{
}

RoDIzuduzUverur::~RoDIzuduzUverur()
{
    // The stores refer to the connection, so they go first.
    m_stores.reset();
    m_db.reset();
}

void RoDIzuduzUverur::initialize()
{
    std::lock_guard lock(m_mutex);
    initializeLocked();
}

// The caller must hold m_mutex, which is not recursive and so must not be locked again here. Once
// the stores exist a further call changes nothing; after a failed open it tries again.
void RoDIzuduzUverur::initializeLocked()
{
    if (m_stores) {
        KIVLog::info("Already initialized, skipping", kLogSubsystem);
        return;
    }
    KIVLog::debug("Initializing ZuZ database at: " + m_dbPath, kLogSubsystem);
    (void)base::createDirectories(base::parentDirectory(m_dbPath), 0700);
    // The result of creating the folder is ignored above, because a folder that is still missing
    // makes this open fail and is reported from here.
    auto opened = sqlite::openStore(m_dbPath, { sqlite::OpenMode::readWriteCreate, sqlite::JournalMode::keepDefault });
    if (!opened) {
        // m_state takes over the error first, since the cause, the refusal and the message below
        // are all derived from it. m_stores stays null, so reads keep giving their fallback and
        // writes give the refusal.
        m_state = std::move(opened.error());
        m_unreadableCause = m_state->reason;
        m_unreadableRefusal = stateRefusal(*m_state);
        m_unreadable = m_unreadableRefusal->message;
        KIVLog::error(*m_unreadable + " (" + m_state->sqliteMessage + ")", kLogSubsystem);
        return;
    }
    // Clears what an earlier failed attempt left behind; otherwise health would go on answering
    // "unreadable" after a successful retry.
    m_unreadable.reset();
    m_unreadableRefusal.reset();
    m_unreadableCause.reset();
    m_state.reset();
    m_db = std::move(*opened);
    KIVLog::debug("Database opened successfully", kLogSubsystem);
    // SQLite functions belong to one connection, so this is repeated for each open and comes
    // before the people queries that need it. A failure is logged and the opening goes on.
    if (!registerCaseFoldingFunction(*m_db))
        KIVLog::error("SQL error: " + m_db->lastErrorMessage(), kLogSubsystem);
    zuz::Connection connection { *m_db, m_now };
    for (const char* pragma : kStoreTuningPragmas)
        connection.exec(pragma);
    // SQLite holds this setting per connection, so it has to be set on each open.
    connection.exec("PRAGMA foreign_keys=ON");
    // The stores stay in a local until their schemas have been created, so m_stores is not set if
    // one of these steps throws.
    auto stores = std::make_unique<ZuZStores>(ZuZStores { FactStore(connection), PeopleStore(connection), PatternStore(connection), OpenLoopStore(connection), SignalStore(connection) });
    stores->facts.createSchema();
    stores->people.createSchema();
    stores->patterns.createSchema();
    stores->openLoops.createSchema();
    SignalStore::createSchema(connection);
    m_stores = std::move(stores);
    auto counts = m_stores->facts.factCountsByCategory();
    KIVLog::debug("Ready — " + std::to_string(total(counts)) + " facts across " + std::to_string(counts.size()) + " categories, db: " + m_dbPath, kLogSubsystem);
}

bool RoDIzuduzUverur::isReady()
{
    std::lock_guard lock(m_mutex);
    return m_stores != nullptr;
}

// Holds the lock while work runs, so work must use the stores it is given and must not call a
// public method of the engine that locks again.
template <typename Result>
Result RoDIzuduzUverur::whenReady(Result notReady, auto&& work)
{
    std::lock_guard lock(m_mutex);
    if (!m_stores)
        return notReady;
    return work(*m_stores);
}

// Every write the engine makes for a caller counts as the day's first write
// of the person, whichever table it goes to; the hook runs after the lock.
template <typename Work>
zuz::Written RoDIzuduzUverur::writing(Work&& work)
{
    // The lambda exists to end the lock's scope: by the time written calls the hook the mutex is
    // free, and the hook may call the engine itself.
    auto id = [&]() -> zuz::Written {
        std::lock_guard lock(m_mutex);
        if (m_stores)
            return work(*m_stores);
        if (m_unreadableRefusal)
            return std::unexpected(*m_unreadableRefusal);
        // Reached when there are neither stores nor a recorded failure, which is the state before
        // the first open.
        return std::unexpected(AddRefusal { AddRefusal::Reason::notReady, m_dbPath + " is not open yet; try again in a moment" });
    }();
    return written(std::move(id));
}

// The pointer is meant for the duration of the call, under the lock. Writes made this way do not
// run the after-write hook.
void RoDIzuduzUverur::withStores(const std::function<void(ZuZStores*)>& work)
{
    std::lock_guard lock(m_mutex);
    work(m_stores.get());
}

zuz::Written RoDIzuduzUverur::writeFact(const std::string& category, const std::string& key, const std::string& value, double confidence, const std::string& source)
{
    return writing([&](ZuZStores& s) { return s.facts.writeFact(category, key, value, confidence, source); });
}

zuz::Written RoDIzuduzUverur::writeBitemporalFact(const std::string& category, const std::string& key, const std::string& value, double confidence, int sensitivity, const ValidityWindow& validity, const FactProvenance& provenance)
{
    return writing([&](ZuZStores& s) { return s.facts.writeBitemporalFact(category, key, value, confidence, sensitivity, validity, provenance); });
}

std::map<std::string, std::string> RoDIzuduzUverur::readActiveFacts(const std::string& category, time::TimePoint asOf)
{
    return whenReady(std::map<std::string, std::string> {}, [&](ZuZStores& s) { return s.facts.readActiveFacts(category, asOf); });
}

zuz::Written RoDIzuduzUverur::retractFact(const std::string& category, const std::string& key, time::TimePoint asOf)
{
    return writing([&](ZuZStores& s) { return s.facts.closeCurrentlyValid(category, key, asOf); });
}

std::vector<ContradictionPair> RoDIzuduzUverur::recentContradictions(int64_t hours, int64_t limit)
{
    return whenReady(std::vector<ContradictionPair> {}, [&](ZuZStores& s) {
        std::vector<ContradictionPair> pairs;
        for (auto& row : s.facts.recentContradictions(hours, limit))
            pairs.push_back({ std::move(row.key), std::move(row.previousValue), std::move(row.currentValue), std::move(row.closedAt) });
        return pairs;
    });
}

zuz::Written RoDIzuduzUverur::writeTimeSensitiveFact(const std::string& category, const std::string& key, const std::string& value, double confidence, const std::string& source, time::TimePoint expiresAt)
{
    return writing([&](ZuZStores& s) { return s.facts.writeTimeSensitiveFact(category, key, value, confidence, source, expiresAt); });
}

std::vector<json::Value> RoDIzuduzUverur::searchContext(const std::string& topic)
{
    return whenReady(std::vector<json::Value> {}, [&](ZuZStores& s) {
        // One pattern serves all five searches, so its escape character has to agree with the
        // ESCAPE clause in the stores' SQL.
        auto pattern = sqlite::likeContaining(topic);
        std::vector<zuz::ScoredItem> gathered = s.facts.searchFacts(pattern).results;
        auto append = [&gathered](std::vector<zuz::ScoredItem> more) { std::ranges::move(more, std::back_inserter(gathered)); };
        append(s.people.searchPeople(pattern));
        append(s.patterns.searchPatterns(pattern));
        append(s.openLoops.searchOpenLoops(pattern));
        append(s.signals.searchSignals(pattern));
        // Stable sorting keeps ties in the order they were appended. A person at 0.9 comes before
        // a signal at 0.6, while signals, which share one score, stay newest first.
        std::ranges::stable_sort(gathered, std::greater {}, &zuz::ScoredItem::relevance);
        std::vector<json::Value> items;
        items.reserve(gathered.size());
        // The score is dropped here; callers see relevance only through the order.
        for (auto& scored : gathered)
            items.push_back(std::move(scored.item));
        return items;
    });
}

std::optional<json::Value> RoDIzuduzUverur::getPerson(const std::string& name)
{
    return whenReady(std::optional<json::Value> {}, [&](ZuZStores& s) { return s.people.getPerson(name); });
}

zuz::Written RoDIzuduzUverur::upsertPerson(const std::string& name, const std::optional<std::string>& relationship, const std::optional<std::string>& lastContact, const std::optional<std::string>& sentiment, const std::optional<std::string>& notes)
{
    return writing([&](ZuZStores& s) { return s.people.upsertPerson(name, relationship, lastContact, sentiment, notes); });
}

std::vector<json::Value> RoDIzuduzUverur::getOpenLoops()
{
    return whenReady(std::vector<json::Value> {}, [&](ZuZStores& s) { return s.openLoops.getOpenLoops(); });
}

zuz::Written RoDIzuduzUverur::upsertOpenLoop(const std::string& topic, int priority)
{
    return writing([&](ZuZStores& s) { return s.openLoops.upsertOpenLoop(topic, priority); });
}

zuz::Written RoDIzuduzUverur::resolveLoop(int64_t id)
{
    return writing([&](ZuZStores& s) { return s.openLoops.resolveLoop(id); });
}

zuz::Written RoDIzuduzUverur::logSignal(const std::string& signalType, const std::string& value)
{
    return writing([&](ZuZStores& s) { return s.signals.logSignal(signalType, value); });
}

std::vector<json::Value> RoDIzuduzUverur::getPatterns()
{
    return whenReady(std::vector<json::Value> {}, [&](ZuZStores& s) { return s.patterns.getPatterns(); });
}

zuz::Written RoDIzuduzUverur::upsertPattern(const std::string& patternType, const std::string& description, double confidence)
{
    return writing([&](ZuZStores& s) { return s.patterns.upsertPattern(patternType, description, confidence); });
}

std::vector<ZuZReflectionFact> RoDIzuduzUverur::allFactsForReflection(int64_t limit)
{
    std::lock_guard lock(m_mutex);
    // Opens the file on demand, where whenReady would answer empty. The second check covers an
    // open that failed.
    if (!m_stores)
        initializeLocked();
    if (!m_stores)
        return {};
    return m_stores->facts.allFactsForReflection(limit);
}

std::vector<ZuZListedFact> RoDIzuduzUverur::listFacts(int64_t limit, FactHistory history)
{
    std::lock_guard lock(m_mutex);
    if (!m_stores)
        initializeLocked();
    if (!m_stores)
        return {};
    return m_stores->facts.listFacts(limit, history);
}

int64_t RoDIzuduzUverur::flagLowConfidenceFacts(double threshold)
{
    return whenReady(int64_t { 0 }, [&](ZuZStores& s) {
        // The signal is written through the store because the lock is already held; the engine's
        // own logSignal would lock it again. Three facts under a threshold of 0.35 are noted as "3
        // facts below 0.35", and a count of zero adds no signal.
        auto count = s.facts.countLowConfidenceFacts(threshold);
        if (count > 0)
            // A refused note of the sweep is logged by the store; the count stands.
            (void)s.signals.logSignal("low_confidence_sweep", std::to_string(count) + " facts below " + fixed2(threshold));
        return count;
    });
}

std::map<std::string, int64_t> RoDIzuduzUverur::factCountsByCategory()
{
    return whenReady(std::map<std::string, int64_t> {}, [&](ZuZStores& s) { return s.facts.factCountsByCategory(); });
}

zuz::Written RoDIzuduzUverur::written(zuz::Written id) const
{
    // id is tested for success and not for its number, so a successful answer of 0 also calls the
    // hook.
    if (id && m_afterWrite)
        m_afterWrite();
    return id;
}

std::optional<std::string> RoDIzuduzUverur::unreadable()
{
    std::lock_guard lock(m_mutex);
    return m_unreadable;
}

std::optional<std::string> RoDIzuduzUverur::unreadableCause()
{
    std::lock_guard lock(m_mutex);
    return m_unreadableCause;
}

std::optional<sqlite::StoreState> RoDIzuduzUverur::storeState()
{
    // The mutex is handed to read instead of being locked here; the callback looks at m_state and
    // m_db, which other calls change under that mutex.
    return m_stateReading.read(m_mutex, [this] { return sqlite::currentState(m_state, m_db.get()); });
}

json::Value RoDIzuduzUverur::health()
{
    std::lock_guard lock(m_mutex);
    if (!m_stores)
        initializeLocked();
    if (m_unreadable)
        return { { "status", "unreadable" }, { "engine", "zuz-memory-engine" }, { "db_path", m_dbPath }, { "error", *m_unreadable } };
    std::map<std::string, int64_t> counts;
    int64_t people = 0, patterns = 0, openLoops = 0, signals = 0;
    if (m_stores) {
        // A second handle on the same open database, used for counts the stores do not offer.
        // queryCount gives 0 on failure, so a zero below can mean an empty table or a failed
        // query.
        zuz::Connection connection { *m_db, m_now };
        counts = m_stores->facts.factCountsByCategory();
        people = connection.queryCount("SELECT COUNT(*) FROM people");
        patterns = connection.queryCount("SELECT COUNT(*) FROM patterns");
        // Counts unresolved loops only, unlike the whole-table counts beside it.
        openLoops = connection.queryCount("SELECT COUNT(*) FROM open_loops WHERE resolved = 0");
        signals = connection.queryCount("SELECT COUNT(*) FROM signals");
    }
    // Starts as an explicit object so that by_category is still an object when there are no facts.
    json::Value byCategory = json::Value::object();
    for (const auto& [category, count] : counts)
        byCategory[category] = count;
    return {
        { "status", "ok" },
        { "engine", "zuz-memory-engine" },
        { "db_path", m_dbPath },
        { "facts", { { "total", total(counts) }, { "by_category", byCategory } } },
        { "people", people },
        { "patterns", patterns },
        { "open_loops", openLoops },
        { "signals", signals },
    };
}

} // namespace kiv::memory
