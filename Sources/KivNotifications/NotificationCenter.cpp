#include "KivNotifications/NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kiv::notify::detail {

// One registered observer. Delivery and removal meet here: removal marks the
// entry removed and then waits until no other thread is inside its callback,
// so once removal returns the callback is never running and never runs again.
// A callback that removes its own observer does not wait for itself.
struct ObserverEntry {
    std::string name;
    ObserverCallback callback;
    ObserverQueue queue;

    std::mutex mutex;
    std::condition_variable idle;
    bool removed { false };
    std::vector<std::thread::id> callingThreads;

    void deliver(const Notification& notification)
    {
        {
            std::lock_guard lock(mutex);
            if (removed)
                return;
            callingThreads.push_back(std::this_thread::get_id());
        }
        // Leaves the calling list even if the callback throws, so a later
        // removal cannot wait forever.
        struct Leave {
            ObserverEntry& entry;
            ~Leave() { entry.leave(); }
        } leave { *this };
        callback(notification);
    }

    void leave()
    {
        std::lock_guard lock(mutex);
        auto it = std::find(callingThreads.begin(), callingThreads.end(), std::this_thread::get_id());
        if (it != callingThreads.end())
            callingThreads.erase(it);
        idle.notify_all();
    }

    void markRemovedAndWait()
    {
        std::unique_lock lock(mutex);
        removed = true;
        auto self = std::this_thread::get_id();
        idle.wait(lock, [&] {
            return std::all_of(callingThreads.begin(), callingThreads.end(), [&](auto id) { return id == self; });
        });
    }
};

struct CenterState {
    std::mutex mutex;
    std::vector<std::shared_ptr<ObserverEntry>> observers;

    void remove(const std::shared_ptr<ObserverEntry>& entry)
    {
        std::lock_guard lock(mutex);
        std::erase(observers, entry);
    }

    std::vector<std::shared_ptr<ObserverEntry>> observersOf(const std::string& name)
    {
        std::lock_guard lock(mutex);
        std::vector<std::shared_ptr<ObserverEntry>> matching;
        for (const auto& entry : observers) {
            if (entry->name == name)
                matching.push_back(entry);
        }
        return matching;
    }
};

} // namespace kiv::notify::detail

namespace kiv::notify {

NotificationCenter::NotificationCenter()
    : m_state(std::make_shared<detail::CenterState>())
{
}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

ObserverToken NotificationCenter::addObserver(std::string name, ObserverCallback callback, ObserverQueue queue)
{
    auto entry = std::make_shared<detail::ObserverEntry>();
    entry->name = std::move(name);
    entry->callback = std::move(callback);
    entry->queue = std::move(queue);
    {
        std::lock_guard lock(m_state->mutex);
        m_state->observers.push_back(entry);
    }
    return ObserverToken([center = std::weak_ptr(m_state), entry] {
        if (auto state = center.lock())
            state->remove(entry);
        entry->markRemovedAndWait();
    });
}

ObserverToken NotificationCenter::addObserver(std::string name, ObserverCallback callback, MainQueue& mainQueue)
{
    return addObserver(std::move(name), std::move(callback), [&mainQueue](std::function<void()> task) { mainQueue.post(std::move(task)); });
}

void NotificationCenter::post(const Notification& notification)
{
    // Called unlocked, on a copy of the list, so callbacks may add, remove
    // and post freely.
    for (const auto& entry : m_state->observersOf(notification.name)) {
        if (!entry->queue) {
            entry->deliver(notification);
            continue;
        }
        entry->queue([entry, notification] { entry->deliver(notification); });
    }
}

void NotificationCenter::post(std::string name, nlohmann::json userInfo)
{
    post(Notification { std::move(name), nullptr, std::move(userInfo) });
}

} // namespace kiv::notify
