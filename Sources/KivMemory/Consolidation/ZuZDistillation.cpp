/*
 * Moves chat turns from the conversation store to the extractor, through a timed run that
 * schedules its own successor and a fast path for one conversation. Both take the single working
 * slot with claim() and give it back through SlotRelease. The timed run advances a cursor, while
 * the fast path leaves the cursor alone and notes which turns it handled, so the timed run can
 * leave them out. m_mutex guards the flags, the cursor and those notes, and is not held during
 * store reads or extraction.
 */
#include "KivMemory/Consolidation/ZuZDistillation.h"

#include "KivConversation/ConversationStore.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace kiv::memory {

namespace {

constexpr std::string_view kPeriodicSource = "distillation";
constexpr std::string_view kFastPathSource = "distillation-fast";
constexpr std::size_t kShortIDLength = 8;

// idleRuns already counts the run that just ended: after productive work the wait is 900 s, after
// a first idle run 1800 s, and from the second on 3600 s.
std::chrono::seconds intervalAfter(bool productive, int idleRuns)
{
    if (productive)
        return ZuZDistillation::kBusyInterval;
    return idleRuns <= 1 ? ZuZDistillation::kIdleInterval : ZuZDistillation::kLongIdleInterval;
}

} // namespace

// Gives the working slot back on every way out of a run.
class ZuZDistillation::SlotRelease {
public:
    explicit SlotRelease(ZuZDistillation& owner)
        : m_owner(owner)
    {
    }
    ~SlotRelease() { m_owner.release(); }
    SlotRelease(const SlotRelease&) = delete;
    SlotRelease& operator=(const SlotRelease&) = delete;

private:
    ZuZDistillation& m_owner;
};

ZuZDistillation::ZuZDistillation(Services services)
    : m_store(std::move(services.store))
    , m_extractor(std::move(services.extraction))
    , m_scheduler(services.scheduler)
    , m_cursorFile(std::move(services.cursorPath))
    , m_log(std::move(services.log))
{
}

ZuZDistillation::~ZuZDistillation()
{
    // Scheduled calls and fast-path threads use a bare this, so they must end before the members
    // are destroyed.
    stop();
}

void ZuZDistillation::registerCronJob()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_cronJobRegistered || m_stopped)
            return;
        m_cronJobRegistered = true;
        // Scheduled under the lock, so a run that starts on another thread waits until its handle
        // is stored, and stop() cannot miss it.
        m_pendingRun = m_scheduler.schedule(kFirstRunDelay, [this] { runScheduled(); });
    }
    m_log.debug(kLogSubsystem, kRegisteredLine);
}

void ZuZDistillation::runScheduled()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        // Covers the stretch after the slot is given back, when this method still touches members;
        // stop() waits for this flag as well as for m_isRunning.
        m_inScheduledTask = true;
        // The handle of this very call; letting it go cancels nothing.
        m_pendingRun = ScheduledCall();
    }
    bool productive = runDistillation();
    std::lock_guard lock(m_mutex);
    m_inScheduledTask = false;
    if (!m_stopped) {
        // A false result covers failures and a busy slot as well as a lack of new turns, so these
        // lengthen the wait too.
        m_idleRuns = productive ? 0 : m_idleRuns + 1;
        m_pendingRun = m_scheduler.schedule(intervalAfter(productive, m_idleRuns), [this] { runScheduled(); });
    }
    // Under the lock: once stop() sees the task ended, this object may go.
    m_idle.notify_all();
}

ZuZDistillation::Claim ZuZDistillation::claim()
{
    std::lock_guard lock(m_mutex);
    if (m_stopped)
        return Claim::stopped;
    if (m_isRunning)
        return Claim::busy;
    m_isRunning = true;
    return Claim::granted;
}

void ZuZDistillation::release()
{
    std::lock_guard lock(m_mutex);
    m_isRunning = false;
    m_idle.notify_all();
}

