#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Subscription.h"

#include "KivBase/NlohmannJson.h"

#include <functional>
#include <memory>
#include <string>

namespace kiv::notify {

// One posted notification: its name, an optional sender value and a
// string-keyed dictionary of details (a JSON object, empty when none).
struct Notification {
    std::string name;
    nlohmann::json object;
    nlohmann::json userInfo = nlohmann::json::object();
};

using ObserverCallback = std::function<void(const Notification&)>;

// Runs a piece of work somewhere else (a thread pool, an event loop, the UI
// thread). An observer registered with a queue is called through it instead of
// on the poster's thread.
using ObserverQueue = std::function<void(std::function<void()>)>;

namespace detail {
struct CenterState;
}

// Keeps one observer registered for as long as it lives. Dropping it (or
// calling reset) unregisters the observer; once that returns, the callback is
// not running on any other thread and will never be called again.
using ObserverToken = Subscription;

// An in-process notification centre. Observers of a name are called in the
// order they were added, synchronously on the posting thread unless they
// named a queue. Every call is thread-safe, and a callback may add or remove
// observers or post again without deadlocking.
class NotificationCenter {
public:
    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide centre.
    static NotificationCenter& defaultCenter();

    [[nodiscard]] ObserverToken addObserver(std::string name, ObserverCallback callback, ObserverQueue queue = {});
    // Delivered on the main queue, which must outlive the token.
    [[nodiscard]] ObserverToken addObserver(std::string name, ObserverCallback callback, MainQueue& mainQueue);

    void post(const Notification& notification);
    void post(std::string name, nlohmann::json userInfo = nlohmann::json::object());

private:
    std::shared_ptr<detail::CenterState> m_state;
};

} // namespace kiv::notify
