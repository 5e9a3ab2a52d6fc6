/*
 * Keeps research proposals in one SQLite table and reads them back as typed values. The
 * constructor only builds the path; initialize must open the file before reads or writes have an
 * effect, and until then they return empty results, zero or false. One mutex guards the handle,
 * the open error and the backup runner. Reads share readRows, which turns rows into proposals
 * through proposalFrom, while successful inserts and status updates also give the backup runner
 * its turn.
 */
#include "KivAutonomy/Research/ResearchProposalStore.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/KIVLog.h"
#include "KivSQLite/Database.h"
#include "KivSQLite/StoreState.h"
#include "KivText/Text.h"

#include <array>

namespace kiv::autonomy::research {

namespace {

constexpr std::string_view kSubsystem = "Research";
constexpr std::size_t kLoggedStatementCharacters = 80;

// The readers take the columns by position: the order is part of the file's format.
constexpr std::array<std::string_view, 6> kSetUp {
    "PRAGMA journal_mode=WAL",
    "PRAGMA synchronous=NORMAL",
    "CREATE TABLE IF NOT EXISTS research_proposals ("
    "id TEXT PRIMARY KEY, "
    "cycle_id TEXT NOT NULL, "
    "timestamp TEXT NOT NULL, "
    "category TEXT NOT NULL, "
    "hypothesis TEXT NOT NULL, "
    "proposed_change TEXT NOT NULL, "
    "current_value TEXT NOT NULL DEFAULT '', "
    "evidence TEXT NOT NULL DEFAULT '', "
    "affected_skills TEXT NOT NULL DEFAULT '[]', "
    "affected_zuz_keys TEXT NOT NULL DEFAULT '[]', "
    "confidence REAL NOT NULL DEFAULT 0.0, "
    "status TEXT NOT NULL DEFAULT 'pending')",
    "CREATE INDEX IF NOT EXISTS idx_rp_status ON research_proposals(status)",
    "CREATE INDEX IF NOT EXISTS idx_rp_cycle ON research_proposals(cycle_id)",
    "CREATE INDEX IF NOT EXISTS idx_rp_ts ON research_proposals(timestamp DESC)",
};

// An empty list becomes [], the same text as the column's default.
std::string listText(const std::vector<std::string>& values)
{
    return json::dump(nlohmann::json(values));
}

// Anything but an array of strings reads as the empty list.
std::vector<std::string> listFrom(const std::optional<std::string>& text)
{
    if (!text)
        return {};
    auto parsed = json::parse(*text);
    if (!parsed || !parsed->is_array())
        return {};
    std::vector<std::string> values;
    for (const auto& item : *parsed) {
        // One item of another type discards the whole list: an array holding "a" and 1 gives no
        // values, not just "a".
        if (!item.is_string())
            return {};
        values.push_back(item.get<std::string>());
    }
    return values;
}

// Positions 0 to 11 follow the column order of the CREATE TABLE statement, since the queries
// select every column. Ids, timestamp and category must be present and parse, or the row gives
// nothing; the other fields fall back to something usable.
std::optional<ResearchProposal> proposalFrom(const sqlite::Statement& row)
{
    auto id = row.columnOptionalText(0);
    auto cycle = row.columnOptionalText(1);
    auto stamp = row.columnOptionalText(2);
    auto categoryText = row.columnOptionalText(3);
    if (!id || !cycle || !stamp || !categoryText)
        return std::nullopt;
    auto parsedID = Uuid::parse(*id);
    auto parsedCycle = Uuid::parse(*cycle);
    auto parsedStamp = time::parseIso8601(*stamp);
    auto category = categoryFromRaw(*categoryText);
    if (!parsedID || !parsedCycle || !parsedStamp || !category)
        return std::nullopt;
    ResearchProposal proposal;
    proposal.id = *parsedID;
    proposal.cycleID = *parsedCycle;
    proposal.timestamp = *parsedStamp;
    proposal.category = *category;
    proposal.hypothesis = row.columnText(4);
    proposal.proposedChange = row.columnText(5);
    proposal.currentValue = row.columnText(6);
    proposal.evidence = row.columnText(7);
    proposal.affectedSkills = listFrom(row.columnOptionalText(8));
    proposal.affectedZuZKeys = listFrom(row.columnOptionalText(9));
    // The column itself has no range check, so a stored 1.4 is read as 1.0.
    proposal.confidenceScore = clampedConfidence(row.columnDouble(10));
    // An unknown status text reads as pending, so the proposal stays visible instead of being
    // dropped.
    proposal.status = statusFromRaw(row.columnText(11)).value_or(ProposalStatus::pending);
    return proposal;
}

} // namespace

ResearchProposalStore::ResearchProposalStore(const std::string& dataDirectory)
    : ResearchProposalStore(dataDirectory, Configuration {})
{
}

ResearchProposalStore::ResearchProposalStore(const std::string& dataDirectory, const Configuration& configuration)
    : m_path(dataDirectory + "/" + configuration.fileName)
{
}

ResearchProposalStore::~ResearchProposalStore() = default;

void ResearchProposalStore::initialize()
{
    std::lock_guard lock(m_mutex);
    // A repeated call does nothing once the file is open. After a failed open the handle is still
    // null, so calling again makes a new attempt.
    if (m_db)
        return;
    (void)base::createDirectories(base::parentDirectory(m_path));
    // The shared busy time-out: the host's, the brain's and the settings'
    // stores write the same file, and a write that met a lock at once would
    // lose its proposal.
    auto opened = sqlite::openStore(m_path);
    if (!opened) {
        // Kept so that storeState can tell why there is no open database.
        m_state = opened.error();
        base::KIVLog::error(opened.error().error() + " (" + opened.error().sqliteMessage + ")", kSubsystem);
        return;
    }
    m_state.reset();
    // The handle must be in place before the set-up loop, because run returns at once without it.
    m_db = std::move(*opened);
    // A failing statement is logged and the loop goes on. The IF NOT EXISTS clauses let the same
    // list run on every opening.
    for (auto statement : kSetUp)
        run(statement);
    backUp(false);
    base::KIVLog::debug("ResearchProposalStore ready at " + m_path, kSubsystem);
}

// Call this before initialize if the opening itself should take a due backup; otherwise the next
// successful insert or status update is the first chance. A second call replaces the earlier
// runner.
void ResearchProposalStore::keepBackupsIn(std::string folder)
{
    std::lock_guard lock(m_mutex);
    m_backups.emplace(sqlite::BackupRunner::Options { .backupsDirectory = std::move(folder), .busyPolicy = sqlite::BusySourcePolicy::retry });
}

// Called with the lock held. A failure is noted in the backup folder, which
// health reads, until a later backup succeeds.
void ResearchProposalStore::backUp(bool afterWrite)
{
    if (!m_backups || !m_db)
        return;
    // After a write the runner is told so; at opening it is only asked for a backup that is due. A
    // failure is logged and goes no further, so the write that led here still counts as done.
    auto taken = afterWrite ? m_backups->runAfterWrite(*m_db) : m_backups->runIfDue(*m_db);
    if (!taken)
        base::KIVLog::error("the day's backup of " + m_path + " failed: " + taken.error().message, kSubsystem);
}

// Takes no lock itself: the mutex goes to m_stateReading along with a lambda that reads the open
// error and the handle it guards.
std::optional<sqlite::StoreState> ResearchProposalStore::storeState() const
{
    return m_stateReading.read(m_mutex, [this] { return sqlite::currentState(m_state, m_db.get()); });
}

bool ResearchProposalStore::isReady() const
{
    std::lock_guard lock(m_mutex);
    return m_db != nullptr;
}

// The caller must hold m_mutex, as initialize and deleteAll do; it is not taken here.
void ResearchProposalStore::run(std::string_view sql)
{
    if (!m_db)
        return;
    if (m_db->execute(sql))
        return;
    auto message = m_db->lastErrorMessage();
    base::KIVLog::error("Research DB exec: " + (message.empty() ? std::string("unknown") : message) + " — "
            + text::characterPrefix(sql, kLoggedStatementCharacters),
        kSubsystem);
}

// An id that already exists has its whole row replaced, status included, and that counts as
// success. True means the row was written, whether or not the backup after it worked.
bool ResearchProposalStore::insert(const ResearchProposal& proposal)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return false;
    auto statement = m_db->prepare("INSERT OR REPLACE INTO research_proposals (id, cycle_id, timestamp, category, hypothesis, "
                                   "proposed_change, current_value, evidence, affected_skills, affected_zuz_keys, confidence, status) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!statement)
        return false;
    // Bind positions count from 1 while the column reads count from 0, so the status bound at 12
    // is read back at 11. The bind order must follow the column list in the statement above.
    statement->bind(1, proposal.id.text())
        .bind(2, proposal.cycleID.text())
        .bind(3, time::iso8601(proposal.timestamp))
        .bind(4, rawValue(proposal.category))
        .bind(5, proposal.hypothesis)
        .bind(6, proposal.proposedChange)
        .bind(7, proposal.currentValue)
        .bind(8, proposal.evidence)
        .bind(9, listText(proposal.affectedSkills))
        .bind(10, listText(proposal.affectedZuZKeys))
        .bind(11, proposal.confidenceScore)
        .bind(12, rawValue(proposal.status));
    auto stepped = statement->step();
    // An INSERT returns no rows, so done is the one successful outcome.
    if (stepped && *stepped == sqlite::Statement::Step::done) {
        backUp(true);
        return true;
    }
    base::KIVLog::error("insert failed for " + proposal.id.text(), kSubsystem);
    return false;
}

// An id that isn't in the table changes no row and is not reported. Without an open database the
// call does nothing.
void ResearchProposalStore::updateStatus(const Uuid& id, ProposalStatus status)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return;
    auto statement = m_db->prepare("UPDATE research_proposals SET status = ? WHERE id = ?");
    if (!statement)
        return;
    statement->bind(1, rawValue(status)).bind(2, id.text());
    if (statement->step())
        backUp(true);
}

