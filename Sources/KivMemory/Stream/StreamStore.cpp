/*
 * Records events in a SQLite table, mirrors the newest ones in memory, and gives longer messages
 * an embedding so they can be searched by similarity. An append writes the row, extends the buffer
 * and queues the message; the worker thread started by initialize embeds the queue and then
 * backfills rows that still lack a vector. One mutex guards the connection and the buffer, and it
 * is released while the embedder computes. Before initialize has opened the database, appends
 * return a store state and database reads come back empty or zero.
 */
#include "KivMemory/Stream/StreamStore.h"
#include "KivSQLite/StoreState.h"

#include "KivBase/Files.h"
#include "KivBase/JsonShapes.h"
#include "KivMemory/RecordTime.h"
#include "KivMemory/StoreTuning.h"
#include "KivText/Text.h"
#include "KivBase/KIVLog.h"
#include "KivConversation/CutReply.h"

#include <algorithm>
#include <bit>
#include <sqlite3.h>
#include <cmath>

namespace kiv::memory {

namespace {

constexpr std::string_view streamLogSubsystem = "Stream";
// kindText uses the enum value as an index, so this order must follow EventKind. The texts are
// also stored in the rows: after a renaming, older rows would no longer decode.
constexpr std::string_view eventKindTexts[] = { "message", "toolCall", "toolResult", "memory", "system", "bridge", "research", "browserAction" };
// readEvent fetches these by position, 0 for id up to 8 for parent_id, so the two must change
// together.
constexpr std::string_view eventColumns = "id, timestamp, kind, channel_key, user_id, agent_id, content, metadata_json, parent_id";
constexpr std::size_t bytesPerComponent = 8;

// The embedding column is absent here because openDatabase adds it separately, which also covers a
// table that was created without it.
constexpr std::string_view setupStatements[] = {
    "CREATE TABLE IF NOT EXISTS stream ( id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp REAL NOT NULL, kind TEXT NOT NULL, "
    "channel_key TEXT NOT NULL, user_id TEXT, agent_id TEXT NOT NULL DEFAULT 'yarrick', content TEXT NOT NULL, "
    "metadata_json TEXT DEFAULT '{}', parent_id INTEGER REFERENCES stream(id) )",
    "CREATE INDEX IF NOT EXISTS idx_stream_time ON stream(timestamp DESC)",
    "CREATE INDEX IF NOT EXISTS idx_stream_channel ON stream(channel_key, timestamp DESC)",
    "CREATE INDEX IF NOT EXISTS idx_stream_kind ON stream(kind, timestamp DESC)",
    "CREATE INDEX IF NOT EXISTS idx_stream_user ON stream(user_id, timestamp DESC)",
};
// A partial index that covers only rows still waiting for a vector. It stands apart from the setup
// statements because it can be created only once the embedding column exists.
constexpr std::string_view pendingIndexStatement
    = "CREATE INDEX IF NOT EXISTS idx_stream_embedding_pending ON stream(kind, timestamp DESC) WHERE embedding IS NULL";

// Consecutive IEEE 754 binary64 numbers, little-endian, no header.
std::string encodeStreamEmbedding(const std::vector<double>& vector)
{
    // Shifting the bits out one byte at a time gives the same blob on a machine of any byte order.
    // The number 1.0 has the bits 0x3FF0000000000000, so it is stored as six zero bytes followed
    // by F0 and 3F.
    std::string bytes;
    bytes.reserve(vector.size() * bytesPerComponent);
    for (double component : vector) {
        auto bits = std::bit_cast<std::uint64_t>(component);
        for (std::size_t i = 0; i < bytesPerComponent; ++i)
            bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
    }
    return bytes;
}

std::vector<double> decodeStreamEmbedding(std::string_view bytes)
{
    // A trailing partial number is dropped: 20 bytes give two components.
    std::vector<double> vector(bytes.size() / bytesPerComponent);
    for (std::size_t n = 0; n < vector.size(); ++n) {
        std::uint64_t bits = 0;
        // The cast to unsigned char keeps a byte such as 0xF0 from being sign-extended and setting
        // all the higher bits.
        for (std::size_t i = 0; i < bytesPerComponent; ++i)
            bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[n * bytesPerComponent + i])) << (8 * i);
        vector[n] = std::bit_cast<double>(bits);
    }
    return vector;
}