bool ZuZDistillation::runDistillation()
{
    auto claimed = claim();
    if (claimed == Claim::busy)
        m_log.debug(kLogSubsystem, "Distillation already running, skipping");
    if (claimed != Claim::granted)
        return false;
    SlotRelease release(*this);
    loadCursorIfNeeded();
    if (!m_store) {
        m_log.warn(kLogSubsystem, "ConversationStore not initialized");
        return false;
    }
    DistillCursor cursor;
    {
        std::lock_guard lock(m_mutex);
        cursor = m_cursor;
    }
    auto kept = turnsPastCursor(cursor);
    if (!kept)
        return false;
    if (kept->empty()) {
        m_log.debug(kLogSubsystem, "Distill idle — no turns past cursor " + cursor.displayText());
        return false;
    }
    // Turns arrive grouped by conversation, so they are put in one order before the cut. Without
    // it the cursor could pass older turns that were left out of the batch. With 95 turns waiting,
    // successive runs take 40, 40 and 15.
    std::ranges::sort(*kept, distillOrder);
    auto batchSize = std::min(kept->size(), kMaxTurnsPerRun);
    std::vector<conversation::Turn> batch(kept->begin(), kept->begin() + static_cast<std::ptrdiff_t>(batchSize));
    // Without an extraction the turns stay past the cursor for the next run:
    // a model server that is down must not cost the user their history.
    auto fresh = withoutFastPathTurns(batch);
    // When the fast path already covered the whole batch, the extractor is not called, yet the
    // cursor still moves on.
    if (!fresh.empty() && !m_extractor.extractAndWrite(fresh, kPeriodicSource))
        return false;
    // Taken from batch rather than fresh, so turns left out as already distilled are passed too.
    DistillCursor moved { batch.back().createdAt, batch.back().id };
    {
        std::lock_guard lock(m_mutex);
        m_cursor = moved;
    }
    // The notes can go only now that the cursor is past these turns; dropped before a failed
    // extraction, they would be missing when the next run meets the same turns.
    forgetFastPathTurns(batch);
    if (!m_cursorFile.save(moved))
        m_log.warn(kLogSubsystem, "Could not save the distill cursor to " + m_cursorFile.path() + "; it holds until the program ends");
    if (auto pending = kept->size() - batchSize; pending > 0)
        m_log.debug(kLogSubsystem, fmt::format("Distill chunk done — cursor → {}, {} turns still pending", moved.displayText(), pending));
    return true;
}

void ZuZDistillation::loadCursorIfNeeded()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_cursorLoaded)
            return;
        // Set before reading, so the file is tried once. The caller holds the slot, so no other
        // run can see the flag set while m_cursor is not yet filled.
        m_cursorLoaded = true;
    }
    auto loaded = m_cursorFile.load();
    if (!loaded) {
        m_log.debug(kLogSubsystem, "No distill cursor yet: distilling every conversation from its first turn");
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_cursor = *loaded;
    }
    m_log.debug(kLogSubsystem, "Distill cursor loaded: " + loaded->displayText());
}

std::optional<std::vector<conversation::Turn>> ZuZDistillation::turnsPastCursor(const DistillCursor& cursor)
{
    auto conversations = m_store->conversations(kScannedConversations);
    if (!conversations) {
        m_log.error(kLogSubsystem, "Failed to load conversations: " + conversations.error().description());
        return std::nullopt;
    }
    std::vector<conversation::Turn> kept;
    for (const auto& conversation : *conversations) {
        auto turns = m_store->turnsAsSaid(conversation.id);
        if (!turns) {
            m_log.error(kLogSubsystem, "Failed to load conversations: " + turns.error().description());
            // One unreadable conversation ends the whole scan: with a partial list the cursor
            // could move past turns that were never read.
            return std::nullopt;
        }
        for (auto& turn : *turns) {
            if (cursor.precedes(turn))
                kept.push_back(std::move(turn));
        }
    }
    return kept;
}

