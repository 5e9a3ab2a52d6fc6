/*
 * Stores weighted edges between table rows in SQLite and ranks the rows that a set of seeds points
 * to. Public calls take `m_mutex` and then work through the `Locked` helpers and `queryEdges`,
 * which expect it to be held. The edge and ranking calls go through `initializeLocked`, which
 * opens the file once and leaves `m_db` null on failure, so that a later call tries again. The
 * health queries share the same recorded state but avoid creating a file that does not exist yet.
 */
#include "KivMemory/Relational/MentionsGraph.h"

#include "KivBase/Files.h"
#include "KivBase/Time.h"
#include "KivBase/KIVLog.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>

namespace kiv::memory {

using sqlite::Statement;

namespace {

// Sorting by weight before the limit means a short limit keeps the heaviest edges. The column
// order is the one `queryEdges` reads by position, here and in the incoming query.
constexpr const char* kOutgoingSql = "SELECT src_table, src_id, dst_table, dst_id, weight, created_at FROM mentions WHERE src_table = ? AND src_id = ? ORDER BY weight DESC LIMIT ?";
constexpr const char* kIncomingSql = "SELECT src_table, src_id, dst_table, dst_id, weight, created_at FROM mentions WHERE dst_table = ? AND dst_id = ? ORDER BY weight DESC LIMIT ?";

// Combines the same two members that `NodeRef` equality compares, so equal nodes land on the same
// score entry.
struct NodeHash {
    size_t operator()(const NodeRef& node) const noexcept { return std::hash<std::string>()(node.table) ^ (std::hash<int64_t>()(node.id) << 1); }
};

} // namespace


MentionsGraph::MentionsGraph(std::string dbPath)
    : m_dbPath(std::move(dbPath))
{
}

MentionsGraph::~MentionsGraph() = default;

bool MentionsGraph::initialize()
{
    std::lock_guard lock(m_mutex);
    return initializeLocked();
}

bool MentionsGraph::initializeLocked()
{
    // A non-null `m_db` is the mark of an open file, which makes repeated calls cheap.
    if (m_db)
        return true;
    (void)base::createDirectories(base::parentDirectory(m_dbPath), 0700);
    auto opened = sqlite::openStore(m_dbPath, { sqlite::OpenMode::readWriteCreate, sqlite::JournalMode::keepDefault });
    if (!opened) {
        // Both the state and its reason are kept for the health queries, while `m_db` stays null.
        m_state = std::move(opened.error());
        m_unreadableCause = m_state->reason;
        base::KIVLog::error(m_state->error() + " (" + m_state->sqliteMessage + ")", kLogSubsystem);
        return false;
    }
    auto& db = **opened;
    // A successful open wipes what an earlier failed attempt recorded; otherwise the health
    // queries would go on reporting it.
    m_unreadableCause.reset();
    m_state.reset();
    // The IF NOT EXISTS forms let this run against a file that already has its tables. The primary
    // key over both ends allows one row per directed pair, and it is the conflict target that the
    // upsert in `addEdge` names.
    for (const char* sql : {
             "PRAGMA journal_mode=WAL",
             "PRAGMA synchronous=NORMAL",
             "CREATE TABLE IF NOT EXISTS mentions (src_table TEXT NOT NULL, src_id INTEGER NOT NULL, dst_table TEXT NOT NULL, dst_id INTEGER NOT NULL, "
             "weight REAL NOT NULL DEFAULT 1.0, created_at TEXT NOT NULL, PRIMARY KEY (src_table, src_id, dst_table, dst_id))",
             "CREATE INDEX IF NOT EXISTS idx_mentions_src ON mentions(src_table, src_id)",
             "CREATE INDEX IF NOT EXISTS idx_mentions_dst ON mentions(dst_table, dst_id)",
             "CREATE INDEX IF NOT EXISTS idx_mentions_weight ON mentions(weight DESC)",
         })
        (void)db.execute(sql);
    m_db = std::move(*opened);
    return true;
}

std::optional<std::string> MentionsGraph::unreadableCause()
{
    std::lock_guard lock(m_mutex);
    return unreadableCauseLocked();
}

std::optional<std::string> MentionsGraph::unreadableCauseLocked()
{
    // A file held at its open is tried again once the holder has let go.
    const bool letGo = m_state && m_state->waitingToOpen() && !sqlite::isWriteLockedElsewhere(m_dbPath);
    // An open database has no recorded cause, so this answers nothing for it. A recorded failure
    // is repeated without another open, unless the file was merely held and is now free.
    if (m_db || (m_unreadableCause && !letGo))
        return m_unreadableCause;
    // The steady clock keeps the one-second pause unaffected by changes to the system time.
    const auto now = std::chrono::steady_clock::now();
    if (now < m_missingUntil)
        return std::nullopt;
    std::error_code missing;
    // The existence check has to come before the open, because `initializeLocked` opens in create
    // mode and a health query would otherwise make the file.
    if (!std::filesystem::exists(m_dbPath, missing)) {
        m_missingUntil = now + std::chrono::seconds(1);
        return std::nullopt;
    }
    (void)initializeLocked();
    return m_unreadableCause;
}

std::optional<sqlite::StoreState> MentionsGraph::storeState()
{
    // `unreadableCauseLocked` runs first because it may attempt the open and so change `m_state`
    // and `m_db`, which the two branches then read.
    return m_stateReading.read(m_mutex, [this] { return unreadableCauseLocked() ? m_state : sqlite::currentState(std::nullopt, m_db.get()); });
}

void MentionsGraph::addEdge(const NodeRef& from, const NodeRef& to, double weight)
{
    std::lock_guard lock(m_mutex);
    if (!initializeLocked())
        return;
    // On a repeated pair the new weight is added to the stored one and `created_at` keeps the time
    // of the first insert. Adding 1.0 and then 0.5 leaves a single edge of 1.5.
    auto upsert = m_db->prepare(
        "INSERT INTO mentions(src_table, src_id, dst_table, dst_id, weight, created_at) VALUES (?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(src_table, src_id, dst_table, dst_id) DO UPDATE SET weight = weight + excluded.weight");
    if (!upsert)
        return;
    (void)upsert->bind(1, from.table).bind(2, from.id).bind(3, to.table).bind(4, to.id).bind(5, weight).bind(6, time::iso8601(time::Clock::now())).run();
}

void MentionsGraph::removeNode(const NodeRef& node)
{
    std::lock_guard lock(m_mutex);
    if (!initializeLocked())
        return;
    // A node can stand at either end of an edge, so it takes two deletes to leave no edge naming
    // it.
    for (const char* sql : { "DELETE FROM mentions WHERE src_table = ? AND src_id = ?", "DELETE FROM mentions WHERE dst_table = ? AND dst_id = ?" }) {
        if (auto remove = m_db->prepare(sql))
            (void)remove->bind(1, node.table).bind(2, node.id).run();
    }
}

// The caller holds `m_mutex`. The SQL must take table, id and limit in that order and return the
// six columns in the order of the members of `Edge`.
std::vector<Edge> MentionsGraph::queryEdges(const char* sql, const NodeRef& node, int limit)
{
    std::vector<Edge> edges;
    if (!initializeLocked())
        return edges;
    auto select = m_db->prepare(sql);
    if (!select)
        return edges;
    select->bind(1, node.table).bind(2, node.id).bind(3, limit);
    // A failed step counts as the end of the rows, so the edges read up to that point are
    // returned.
    while (select->step().value_or(Statement::Step::done) == Statement::Step::row) {
        if (select->isNull(0) || select->isNull(2) || select->isNull(5))
            continue;
        edges.push_back({ select->columnText(0), select->columnInt64(1), select->columnText(2), select->columnInt64(3), select->columnDouble(4), select->columnText(5) });
    }
    return edges;
}

std::vector<Edge> MentionsGraph::outgoing(const NodeRef& from, int limit)
{
    std::lock_guard lock(m_mutex);
    return queryEdges(kOutgoingSql, from, limit);
}

std::vector<Edge> MentionsGraph::incoming(const NodeRef& to, int limit)
{
    std::lock_guard lock(m_mutex);
    return queryEdges(kIncomingSql, to, limit);
}

// Spreads each seed's share of the damping over its outgoing edges, one step deep. Take damping
// 0.8 and seeds A of weight 3 and B of weight 1: A has mass 0.6 and B has 0.2. If A points to X
// with weight 2 and to Y with weight 1, X gets 0.4 and Y gets 0.2; if B points only to X, X ends
// at 0.6.
std::vector<PageRankHit> MentionsGraph::personalizedPageRank(const std::vector<PageRankSeed>& seeds, double damping, int limit)
{
    std::lock_guard lock(m_mutex);
    if (!initializeLocked() || seeds.empty())
        return {};
    double total = 0;
    for (const auto& seed : seeds)
        total += seed.weight;
    // Written as a negation so that NaN is turned away along with zero and negative totals, before
    // the division by `total`.
    if (!(total > 0))
        return {};
    std::unordered_map<NodeRef, double, NodeHash> scores;
    // Remembers the order in which targets were first reached, since iterating the hash map has no
    // defined order. With the stable sort below, equal scores keep this order.
    std::vector<NodeRef> order;
    for (const auto& seed : seeds) {
        // Uses `queryEdges` because `outgoing` would lock `m_mutex` a second time.
        auto edges = queryEdges(kOutgoingSql, { seed.table, seed.id }, kSeedEdgeLimit);
        double edgeSum = 0;
        for (const auto& edge : edges)
            edgeSum += edge.weight;
        // A seed with nothing to spread is passed over and its share is not given to the others,
        // so the scores can add up to less than `damping`.
        if (edges.empty() || !(edgeSum > 0))
            continue;
        double mass = (seed.weight / total) * damping;
        for (const auto& edge : edges) {
            NodeRef target { edge.dstTable, edge.dstId };
            auto [slot, inserted] = scores.try_emplace(target, 0.0);
            if (inserted)
                order.push_back(target);
            slot->second += (edge.weight / edgeSum) * mass;
        }
    }
    std::vector<PageRankHit> hits;
    for (const auto& node : order) {
        // A seed that another seed points to collects a score but is left out of the hits, so the
        // answer names only other rows.
        bool isSeed = std::ranges::any_of(seeds, [&](const PageRankSeed& seed) { return seed.table == node.table && seed.id == node.id; });
        if (!isSeed)
            hits.push_back({ node.table, node.id, scores[node] });
    }
    std::ranges::stable_sort(hits, std::greater {}, &PageRankHit::score);
    // Must precede the cast, where a negative limit would become a huge unsigned number and cut
    // nothing.
    if (limit < 0)
        limit = 0;
    if (hits.size() > static_cast<size_t>(limit))
        hits.resize(static_cast<size_t>(limit));
    return hits;
}

std::set<std::string> MentionsGraph::allNodes()
{
    std::lock_guard lock(m_mutex);
    std::set<std::string> nodes;
    if (!initializeLocked())
        return nodes;
    // UNION drops a node found at both ends. The set then sorts by text, so "notes:10" comes
    // before "notes:2".
    auto select = m_db->prepare("SELECT DISTINCT src_table || ':' || src_id FROM mentions UNION SELECT DISTINCT dst_table || ':' || dst_id FROM mentions");
    if (!select)
        return nodes;
    while (select->step().value_or(Statement::Step::done) == Statement::Step::row)
        nodes.insert(select->columnText(0));
    return nodes;
}

int64_t MentionsGraph::edgeCount()
{
    std::lock_guard lock(m_mutex);
    // Zero is the answer for an empty table as well as for a file that did not open.
    if (!initializeLocked())
        return 0;
    auto select = m_db->prepare("SELECT COUNT(*) FROM mentions");
    if (!select || select->step().value_or(Statement::Step::done) != Statement::Step::row)
        return 0;
    return select->columnInt64(0);
}

} // namespace kiv::memory