double cosineSimilarity(const std::vector<double>& stored, const std::vector<double>& query)
{
    // A vector of another length, as a different model may produce, counts as unrelated instead of
    // being read out of range.
    if (stored.size() != query.size())
        return 0;
    double dot = 0;
    double storedSquares = 0;
    double querySquares = 0;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        dot += stored[i] * query[i];
        storedSquares += stored[i] * stored[i];
        querySquares += query[i] * query[i];
    }
    double norms = std::sqrt(storedSquares) * std::sqrt(querySquares);
    return norms > 0 ? dot / norms : 0;
}

std::string metadataJSON(const std::map<std::string, std::string>& metadata)
{
    // The same text as the column's default, so rows without metadata look alike however they were
    // written.
    if (metadata.empty())
        return "{}";
    json::Value object = json::Value::object();
    for (const auto& [key, value] : metadata)
        object[key] = value;
    return json::dump(object);
}

std::map<std::string, std::string> metadataFrom(const std::optional<std::string>& text)
{
    if (!text)
        return {};
    // Metadata that does not parse reads as empty, so the event itself is still returned.
    auto parsed = json::parse(*text);
    return parsed ? json::stringObject(*parsed).value_or(std::map<std::string, std::string> {}) : std::map<std::string, std::string> {};
}

std::optional<std::string> nonEmpty(std::optional<std::string> text)
{
    if (text && text->empty())
        return std::nullopt;
    return text;
}

// The current row of a statement over `eventColumns`, or nothing when the
// row does not decode.
std::optional<StreamStore::StreamEvent> readEvent(const sqlite::Statement& row)
{
    auto kindText = row.columnOptionalText(2);
    auto kind = kindText ? StreamStore::kindFromText(*kindText) : std::nullopt;
    // Kind, channel, agent and content are required, and a kind text outside the known list also
    // rejects the row. User, metadata and parent may be null.
    if (!kind || row.isNull(3) || row.isNull(5) || row.isNull(6))
        return std::nullopt;
    StreamStore::StreamEvent event;
    event.id = row.columnInt64(0);
    event.timestamp = timePointFromSeconds(row.columnDouble(1));
    event.kind = *kind;
    event.channelKey = row.columnText(3);
    event.userID = row.columnOptionalText(4);
    event.agentID = row.columnText(5);
    event.content = row.columnText(6);
    event.metadata = metadataFrom(row.columnOptionalText(7));
    if (!row.isNull(8))
        event.parentID = row.columnInt64(8);
    return event;
}

// The end of the rows and a failed step both read as false, so loops over this function stop at
// either.
bool stepsToRow(sqlite::Statement& statement)
{
    auto step = statement.step();
    return step && *step == sqlite::Statement::Step::row;
}

} // namespace

std::vector<std::optional<std::vector<double>>> StreamEmbedder::batchEmbed(const std::vector<std::string>& texts)
{
    // A text that fails keeps its place as an empty entry. Result i must belong to text i, because
    // backfillOnce pairs them by index.
    std::vector<std::optional<std::vector<double>>> vectors;
    for (const auto& text : texts)
        vectors.push_back(embed(text, std::nullopt));
    return vectors;
}

std::string_view StreamStore::kindText(EventKind kind)
{
    return eventKindTexts[static_cast<std::size_t>(kind)];
}

std::optional<StreamStore::EventKind> StreamStore::kindFromText(std::string_view text)
{
    for (EventKind kind : allKinds) {
        if (kindText(kind) == text)
            return kind;
    }
    return std::nullopt;
}

StreamStore::StreamStore(const std::string& dataDirectory, StreamStoreOptions options)
    : m_path(dataDirectory + "/memory/stream.db")
    , m_options(std::move(options))
{
    (void)base::createDirectories(dataDirectory + "/memory");
}

StreamStore::~StreamStore()
{
    // The worker runs on this object's members, so it has to end before they are destroyed. The
    // stop request is seen between passes, so the join waits for a running pass to finish, calls
    // to the embedder included.
    if (m_worker.joinable()) {
        m_worker.request_stop();
        m_worker.join();
    }
}

time::TimePoint StreamStore::now() const
{
    return m_options.now ? m_options.now() : time::Clock::now();
}

