#pragma once

#include "KivMemory/MemoryFiles.h"

#include "KivSQLite/StoreState.h"

#include "KivSQLite/Database.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kiv::memory {

// A row of any memory table: its table's name and its row id.
struct NodeRef {
    std::string table;
    int64_t id { 0 };

    friend bool operator==(const NodeRef&, const NodeRef&) = default;
};

struct Edge {
    std::string srcTable;
    int64_t srcId { 0 };
    std::string dstTable;
    int64_t dstId { 0 };
    double weight { 0 };
    std::string createdAt;

    friend bool operator==(const Edge&, const Edge&) = default;
};

struct PageRankSeed {
    std::string table;
    int64_t id { 0 };
    double weight { 0 };
};

struct PageRankHit {
    std::string table;
    int64_t id { 0 };
    double score { 0 };

    friend bool operator==(const PageRankHit&, const PageRankHit&) = default;
};

// Weighted, directed "mentions" edges between rows of the memory tables in
// memory/mentions.db, with a one-step personalised ranking from seed rows.
// Opens its file on first use; a failed open is logged and retried by the
// next call, which meanwhile answers its empty result.
class MentionsGraph {
public:
    static constexpr int kSeedEdgeLimit = 256;
    static constexpr const char* kLogSubsystem = "ZuZ·Mentions";

    // memory/mentions.db under the program's data directory when none is given.
    explicit MentionsGraph(std::string dbPath);
    ~MentionsGraph();
    MentionsGraph(const MentionsGraph&) = delete;
    MentionsGraph& operator=(const MentionsGraph&) = delete;


    bool initialize();
    // Adds `weight` to the edge, creating it when missing.
    void addEdge(const NodeRef& from, const NodeRef& to, double weight);
    void removeNode(const NodeRef& node);
    std::vector<Edge> outgoing(const NodeRef& from, int limit);
    std::vector<Edge> incoming(const NodeRef& to, int limit);
    std::vector<PageRankHit> personalizedPageRank(const std::vector<PageRankSeed>& seeds, double damping, int limit);
    // Every node on either end of an edge as "table:id".
    std::set<std::string> allNodes();
    int64_t edgeCount();
    // SQLite's word for a file it found damaged or not a database, or
    // nothing when the file serves (or is not made yet). The first ask
    // opens the file as any first use does. Health asks this for every
    // request, so a file not made yet is looked for at most once a second.
    std::optional<std::string> unreadableCause();
    // The file's state when it could not be opened or read, for any cause.
    std::optional<sqlite::StoreState> storeState();
    const std::string& dbPath() const { return m_dbPath; }

private:
    bool initializeLocked();
    std::optional<std::string> unreadableCauseLocked();
    std::vector<Edge> queryEdges(const char* sql, const NodeRef& node, int limit);

    ReachingLock<std::mutex> m_mutex { MemoryFile::mentions };
    sqlite::StateReading m_stateReading;
    std::string m_dbPath;
    std::unique_ptr<sqlite::Database> m_db;
    std::optional<std::string> m_unreadableCause;
    std::optional<sqlite::StoreState> m_state;
    // Until when a file found missing is taken as still missing.
    std::chrono::steady_clock::time_point m_missingUntil {};
};

} // namespace kiv::memory
