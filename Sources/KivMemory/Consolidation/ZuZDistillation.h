#pragma once

#include "KivBase/Scheduler.h"
#include "KivBase/Uuid.h"
#include "KivConversation/ConversationRecords.h"
#include "KivMemory/Army/ArmyLog.h"
#include "KivMemory/Consolidation/DistillCursor.h"
#include "KivMemory/Consolidation/DistillationExtractor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kiv::conversation {
class ConversationStore;
}

namespace kiv::memory {

// Turns what was said in chat into long-term memory: a timed job takes the
// oldest turns past its cursor, 40 at a time, to the extractor; a fast path
// distils the latest turns of a conversation the user leaves. At most one
// of them works at a time; one that finds the other working gives up.
class ZuZDistillation {
public:
    static constexpr std::string_view kLogSubsystem = "ZuZ·Distill";
    static constexpr std::string_view kFastLogSubsystem = "ZuZ·Distill·Fast";
    static constexpr std::size_t kMaxTurnsPerRun = 40;
    static constexpr std::int64_t kScannedConversations = 1000;
    static constexpr std::size_t kMinFastPathTurns = 2;
    static constexpr std::chrono::seconds kFirstRunDelay { 120 };
    static constexpr std::chrono::seconds kBusyInterval { 900 };
    static constexpr std::chrono::seconds kIdleInterval { 1800 };
    static constexpr std::chrono::seconds kLongIdleInterval { 3600 };
    // Conversations whose fast-path turns are remembered, so the timed job
    // does not distil them again.
    static constexpr std::size_t kRememberedConversations = 256;
    static constexpr std::string_view kRegisteredLine = "Distillation job registered — runs every 15 minutes";

    struct Services {
        // The brain's own store; none means every run warns and does nothing.
        std::shared_ptr<conversation::ConversationStore> store;
        DistillationExtractor::Services extraction;
        // Its clock also times the extraction.
        Scheduler& scheduler;
        // <data>/memory/distill-cursor.txt
        std::string cursorPath;
        ArmyLogSink log {};
    };

    explicit ZuZDistillation(Services services);
    ~ZuZDistillation();
    ZuZDistillation(const ZuZDistillation&) = delete;
    ZuZDistillation& operator=(const ZuZDistillation&) = delete;

    // Starts the timed job, once: its first run comes 120 s later. Later
    // calls do nothing.
    void registerCronJob();
    // One run of the timed job: true when it handed a batch over (or found
    // only turns the fast path had already distilled).
    bool runDistillation();
    // The fast path for one conversation, on the caller's thread.
    void distillNow(const Uuid& conversationId);
    // The fast path on a thread of its own; returns at once.
    void distillConversationNow(const Uuid& conversationId);
    // Ends the timed job and waits for work in progress; nothing starts after.
    void stop();

    const DistillationExtractor& extractor() const { return m_extractor; }

private:
    enum class Claim {
        granted,
        busy, // a run or a fast path holds the one working slot
        stopped,
    };
    class SlotRelease;
    struct FastPath {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    Claim claim();
    void release();
    void runScheduled();
    void loadCursorIfNeeded();
    std::optional<std::vector<conversation::Turn>> turnsPastCursor(const DistillCursor& cursor);
    std::vector<conversation::Turn> withoutFastPathTurns(const std::vector<conversation::Turn>& batch) const;
    void rememberFastPathTurns(const Uuid& conversationId, const std::vector<conversation::Turn>& turns);
    void forgetFastPathTurns(const std::vector<conversation::Turn>& batch);

    std::shared_ptr<conversation::ConversationStore> m_store;
    DistillationExtractor m_extractor;
    Scheduler& m_scheduler;
    DistillCursorFile m_cursorFile;
    ArmyLog m_log;

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    bool m_isRunning { false };
    bool m_inScheduledTask { false };
    bool m_cronJobRegistered { false };
    bool m_stopped { false };
    bool m_cursorLoaded { false };
    DistillCursor m_cursor {};
    int m_idleRuns { 0 };
    ScheduledCall m_pendingRun;
    std::map<Uuid, std::set<Uuid>> m_fastPathTurns;
    std::deque<Uuid> m_fastPathOrder;
    std::vector<FastPath> m_fastPaths;
};

} // namespace kiv::memory