void StreamStore::exec(std::string_view sql)
{
    // A failure is logged and not returned, so callers carry on with the next statement.
    if (auto ran = m_db->execute(sql); !ran)
        base::KIVLog::error("SQL error: " + m_db->lastErrorMessage(), streamLogSubsystem);
}

bool StreamStore::columnExists(std::string_view table, std::string_view column)
{
    auto statement = m_db->prepare("PRAGMA table_info(" + std::string(table) + ")");
    if (!statement)
        return false;
    while (stepsToRow(*statement)) {
        if (statement->columnText(1) == column)
            return true;
    }
    return false;
}

bool StreamStore::openDatabase()
{
    auto opened = sqlite::openStore(m_path, { sqlite::OpenMode::readWriteCreate, sqlite::JournalMode::keepDefault });
    if (!opened) {
        // The state is kept so that later appends can report why the store is unusable.
        m_state = std::move(opened.error());
        base::KIVLog::error(m_state->error() + " (" + m_state->sqliteMessage + ")", streamLogSubsystem);
        return false;
    }
    m_db = std::move(*opened);
    for (const char* pragma : kStoreTuningPragmas)
        exec(pragma);
    for (auto statement : setupStatements)
        exec(statement);
    // SQLite has no "if not exists" for adding a column, and adding it again would be an error,
    // hence the check.
    if (!columnExists("stream", "embedding"))
        exec("ALTER TABLE stream ADD COLUMN embedding BLOB");
    exec(pendingIndexStatement);
    // For an AUTOINCREMENT table SQLite records the highest id ever given out, and that survives
    // deletions. With ids 1 to 50 written and all of them purged, this still yields 50, where the
    // highest id in the table would yield nothing.
    auto sequence = m_db->prepare("SELECT seq FROM sqlite_sequence WHERE name = 'stream'");
    m_latestSeq.store(sequence && stepsToRow(*sequence) ? sequence->columnInt64(0) : 0, std::memory_order_relaxed);
    return true;
}

void StreamStore::initialize()
{
    std::size_t buffered = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_initializeTried)
            return;
        // Set before the attempt, so a failed open is not repeated by a second call, and a
        // successful one cannot start a second worker.
        m_initializeTried = true;
        if (!openDatabase())
            return;
        loadRecentBuffer();
        buffered = m_recentBuffer.size();
    }
    // The worker starts only after a successful open and outside the block that held the mutex,
    // which its first pass needs.
    if (m_options.embedding == StreamStoreOptions::Embedding::background)
        m_worker = std::jthread([this](std::stop_token stop) { runWorker(stop); });
    base::KIVLog::debug("Ready — " + std::to_string(buffered) + " recent events buffered", streamLogSubsystem);
}

std::optional<sqlite::StoreState> StreamStore::storeState()
{
    return m_stateReading.read(m_mutex, [this] { return sqlite::currentState(m_state, m_db.get()); });
}

void StreamStore::loadRecentBuffer()
{
    // Needs an open database and the mutex, both provided by initialize.
    auto statement = m_db->prepare("SELECT " + std::string(eventColumns) + " FROM stream ORDER BY timestamp DESC LIMIT " + std::to_string(maxBufferSize));
    if (!statement)
        return;
    std::deque<StreamEvent> buffer;
    while (stepsToRow(*statement)) {
        // Rows arrive newest first, and pushing each to the front turns them round: ids 9, 8, 7
        // end up as 7, 8, 9. That matches append, which adds the newest at the back.
        if (auto event = readEvent(*statement))
            buffer.push_front(std::move(*event));
    }
    m_recentBuffer = std::move(buffer);
}

