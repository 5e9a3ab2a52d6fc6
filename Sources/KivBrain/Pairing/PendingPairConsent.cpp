/*
 * Carries a question from a waiting thread to the main thread and its answer back. requestOnMain
 * posts the work and blocks on a future, which the callback handed to ask fulfils. ask files the
 * prompt under one id in the pending list, the continuations and the timers; decide takes it out
 * of all three, whether the owner, the timer or dismissAll calls it. Observers get the list when a
 * prompt is added or removed.
 */
#include "KivBrain/Pairing/PendingPairConsent.h"

#include <algorithm>
#include <future>

namespace kiv::brain {

PendingPairConsent::PendingPairConsent(MainQueue& mainQueue, Scheduler& scheduler)
    : m_mainQueue(mainQueue)
    , m_scheduler(scheduler)
{
}

PendingPairConsent::~PendingPairConsent()
{
    // Expires the weak pointers held by queued posts and timer callbacks first, so that those
    // running later don't touch this object.
    m_alive.reset();
    m_timeouts.clear();
    // The map is emptied before the callbacks run, so a decide call made from one of them finds no
    // waiter to answer twice.
    auto waiting = std::exchange(m_continuations, {});
    for (auto& [id, resume] : waiting)
        resume(PendingPairDecision::timeout);
}

PendingPairDecision PendingPairConsent::request(std::string displayName, std::string appleIDLabel, std::string appleSubSuffix,
    std::string clientIP, std::chrono::milliseconds timeout)
{
    // Without a cap every call comes to a decision.
    return *requestOnMain(std::move(displayName), std::move(appleIDLabel), std::move(appleSubSuffix), std::move(clientIP), timeout, false);
}

std::optional<PendingPairDecision> PendingPairConsent::requestWithinCap(std::string displayName, std::string appleIDLabel,
    std::string appleSubSuffix, std::string clientIP, std::chrono::milliseconds timeout)
{
    return requestOnMain(std::move(displayName), std::move(appleIDLabel), std::move(appleSubSuffix), std::move(clientIP), timeout, true);
}

std::optional<PendingPairDecision> PendingPairConsent::requestOnMain(std::string displayName, std::string appleIDLabel,
    std::string appleSubSuffix, std::string clientIP, std::chrono::milliseconds timeout, bool capped)
{
    // The promise is shared because std::function needs a copyable callback, and a promise can
    // only be moved.
    auto decision = std::make_shared<std::promise<std::optional<PendingPairDecision>>>();
    auto answer = decision->get_future();
    std::weak_ptr<bool> alive = m_alive;
    m_mainQueue.post([this, alive, decision, displayName = std::move(displayName), appleIDLabel = std::move(appleIDLabel),
                         appleSubSuffix = std::move(appleSubSuffix), clientIP = std::move(clientIP), timeout, capped]() mutable {
        // The object went away while the post was queued; without an answer here the caller would
        // block in get() for good.
        if (!alive.lock()) {
            decision->set_value(PendingPairDecision::timeout);
            return;
        }
        // Check and insertion run in the same main-thread task, so callers cannot race past the
        // cap: with eight prompts open, a ninth gets nullopt.
        if (capped && m_pending.size() >= kMaxOpenPrompts) {
            decision->set_value(std::nullopt);
            return;
        }
        ask(std::move(displayName), std::move(appleIDLabel), std::move(appleSubSuffix), std::move(clientIP), timeout,
            [decision](PendingPairDecision value) { decision->set_value(value); });
    });
    // Blocks until the posted task or a later decision sets the value. On the main thread this
    // would wait for work that only the main thread can do.
    return answer.get();
}

void PendingPairConsent::dismissAll()
{
    // The ids are copied first because decide erases from m_pending, which would invalidate a loop
    // running over it.
    std::vector<Uuid> open;
    for (const auto& request : m_pending)
        open.push_back(request.id);
    for (const auto& id : open)
        decide(id, PendingPairDecision::timeout);
}

Uuid PendingPairConsent::ask(std::string displayName, std::string appleIDLabel, std::string appleSubSuffix, std::string clientIP,
    std::chrono::milliseconds timeout, std::function<void(PendingPairDecision)> onDecision)
{
    auto id = Uuid::random();
    m_pending.push_back({ id, std::move(displayName), std::move(appleIDLabel), std::move(appleSubSuffix), std::move(clientIP),
        std::chrono::system_clock::now() });
    m_continuations.emplace(id, std::move(onDecision));
    std::weak_ptr<bool> alive = m_alive;
    m_timeouts.emplace(id, m_scheduler.schedule(timeout, [this, alive, id] {
        if (alive.lock())
            decide(id, PendingPairDecision::timeout);
    }));
    // Comes after the continuation and the timer are stored, so an observer that decides the
    // prompt at once finds both.
    publish();
    return id;
}

void PendingPairConsent::decide(Uuid id, PendingPairDecision decision)
{
    auto removed = std::erase_if(m_pending, [&id](const PendingPairRequest& request) { return request.id == id; });
    if (auto timer = m_timeouts.find(id); timer != m_timeouts.end()) {
        // The timer may be the caller; its handle is dropped after it returns.
        auto handle = std::move(timer->second);
        m_timeouts.erase(timer);
        handle.cancel();
    }
    // A late or repeated decision removes nothing and so sends no list. Observers see the prompt
    // gone before its waiter resumes.
    if (removed > 0)
        publish();
    auto waiter = m_continuations.find(id);
    if (waiter == m_continuations.end())
        return;
    // Taken out of the map before the call: a second decide for this id, even from inside the
    // callback, returns above, and the promise is never set twice.
    auto resume = std::move(waiter->second);
    m_continuations.erase(waiter);
    resume(decision);
}

int PendingPairConsent::subscribe(Observer observer)
{
    int token = ++m_nextToken;
    // The observer gets the current list before it is registered; tokens count up from 1 and are
    // not reused.
    observer(m_pending);
    m_observers.emplace(token, std::move(observer));
    return token;
}

void PendingPairConsent::unsubscribe(int token)
{
    m_observers.erase(token);
}

void PendingPairConsent::publish()
{
    // Iterates over a copy, so an observer may subscribe or unsubscribe during its call. One
    // removed midway is still called in this round.
    auto observers = m_observers;
    for (auto& [token, observer] : observers)
        observer(m_pending);
}

} // namespace kiv::brain