// A skipped or failed call is not queued; turns still past the cursor are left for the timed run.
void ZuZDistillation::distillNow(const Uuid& conversationId)
{
    auto claimed = claim();
    if (claimed == Claim::busy)
        m_log.debug(kFastLogSubsystem, "Cron mid-run; skipping fast-path distill of " + conversationId.text());
    if (claimed != Claim::granted)
        return;
    SlotRelease release(*this);
    if (!m_store)
        return;
    auto turns = m_store->turnsAsSaid(conversationId);
    if (!turns) {
        m_log.error(kFastLogSubsystem, "Failed to load turns for " + conversationId.text() + ": " + turns.error().description());
        return;
    }
    if (turns->size() > kMaxTurnsPerRun)
        turns->erase(turns->begin(), turns->end() - static_cast<std::ptrdiff_t>(kMaxTurnsPerRun));
    if (turns->size() < kMinFastPathTurns)
        return;
    m_log.debug(kFastLogSubsystem,
        fmt::format("fast path distilling {} turns from conversation {}", turns->size(), conversationId.text().substr(0, kShortIDLength)));
    if (m_extractor.extractAndWrite(*turns, kFastPathSource))
        rememberFastPathTurns(conversationId, *turns);
}

void ZuZDistillation::distillConversationNow(const Uuid& conversationId)
{
    std::lock_guard lock(m_mutex);
    if (m_stopped)
        return;
    // Erasing an entry joins its thread. That cannot deadlock under the lock, because a thread
    // sets its flag last, after its final use of m_mutex.
    std::erase_if(m_fastPaths, [](FastPath& path) { return path.finished->load(); });
    auto finished = std::make_shared<std::atomic<bool>>(false);
    m_fastPaths.push_back({ std::jthread([this, conversationId, finished] {
        distillNow(conversationId);
        finished->store(true);
    }),
        finished });
}

// Must not be called from a scheduled run or a fast-path thread, which would then wait for itself.
void ZuZDistillation::stop()
{
    ScheduledCall pending;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        pending = std::move(m_pendingRun);
    }
    // Outside the lock: cancelling waits for a run in progress, which needs it.
    pending.cancel();
    std::vector<FastPath> fastPaths;
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_inScheduledTask && !m_isRunning; });
        fastPaths = std::move(m_fastPaths);
    }
    // Joins the threads with the lock free, as one that is just starting still needs it in
    // claim().
    fastPaths.clear();
}

std::vector<conversation::Turn> ZuZDistillation::withoutFastPathTurns(const std::vector<conversation::Turn>& batch) const
{
    std::lock_guard lock(m_mutex);
    std::vector<conversation::Turn> fresh;
    for (const auto& turn : batch) {
        auto remembered = m_fastPathTurns.find(turn.conversationId);
        if (remembered == m_fastPathTurns.end() || !remembered->second.contains(turn.id))
            fresh.push_back(turn);
    }
    return fresh;
}

void ZuZDistillation::rememberFastPathTurns(const Uuid& conversationId, const std::vector<conversation::Turn>& turns)
{
    std::lock_guard lock(m_mutex);
    auto [entry, added] = m_fastPathTurns.try_emplace(conversationId);
    if (added) {
        m_fastPathOrder.push_back(conversationId);
        // A 257th conversation pushes out the one noted first. The new entry is at the back, and
        // erasing from a std::map leaves other iterators valid, so entry can still be used below.
        if (m_fastPathOrder.size() > kRememberedConversations) {
            m_fastPathTurns.erase(m_fastPathOrder.front());
            m_fastPathOrder.pop_front();
        }
    }
    for (const auto& turn : turns)
        entry->second.insert(turn.id);
}

void ZuZDistillation::forgetFastPathTurns(const std::vector<conversation::Turn>& batch)
{
    // Turns behind the cursor never come back to the timed job.
    std::lock_guard lock(m_mutex);
    for (const auto& turn : batch) {
        auto remembered = m_fastPathTurns.find(turn.conversationId);
        if (remembered == m_fastPathTurns.end())
            continue;
        remembered->second.erase(turn.id);
        if (remembered->second.empty()) {
            m_fastPathTurns.erase(remembered);
            // Both containers must list the same conversations, or a later eviction would pick a
            // stale id.
            std::erase(m_fastPathOrder, turn.conversationId);
        }
    }
}

} // namespace kiv::memory