std::expected<std::int64_t, sqlite::StoreState> StreamStore::append(EventKind kind, std::string_view channelKey, std::string_view agentID,
    std::string_view content, const std::map<std::string, std::string>& metadata, std::optional<std::int64_t> parentID,
    const std::optional<std::string>& userID)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return std::unexpected(notOpenState());
    auto statement = m_db->prepare("INSERT INTO stream (timestamp, kind, channel_key, user_id, agent_id, content, metadata_json, parent_id) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    if (!statement)
        return std::unexpected(refusedWrite(kind));
    // Taken once so that the row and its copy in the buffer carry the same time.
    const auto moment = now();
    statement->bind(1, secondsSince1970(moment)).bind(2, kindText(kind)).bind(3, channelKey).bind(4, userID).bind(5, agentID).bind(6, content);
    statement->bind(7, metadataJSON(metadata));
    if (parentID)
        statement->bind(8, *parentID);
    else
        statement->bindNull(8);
    if (!statement->run())
        return std::unexpected(refusedWrite(kind));
    // The mutex is still held, so no other append can insert between the run and this reading of
    // the new id.
    const std::int64_t id = m_db->lastInsertRowId();
    m_latestSeq.store(std::max(m_latestSeq.load(std::memory_order_relaxed), id), std::memory_order_relaxed);
    m_recentBuffer.push_back({ id, moment, kind, std::string(channelKey), userID, std::string(agentID), std::string(content), metadata, parentID });
    // The oldest events leave the buffer first; their rows stay in the table.
    while (m_recentBuffer.size() > maxBufferSize)
        m_recentBuffer.pop_front();
    // Length is counted in characters, not bytes, and the same minimum is used by the backfill
    // query. Shorter messages are stored but get no vector. Only the id and text are queued, so
    // append does not wait for the embedder.
    if (kind == EventKind::message && text::characterCount(content) >= minEmbedContentLength) {
        m_embedQueue.push({ id, std::string(conversation::saidPart(content)) });
    }
    return id;
}

sqlite::StoreState StreamStore::refusedWrite(EventKind kind) const
{
    // Reads the connection's latest error, so it must run right after the failed call and under
    // the same lock.
    auto state = sqlite::readStoreState(m_path, m_db->lastErrorCode(), sqlite3_system_errno(m_db->handle()), m_db->lastErrorMessage());
    // The store is open: a write refused for a cause that passes is tried
    // again within seconds, as every road that tells the state says.
    state.metWhileOpen = true;
    base::KIVLog::error("Failed to append stream event: " + std::string(kindText(kind)) + ": " + state.error() + " (" + state.sqliteMessage + ")",
        streamLogSubsystem);
    return state;
}

// A file its open could not use keeps that state; one not open yet waits
// for the program that holds it, or for its open.
sqlite::StoreState StreamStore::notOpenState() const
{
    // The cases go from the most specific to the least: the state of a failed open, then a lock
    // held by another program, then simply not opened yet.
    if (m_state)
        return *m_state;
    if (sqlite::isWriteLockedElsewhere(m_path))
        return { sqlite::StoreCause::held, m_path, "another program holds it", "database is locked" };
    return { sqlite::StoreCause::cannotOpen, m_path, "it is not open yet", "not open" };
}

void StreamStore::writeEmbedding(std::int64_t eventID, const std::vector<double>& embedding)
{
    // Takes the mutex itself, so callers must not hold it. If the event was purged in the
    // meantime, the update matches no row.
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return;
    auto statement = m_db->prepare("UPDATE stream SET embedding = ? WHERE id = ?");
    if (!statement)
        return;
    statement->bindBlob(1, encodeStreamEmbedding(embedding)).bind(2, eventID);
    (void)statement->run();
}

// A failed check also answers false. The queued event is then skipped, and if its embedding is
// still null the backfill can pick it up.
bool StreamStore::stillWithoutEmbedding(std::int64_t eventID)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return false;
    auto statement = m_db->prepare("SELECT 1 FROM stream WHERE id = ? AND embedding IS NULL");
    if (!statement)
        return false;
    statement->bind(1, eventID);
    return stepsToRow(*statement);
}

std::size_t StreamStore::embedQueued()
{
    // The queue is emptied even without an embedder. Nothing is lost, since the rows keep a null
    // embedding and the backfill query finds them later.
    auto queued = m_embedQueue.takeAll();
    if (!m_options.embedder)
        return 0;
    std::size_t embedded = 0;
    for (const auto& pending : queued) {
        // The backfill may have reached this event between its append and now.
        if (!stillWithoutEmbedding(pending.id))
            continue;
        // No lock is held during this call, so a slow model does not hold up appends and reads.
        auto vector = m_options.embedder->embed(pending.text, std::nullopt);
        if (!vector)
            continue;
        writeEmbedding(pending.id, *vector);
        ++embedded;
    }
    return embedded;
}

