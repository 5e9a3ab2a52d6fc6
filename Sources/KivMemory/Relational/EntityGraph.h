#pragma once

#include "KivMemory/MemoryFiles.h"

#include "KivSQLite/StoreState.h"

#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivMemory/Vector/MemoryRecords.h"
#include "KivSQLite/Database.h"

#include <functional>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv::memory {

struct Relationship {
    int64_t id { 0 };
    std::string subjectEntity;
    std::string predicate;
    std::string objectEntity;
    double confidence { 0 };
    std::string source;
    time::TimePoint timestamp {};
};

struct RelationshipInput {
    std::string subject;
    std::string predicate;
    std::string object;
    double confidence { 0.8 };
    std::string source { "extracted" };
};

// Least recently used query results, keyed by case-folded entity name.
class RelationshipCache {
public:
    explicit RelationshipCache(size_t maxSize)
        : m_maxSize(maxSize)
    {
    }

    const std::vector<Relationship>* get(const std::string& key);
    void set(const std::string& key, std::vector<Relationship> value);
    void remove(const std::string& key);
    void clear();
    size_t size() const { return m_entries.size(); }

private:
    size_t m_maxSize;
    std::list<std::string> m_accessOrder;
    struct Slot {
        std::vector<Relationship> value;
        std::list<std::string>::iterator order;
    };
    std::unordered_map<std::string, Slot> m_entries;
};

// Subject-predicate-object relationships between named entities in
// memory/entity_graph.db, with an LRU cache of per-entity results. Names keep
// the caller's letter case; lookups and duplicate checks compare them by
// their Unicode case folding. Calls run one at a time: before a successful
// `initialize` reads are empty, and every write answers what it wrote or why
// the file did not take it.
class EntityGraph {
public:
    static constexpr size_t kCacheMaxSize = 200;
    static constexpr const char* kLogSubsystem = "EntityGraph";
    static constexpr int64_t kNotInserted = -1;

    struct Options {
        // The data layout's memory/entity_graph.db.
        std::string dbPath;
    };

    explicit EntityGraph(Options options);
    ~EntityGraph();
    EntityGraph(const EntityGraph&) = delete;
    EntityGraph& operator=(const EntityGraph&) = delete;


    void initialize();
    bool isReady();
    const std::string& dbPath() const { return m_dbPath; }
    // SQLite's word for why the file could not be read at its open.
    std::optional<std::string> unreadableCause();
    // The file's state when it could not be opened or read, for any cause.
    std::optional<sqlite::StoreState> storeState();

    // Inserts the new relationships in one transaction; equal triples (by
    // case folding) already stored are skipped.
    // Answers how many it inserted.
    [[nodiscard]] WriteResult addBatch(const std::vector<RelationshipInput>& relationships);
    // Called after a relationship reached the file, outside the graph's lock.
    // Set before the graph is shared.
    void onWritten(std::function<void()> hook) { m_afterWrite = std::move(hook); }
    // The new row's id, or `kNotInserted` for a triple it holds already.
    [[nodiscard]] WriteResult add(const RelationshipInput& relationship);
    // Every relationship naming the entity as subject or object.
    std::vector<Relationship> query(const std::string& entity);
    std::vector<std::string> knownEntities();
    int64_t count();
    json::Value stats();
    // Keeps the oldest row of each group of equal triples; answers how many
    // rows it deleted.
    [[nodiscard]] WriteResult deduplicateRelationships();

private:
    struct InsertStatements;
    WriteResult insertOne(InsertStatements& statements, const RelationshipInput& relationship);
    // Why the statement that just failed did not reach the file, logged.
    std::unexpected<AddRefusal> refused(std::string_view action) const;
    std::unexpected<AddRefusal> notOpen() const;
    void exec(std::string_view sql);
    void addKeyColumns();
    int64_t countLocked();
    std::vector<std::string> knownEntitiesLocked();

    ReachingLock<std::mutex> m_mutex { MemoryFile::entityGraph };
    sqlite::StateReading m_stateReading;
    std::function<void()> m_afterWrite;
    std::string m_dbPath;
    std::unique_ptr<sqlite::Database> m_db;
    RelationshipCache m_cache { kCacheMaxSize };
    bool m_ready { false };
    std::optional<std::string> m_unreadableCause;
    std::optional<sqlite::StoreState> m_state;
};

} // namespace kiv::memory