std::vector<ResearchProposal> ResearchProposalStore::fetchAll()
{
    // Timestamps are compared as the stored text, so the order relies on their shared ISO 8601
    // form.
    return readRows("SELECT * FROM research_proposals ORDER BY timestamp DESC");
}

std::vector<ResearchProposal> ResearchProposalStore::fetchPending()
{
    // The literal must match the raw value of ProposalStatus::pending. Rows with an unknown status
    // text are not selected here, although proposalFrom would read them as pending.
    return readRows("SELECT * FROM research_proposals WHERE status = 'pending' ORDER BY confidence DESC, timestamp DESC");
}

std::vector<ResearchProposal> ResearchProposalStore::fetchLatestCycle()
{
    // The inner query takes the cycle of the newest row, and the outer one returns that cycle's
    // proposals with the highest confidence first. On an empty table the inner result is NULL,
    // which equals nothing, so the list is empty.
    return readRows("SELECT * FROM research_proposals WHERE cycle_id = "
                    "(SELECT cycle_id FROM research_proposals ORDER BY timestamp DESC LIMIT 1) ORDER BY confidence DESC");
}

// Zero can mean no pending rows, but also a closed database or a failed query. Rows are counted
// without being parsed, so the number can exceed the size of fetchPending when some rows are
// unreadable.
int ResearchProposalStore::countPending()
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return 0;
    auto statement = m_db->prepare("SELECT COUNT(*) FROM research_proposals WHERE status = 'pending'");
    if (!statement)
        return 0;
    auto stepped = statement->step();
    if (!stepped || *stepped != sqlite::Statement::Step::row)
        return 0;
    return static_cast<int>(statement->columnInt64(0));
}

void ResearchProposalStore::deleteAll()
{
    // Held across run, which relies on its caller for the lock.
    std::lock_guard lock(m_mutex);
    run("DELETE FROM research_proposals");
}

std::vector<ResearchProposal> ResearchProposalStore::readRows(std::string_view sql)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return {};
    auto statement = m_db->prepare(sql);
    if (!statement)
        return {};
    std::vector<ResearchProposal> proposals;
    while (true) {
        auto stepped = statement->step();
        // The end of the rows and a failed step both stop the loop, so after an error the caller
        // gets the rows read so far.
        if (!stepped || *stepped != sqlite::Statement::Step::row)
            break;
        // A row that can't be read is skipped, so one bad entry doesn't hide the others.
        if (auto proposal = proposalFrom(*statement))
            proposals.push_back(std::move(*proposal));
    }
    return proposals;
}

} // namespace kiv::autonomy::research