std::vector<StreamStore::PendingEmbedding> StreamStore::pendingEmbeddingCandidates(std::size_t limit)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return {};
    // Kind and minimum length must agree with the test in append, or the two routes would embed
    // different messages. Newest first makes recent messages searchable soonest.
    auto statement = m_db->prepare("SELECT id, content FROM stream WHERE embedding IS NULL AND kind = 'message' AND length(content) >= "
        + std::to_string(minEmbedContentLength) + " ORDER BY timestamp DESC LIMIT ?");
    if (!statement)
        return {};
    statement->bind(1, static_cast<std::int64_t>(limit));
    std::vector<PendingEmbedding> candidates;
    while (stepsToRow(*statement)) {
        if (!statement->isNull(1))
            candidates.push_back({ statement->columnInt64(0), std::string(conversation::saidPart(statement->columnText(1))) });
    }
    return candidates;
}

std::size_t StreamStore::backfillOnce()
{
    auto candidates = pendingEmbeddingCandidates(backfillBatchSize);
    if (candidates.empty() || !m_options.embedder)
        return 0;
    // Built in the order of the candidates, so that index i means the same event in both lists and
    // in the vectors that come back.
    std::vector<std::string> texts;
    for (const auto& candidate : candidates)
        texts.push_back(candidate.text);
    auto vectors = m_options.embedder->batchEmbed(texts);
    std::size_t embedded = 0;
    // The second bound covers an embedder that returns fewer vectors than it was given texts.
    for (std::size_t i = 0; i < candidates.size() && i < vectors.size(); ++i) {
        // An event without a vector stays null in the table and is offered again by a later pass.
        if (!vectors[i])
            continue;
        writeEmbedding(candidates[i].id, *vectors[i]);
        ++embedded;
    }
    if (embedded > 0)
        base::KIVLog::debug("Embedding backfill: " + std::to_string(embedded) + "/" + std::to_string(candidates.size()) + " events embedded",
            streamLogSubsystem);
    return embedded;
}

void StreamStore::runWorker(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        // Fresh messages go first, followed by at most one backfill batch per round, so a long
        // backlog does not keep new messages waiting.
        embedQueued();
        // Without an embedder nothing can be done until one is installed.
        bool pending = m_options.embedder && !pendingEmbeddingCandidates(1).empty();
        if (pending)
            backfillOnce();
        // The backfill pause applies while there was a backlog at the start of the round, the idle
        // pause otherwise. The stop token goes along so that the wait can take a stop request into
        // account.
        m_embedQueue.waitFor(stop, pending ? std::chrono::duration<double>(backfillPause) : std::chrono::duration<double>(backfillIdlePause));
    }
}

std::vector<StreamStore::StreamEvent> StreamStore::queryLocked(const std::optional<std::string>& channelKey, const std::vector<EventKind>& kinds,
    const std::optional<std::string>& userID, std::optional<time::TimePoint> since, int limit)
{
    // Callers must hold m_mutex.
    if (!m_db)
        return {};
    std::vector<std::string> conditions;
    if (channelKey)
        conditions.push_back("channel_key = ?");
    // An empty list means all kinds. Three kinds produce "kind IN (?, ?, ?)".
    if (!kinds.empty()) {
        std::string placeholders;
        for (std::size_t i = 0; i < kinds.size(); ++i)
            placeholders += i == 0 ? "?" : ", ?";
        conditions.push_back("kind IN (" + placeholders + ")");
    }
    if (userID)
        conditions.push_back("user_id = ?");
    if (since)
        conditions.push_back("timestamp >= ?");
    std::string sql = "SELECT " + std::string(eventColumns) + " FROM stream";
    for (std::size_t i = 0; i < conditions.size(); ++i)
        sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
    // The clamp also turns a negative limit into 0; SQLite would read a negative one as no limit
    // at all.
    sql += " ORDER BY timestamp DESC LIMIT " + std::to_string(std::clamp(limit, 0, queryLimitCap));
    auto statement = m_db->prepare(sql);
    if (!statement)
        return {};
    // Values must be bound in the order the conditions were added. With a channel, two kinds and a
    // start time, the channel is 1, the kinds are 2 and 3, and the time is 4.
    int index = 1;
    if (channelKey)
        statement->bind(index++, *channelKey);
    for (EventKind kind : kinds)
        statement->bind(index++, kindText(kind));
    if (userID)
        statement->bind(index++, *userID);
    if (since)
        statement->bind(index++, secondsSince1970(*since));
    std::vector<StreamEvent> events;
    while (stepsToRow(*statement)) {
        if (auto event = readEvent(*statement))
            events.push_back(std::move(*event));
    }
    return events;
}

