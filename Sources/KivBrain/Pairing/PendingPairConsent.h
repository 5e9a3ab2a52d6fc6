#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivBase/Uuid.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::brain {

// One phone waiting for the owner to approve its pairing.
struct PendingPairRequest {
    Uuid id;
    std::string displayName;
    std::string appleIDLabel;
    // The last four characters of the Apple subject identifier.
    std::string appleSubSuffix;
    std::string clientIP;
    std::chrono::system_clock::time_point arrivedAt;
};

enum class PendingPairDecision { allow, deny, timeout };

// The owner-consent queue: the pairing route asks and waits, the desktop
// shows the oldest open prompt and answers, and a timer answers `timeout`
// when nobody does in time. Every waiter gets exactly one decision. All
// state lives on the main thread; `request` is called from other threads.
class PendingPairConsent {
public:
    using Observer = std::function<void(const std::vector<PendingPairRequest>&)>;

    static constexpr std::chrono::seconds kDefaultTimeout { 60 };
    // Phones waiting at once; more would let one caller fill the owner's screen.
    static constexpr std::size_t kMaxOpenPrompts = 8;

    PendingPairConsent(MainQueue& mainQueue, Scheduler& scheduler);
    // Answers every open prompt with `timeout`, so no caller waits forever.
    ~PendingPairConsent();
    PendingPairConsent(const PendingPairConsent&) = delete;
    PendingPairConsent& operator=(const PendingPairConsent&) = delete;

    // Off the main thread: queues a prompt and waits for its decision. The
    // main thread must be serving its queue.
    PendingPairDecision request(std::string displayName, std::string appleIDLabel, std::string appleSubSuffix, std::string clientIP,
        std::chrono::milliseconds timeout = kDefaultTimeout);

    // As `request`, but nothing (and no prompt) while `kMaxOpenPrompts` are open.
    std::optional<PendingPairDecision> requestWithinCap(std::string displayName, std::string appleIDLabel, std::string appleSubSuffix,
        std::string clientIP, std::chrono::milliseconds timeout = kDefaultTimeout);

    // Main thread: every open prompt ends with `timeout`.
    void dismissAll();

    // Main thread: queues a prompt; `onDecision` is called once, on the main
    // thread. Returns the prompt's id.
    Uuid ask(std::string displayName, std::string appleIDLabel, std::string appleSubSuffix, std::string clientIP,
        std::chrono::milliseconds timeout, std::function<void(PendingPairDecision)> onDecision);

    // Main thread. A prompt that is no longer open is left alone. The id is
    // taken by value: callers pass the one inside `pending()`.
    void decide(Uuid id, PendingPairDecision decision);

    // Main thread: the open prompts, oldest first.
    const std::vector<PendingPairRequest>& pending() const { return m_pending; }

    // Main thread: `observer` gets the current list now and every new list.
    int subscribe(Observer observer);
    void unsubscribe(int token);

private:
    // Posts the prompt to the main thread and waits there for its decision;
    // capped, nothing while `kMaxOpenPrompts` are open.
    std::optional<PendingPairDecision> requestOnMain(std::string displayName, std::string appleIDLabel, std::string appleSubSuffix,
        std::string clientIP, std::chrono::milliseconds timeout, bool capped);
    void publish();

    MainQueue& m_mainQueue;
    Scheduler& m_scheduler;
    std::vector<PendingPairRequest> m_pending;
    std::map<Uuid, std::function<void(PendingPairDecision)>> m_continuations;
    std::map<Uuid, ScheduledCall> m_timeouts;
    std::map<int, Observer> m_observers;
    int m_nextToken { 0 };
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
};

} // namespace kiv::brain
