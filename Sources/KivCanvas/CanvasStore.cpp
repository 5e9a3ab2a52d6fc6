/*
 * Opens the store on its directory, keeps the history ordered and capped, and passes its changes
 * on to the disk. An insertion changes memory first; persist then wraps the file work in a body
 * that owns its data and posts it to the disk worker. While writesOf runs a change, persist also
 * leaves a future for each write there, and DiskWrites::kept waits for those. Without persistence
 * the same operations work in memory, and persist at most notes why nothing is kept.
 */
#include "KivCanvas/CanvasStore.h"

#include "KivSQLite/StoreState.h"

#include "KivNotifications/NotificationCenter.h"
#include "KivText/Text.h"

#include <algorithm>
#include <fmt/format.h>

namespace kiv::canvas {

namespace {

constexpr std::array<std::string_view, 2> kNativeWorkspaceMediaTypes { "model/kiv-spawner", "model/kiv-intersector" };

// Deletes the files of entries the store drops while opening; a failure
// leaves a file that the next start drops again.
std::size_t deleteFiles(const CanvasPersistence& persistence, const std::vector<CanvasHistoryEntry>& dropped)
{
    // A file that was already gone counts as deleted, since deleteEntry reports success for it.
    std::size_t deleted = 0;
    for (const auto& entry : dropped)
        if (persistence.deleteEntry(entry.id))
            ++deleted;
    return deleted;
}

} // namespace

CanvasStore::CanvasStore()
{
    // The other constructors delegate to this one, so the rule is in place before a directory is
    // opened.
    content.m_afterAssign = [this] { applyContentRule(); };
    m_liveness->store = this;
}

CanvasStore::~CanvasStore()
{
    // The order matters. Ending the subscription comes first; taking the mutex then waits for a
    // request that holds it, and clearing the pointer tells later ones the store is gone. Flushing
    // last includes the writes such a request made.
    m_writeRequests.reset();
    {
        std::lock_guard lock(m_liveness->mutex);
        m_liveness->store = nullptr;
    }
    // Every change the store made reaches the disk before it goes.
    flushDiskWrites();
}

CanvasStore::CanvasStore(const std::string& directory)
    : CanvasStore(directory, Options {})
{
}

CanvasStore::CanvasStore(const std::string& directory, Options options)
    : CanvasStore()
{
    openDirectory(directory, std::move(options));
}

void CanvasStore::openDirectory(const std::string& directory, Options options)
{
    // Copied out here because the persistence options are moved away below. An empty log leaves
    // the store's default in place.
    if (options.persistence.log)
        m_log = options.persistence.log;
    m_center = options.center;
    const auto paths = CanvasStorePaths::forDirectory(directory);
    m_entriesDir = paths.entriesDir;
    auto opened = CanvasPersistence::create(paths, std::move(options.persistence));
    if (opened) {
        m_persistence = std::move(*opened);
        // Made only together with the persistence, so persist needs to check just m_persistence
        // before it uses the worker.
        m_diskWorker = std::make_unique<ThreadMainQueue>();
        loadHistory();
        loadFolders();
    } else {
        m_unkeptBecause = opened.error().message;
        log(fmt::format("[CanvasStore] persistence init failed ({}) — falling back to in-memory", opened.error().message));
    }
    // Comes after loading, and also when the files could not be opened: the store then takes
    // requests in memory.
    if (options.mainQueue)
        listenForWriteRequests(*options.mainQueue);
}

void CanvasStore::loadHistory()
{
    auto loaded = m_persistence->loadEntries();
    if (!loaded)
        return;
    std::vector<CanvasHistoryEntry> kept;
    std::vector<CanvasHistoryEntry> stale;
    // The loaded entries are newest first and both lists keep that order, so the cap below cuts
    // the oldest.
    for (auto& entry : *loaded)
        (isNativeWorkspaceMediaType(entry.mediaType) ? stale : kept).push_back(std::move(entry));
    // A failed eviction leaves a file too many: the cap holds on loading too.
    std::vector<CanvasHistoryEntry> beyondCap;
    if (kept.size() > historyCap) {
        // With 103 entries kept, those at 100 to 102 move to beyondCap, and the resize drops the
        // emptied places they leave.
        beyondCap.assign(std::make_move_iterator(kept.begin() + historyCap), std::make_move_iterator(kept.end()));
        kept.resize(historyCap);
    }
    historyEntries.set(std::move(kept));
    if (!stale.empty()) {
        deleteFiles(*m_persistence, stale);
        log(fmt::format("[CanvasStore] purged {} stale 3D-workspace entries from canvas history", stale.size()));
    }
    if (!beyondCap.empty()) {
        auto deleted = deleteFiles(*m_persistence, beyondCap);
        log(fmt::format("[CanvasStore] {} saved entries beyond the cap of {}; deleted {} of their files", beyondCap.size(), historyCap, deleted));
    }
    log(fmt::format("[CanvasStore] loaded {} history entries from {}", historyEntries->size(), m_persistence->paths().entriesDir));
}

void CanvasStore::loadFolders()
{
    auto folders = m_persistence->loadFolders();
    if (folders)
        creationsFolders.set(std::move(*folders));
}

// Runs after the new content is in place but before its value observers, which therefore see the
// fields already cleared. Only "" triggers it; content of blanks keeps the fields. Each field is
// announced even if it was already empty.
void CanvasStore::applyContentRule()
{
    if (!content->empty())
        return;
    for (auto* field : { &currentImageData, &currentImageMime, &attachmentPath, &mediaType, &current3DCreationID, &current3DMediaType })
        field->assign(std::nullopt);
}

bool CanvasStore::isDisplayingContent() const
{
    if (!isPresented.get() || userDismissed.get())
        return false;
    return !text::trimmedWhitespace(content.get()).empty();
}

bool CanvasStore::isNativeWorkspaceMediaType(const std::optional<std::string>& type)
{
    if (!type)
        return false;
    return std::find(kNativeWorkspaceMediaTypes.begin(), kNativeWorkspaceMediaTypes.end(), *type) != kNativeWorkspaceMediaTypes.end();
}

void CanvasStore::recordEntry(CanvasHistoryEntry entry)
{
    insertEntry(entry);
    // As stored: its time may have moved past the newest entry's.
    entry = historyEntries->front();
    if (artifactIndexer)
        artifactIndexer(entry);
    // An entry without a media type reaches the indexer but not this hook.
    if (entry.mediaType && !entry.mediaType->starts_with("image/") && creationsHook)
        creationsHook(entry);
}

void CanvasStore::insertEntry(const CanvasHistoryEntry& written)
{
    // The history is read back newest first by time, kept to the
    // millisecond: an entry made no later than the newest one (within its
    // millisecond, or with the clock set back) goes a millisecond after it,
    // so a restart shows the order it was written in.
    using std::chrono::milliseconds;
    CanvasHistoryEntry entry = written;
    if (!historyEntries->empty()) {
        // With the newest entry at 5.0007 s, one made at 5.0009 s falls in the same millisecond,
        // 5.000, and is stored as 5.001. One made at 3 s after the clock was set back also becomes
        // 5.001.
        const auto newest = std::chrono::floor<milliseconds>(historyEntries->front().timestamp);
        if (std::chrono::floor<milliseconds>(entry.timestamp) <= newest)
            entry.timestamp = newest + milliseconds(1);
    }
    // With a full history, observers see 101 entries here, until capHistory announces the trimmed
    // list as a second change.
    historyEntries.change([&entry](auto& entries) { entries.insert(entries.begin(), entry); });
    auto evicted = capHistory();
    persist(persistInsertedEntry(entry, std::move(evicted)));
}

std::string CanvasStore::contentHash(std::string_view shown)
{
    // std::hash may give another value in another run, so the result is fit for comparing within
    // one run, not for storing.
    return std::to_string(std::hash<std::string> {}(text::trimmedWhitespace(shown)));
}

std::vector<CanvasHistoryEntry> CanvasStore::capHistory()
{
    // Leaves before the change call, so a history within its cap is not announced again.
    if (historyEntries->size() <= historyCap)
        return {};
    std::vector<CanvasHistoryEntry> evicted;
    historyEntries.change([&evicted](auto& entries) {
        while (entries.size() > historyCap) {
            evicted.push_back(std::move(entries.back()));
            entries.pop_back();
        }
    });
    return evicted;
}

CanvasStore::PersistBody CanvasStore::persistInsertedEntry(CanvasHistoryEntry entry, std::vector<CanvasHistoryEntry> evicted)
{
    // Writes the new file before deleting evicted ones and stops at the first failure, so a failed
    // write costs no old file. Surplus files left this way are trimmed by loadHistory at a later
    // start.
    return [entry = std::move(entry), evicted = std::move(evicted)](const CanvasPersistence& persistence) -> Expected<void> {
        KIV_TRY(persistence.writeEntry(entry));
        for (const auto& old : evicted)
            KIV_TRY(persistence.deleteEntry(old.id));
        return {};
    };
}

void CanvasStore::persist(PersistBody body)
{
    if (!m_persistence) {
        // The reason is set only when opening the files failed. A store made for memory only has
        // none, so kept() reports no error for its changes.
        if (m_collecting && !m_unkeptBecause.empty())
            m_collecting->m_unkept = Error { "the canvas is shown, but its history is not kept on disk: " + m_unkeptBecause };
        return;
    }
    // A promise cannot be copied; holding it by shared pointer keeps the posted lambda copyable.
    auto written = std::make_shared<std::promise<Expected<void>>>();
    if (m_collecting)
        m_collecting->m_writes.push_back(written->get_future().share());
    // The day's first change copies the whole canvas folder, too slow for
    // the store's thread: the disk worker does it, and the change after it,
    // in the order the store made them.
    // A backup that fails is logged and the change goes on: losing the
    // change would be worse than missing a copy.
    m_diskWorker->post([persistence = m_persistence.get(), log = m_log, written, entries = m_entriesDir, changedAt = m_persistence->now(),
                           body = std::move(body)] {
        // changedAt was read on the store's thread, so a change made just before midnight belongs
        // to that day even if the worker reaches it later.
        if (auto backedUp = persistence->backUpIfFirstChangeOfDay(changedAt); !backedUp && log)
            log(fmt::format("[CanvasStore] the day's backup failed ({}) — writing without it", backedUp.error().message));
        auto outcome = body(*persistence);
        if (!outcome) {
            // The log gets the bare cause, the waiting caller the fuller message built from it.
            if (log)
                log(fmt::format("[CanvasStore] persistence write failed: {}", outcome.error().message));
            outcome = fail(sqlite::fileWriteRefusal("the canvas history (canvas/entries)", entries + "/entry", outcome.error().message));
        }
        written->set_value(std::move(outcome));
    });
}

void CanvasStore::flushDiskWrites()
{
    // An empty task serves as a barrier: tasks run in order, so once it is done, the earlier
    // writes are too.
    if (m_diskWorker)
        m_diskWorker->runAndWait([] {});
}

DiskWrites CanvasStore::writesOf(const std::function<void()>& change)
{
    DiskWrites made;
    // Calls may nest. If the outer change makes write A, an inner writesOf makes B and the outer
    // then makes C, the inner result holds B and the outer one A, B and C.
    auto* enclosing = std::exchange(m_collecting, &made);
    change();
    m_collecting = enclosing;
    if (enclosing) {
        enclosing->m_writes.insert(enclosing->m_writes.end(), made.m_writes.begin(), made.m_writes.end());
        if (made.m_unkept)
            enclosing->m_unkept = made.m_unkept;
    }
    return made;
}

Expected<void> DiskWrites::kept() const
{
    if (m_unkept)
        return std::unexpected(*m_unkept);
    for (const auto& write : m_writes) {
        try {
            // Blocks until this write is done, and a failure returns without waiting for later
            // ones. The future is shared, so kept() can be called again.
            if (auto outcome = write.get(); !outcome)
                return outcome;
        } catch (const std::future_error&) {
            // Only a worker that stopped before it came to the write drops it.
            return fail("the canvas history (canvas/entries) was not written: Kiv stopped before the write was made");
        }
    }
    return {};
}

void CanvasStore::persistFolders()
{
    // Captures a copy of the list, because the worker runs later, when the store may have changed
    // its own.
    persist([folders = creationsFolders.get()](const CanvasPersistence& persistence) { return persistence.writeFolders(folders); });
}

void CanvasStore::log(std::string_view line) const
{
    if (m_log)
        m_log(line);
}

time::TimePoint CanvasStore::now() const
{
    // Uses the persistence's clock when there is one, so the store's times and the backup's days
    // agree.
    return m_persistence ? m_persistence->now() : time::Clock::now();
}

bool CanvasStore::refusesContent(std::size_t bytes, std::string_view operation) const
{
    // The limit is inclusive: 16,777,216 bytes pass, one more is refused.
    if (bytes <= kMaxContentBytes)
        return false;
    log(fmt::format("[CanvasStore] refused {} of {} bytes; content is limited to {} bytes", operation, bytes, kMaxContentBytes));
    return true;
}

} // namespace kiv::canvas