std::vector<StreamStore::StreamEvent> StreamStore::query(const std::optional<std::string>& channelKey, const std::vector<EventKind>& kinds,
    const std::optional<std::string>& userID, std::optional<time::TimePoint> since, int limit)
{
    std::lock_guard lock(m_mutex);
    return queryLocked(channelKey, kinds, userID, since, limit);
}

// The stream keeps a cut reply with its mark for whoever reads the chat; the
// memory's readers (vectors, the model's context) take what was said.
std::vector<StreamStore::StreamEvent> StreamStore::recentContext(std::string_view channelKey, std::size_t limit)
{
    auto events = recentEventsOfChannel(channelKey, limit);
    // Shortening the content to the length of the said part relies on that part being the
    // beginning of the text. These are copies, so the buffer and the table keep the full content.
    for (StreamEvent& event : events)
        event.content.resize(conversation::saidPart(event.content).size());
    return events;
}

std::vector<StreamStore::StreamEvent> StreamStore::recentEventsOfChannel(std::string_view channelKey, std::size_t limit)
{
    // The mutex is held through the fallback below, which therefore calls queryLocked; query would
    // try to lock it a second time.
    std::lock_guard lock(m_mutex);
    std::vector<StreamEvent> buffered;
    for (const auto& event : m_recentBuffer) {
        if (event.channelKey == channelKey)
            buffered.push_back(event);
    }
    // The buffer is shared by all channels, so a quiet channel may have too few events in it even
    // though the table holds more.
    if (buffered.size() < limit) {
        auto events = queryLocked(std::string(channelKey), { EventKind::message, EventKind::toolCall, EventKind::toolResult }, std::nullopt,
            std::nullopt, static_cast<int>(std::min<std::size_t>(limit, queryLimitCap)));
        // The query returns the newest first, while the buffered path returns the oldest first;
        // reversing gives callers the same order from both.
        std::ranges::reverse(events);
        return events;
    }
    // Takes the last events of the channel. The buffered list has at least limit entries here, so
    // the subtraction stays within it: with 8 events and a limit of 3, the sixth to eighth are
    // returned.
    return { buffered.end() - static_cast<std::ptrdiff_t>(limit), buffered.end() };
}

std::int64_t StreamStore::count()
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return 0;
    auto statement = m_db->prepare("SELECT COUNT(*) FROM stream");
    return statement && stepsToRow(*statement) ? statement->columnInt64(0) : 0;
}

std::map<std::string, std::int64_t> StreamStore::countByKind()
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return {};
    auto statement = m_db->prepare("SELECT kind, COUNT(*) FROM stream GROUP BY kind");
    if (!statement)
        return {};
    std::map<std::string, std::int64_t> counts;
    // Keys are the texts found in the rows, including any that kindFromText does not know. A kind
    // without rows has no entry.
    while (stepsToRow(*statement))
        counts[statement->columnText(0)] = statement->columnInt64(1);
    return counts;
}

std::vector<StreamStore::StreamSearchHit> StreamStore::searchSimilar(std::string_view query, std::size_t topK, double minScore,
    int recencyWindowDays)
{
    {
        // This check has its own block so that the lock is gone before the embedder is called, and
        // an empty query costs no embedding.
        std::lock_guard lock(m_mutex);
        if (query.empty() || !m_db)
            return {};
    }
    if (!m_options.embedder)
        return {};
    // Other callers go on while the query's vector is computed.
    auto vector = m_options.embedder->embed(query, queryEmbedTimeLimit);
    // Without a vector for the query there is nothing to compare, so the search ends with no hits.
    if (!vector)
        return {};
    // The scan locks again and repeats the check for an open database, since the mutex was free in
    // between.
    return scanForSimilar(*vector, topK, minScore, recencyWindowDays);
}

std::vector<StreamStore::StreamSearchHit> StreamStore::scanForSimilar(const std::vector<double>& queryEmbedding, std::size_t topK,
    double minScore, int recencyWindowDays)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return {};
    // Every row read is decoded and compared in turn, so the row limit bounds the work. Only the
    // newest embedded messages within the time window take part.
    auto statement = m_db->prepare("SELECT id, timestamp, channel_key, agent_id, content, embedding FROM stream WHERE embedding IS NOT NULL "
                                   "AND kind = 'message' AND timestamp >= ? ORDER BY timestamp DESC LIMIT "
        + std::to_string(similarityScanLimit));
    if (!statement)
        return {};
    statement->bind(1, secondsSince1970(now() - std::chrono::days(recencyWindowDays)));
    std::vector<StreamSearchHit> hits;
    while (stepsToRow(*statement)) {
        if (statement->isNull(2) || statement->isNull(4) || statement->isNull(5))
            continue;
        std::string blob = statement->columnBlob(5);
        // Fewer than 8 bytes do not hold even one component.
        if (blob.size() < bytesPerComponent)
            continue;
        double score = cosineSimilarity(decodeStreamEmbedding(blob), queryEmbedding);
        // A stored vector of another length scores 0, so it is dropped when minScore is above 0
        // but passes when minScore is 0 or less.
        if (score < minScore)
            continue;
        hits.push_back({ statement->columnInt64(0), timePointFromSeconds(statement->columnDouble(1)), statement->columnText(2),
            nonEmpty(statement->columnOptionalText(3)), std::string(conversation::saidPart(statement->columnText(4))), score });
    }
    // Rows come in newest first and the stable sort keeps that order among equal scores. A new
    // 0.7, a 0.9 and an old 0.7 become 0.9, new 0.7, old 0.7.
    std::ranges::stable_sort(hits, std::ranges::greater {}, &StreamSearchHit::score);
    if (hits.size() > topK)
        hits.resize(topK);
    return hits;
}

StreamStore::FeedPage StreamStore::fetchEventsSince(std::int64_t seq, int limit)
{
    // The cursor starts at the caller's own value, so an empty page can be followed by the same
    // request again.
    FeedPage page { {}, seq };
    std::lock_guard lock(m_mutex);
    if (!m_db || limit <= 0)
        return page;
    // Paging goes by id and not by time: AUTOINCREMENT ids only grow, so later events lie beyond
    // the cursor even if the clock is set back.
    auto statement = m_db->prepare("SELECT id, timestamp, channel_key, agent_id, content FROM stream WHERE id > ? AND kind = 'message' "
                                   "ORDER BY id ASC LIMIT ?");
    if (!statement)
        return page;
    statement->bind(1, seq).bind(2, limit);
    while (stepsToRow(*statement)) {
        if (statement->isNull(2) || statement->isNull(4))
            continue;
        // There is no query to compare with, so the score is 0. Unlike search hits, the content is
        // passed on whole and not reduced to the said part.
        StreamSearchHit hit { statement->columnInt64(0), timePointFromSeconds(statement->columnDouble(1)), statement->columnText(2),
            nonEmpty(statement->columnOptionalText(3)), statement->columnText(4), 0 };
        // With a cursor of 10 and messages 12 and 15 on the page, the next request starts from 15.
        page.nextSeq = std::max(page.nextSeq, hit.id);
        page.events.push_back(std::move(hit));
    }
    return page;
}

std::int64_t StreamStore::purgeOldEvents()
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return 0;
    // Memory and system events are exempt from the age limit. Embeddings lie in the same rows and
    // go with them.
    auto statement = m_db->prepare("DELETE FROM stream WHERE timestamp < ? AND kind NOT IN ('memory', 'system')");
    if (!statement)
        return 0;
    statement->bind(1, secondsSince1970(now() - std::chrono::days(retentionDays)));
    if (!statement->run())
        return 0;
    std::int64_t purged = m_db->changes();
    if (purged >= 1)
        base::KIVLog::info("Purged " + std::to_string(purged) + " events older than " + std::to_string(retentionDays) + " days", streamLogSubsystem);
    return purged;
}

json::Value StreamStore::stats()
{
    std::size_t buffered = 0;
    {
        // Held only for the buffer size, because countByKind and count lock the same mutex
        // themselves and would deadlock inside this block. Events may arrive between the three
        // readings, so the figures need not agree exactly.
        std::lock_guard lock(m_mutex);
        buffered = m_recentBuffer.size();
    }
    json::Value byKind = json::Value::object();
    for (const auto& [kind, total] : countByKind())
        byKind[kind] = total;
    return { { "total_events", count() }, { "buffered_events", buffered }, { "retention_days", retentionDays }, { "events_by_kind", std::move(byKind) } };
}

} // namespace kiv::memory
