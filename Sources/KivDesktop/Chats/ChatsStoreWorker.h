#pragma once

#include "KivBase/Error.h"
#include "KivBase/MainQueue.h"
#include "KivBase/SerialWork.h"

#include <functional>
#include <memory>
#include <utility>

namespace kiv::conversation {
class ConversationStore;
}

namespace kiv::desktop {

// The one conversation store the Chats views share, reached on a thread of
// its own: a view's main thread never waits on the database. Jobs run one at
// a time in the order they were given, and each result comes back through the
// main queue. A job's result is handed to a view only while the view lives;
// the views guard that themselves, since they come and go under one worker.
// Every job given runs, those given just before a quit included: a rename or
// a pin left out would be lost.
class ChatsStoreWorker {
public:
    // The store, looked up on the main thread when a job is given (the
    // running brain's, which changes with each start); an error says why
    // there is none.
    using StoreSource = std::function<Expected<std::shared_ptr<conversation::ConversationStore>>()>;

    ChatsStoreWorker(MainQueue& mainQueue, StoreSource source);
    // Waits for every job given; results not yet delivered are dropped.
    ~ChatsStoreWorker();
    ChatsStoreWorker(const ChatsStoreWorker&) = delete;
    ChatsStoreWorker& operator=(const ChatsStoreWorker&) = delete;

    // Runs `job` with the store on the worker, then `done` with its result on
    // the main thread; without a store, `done` gets the source's error, also
    // through the main queue. Call on the main thread.
    template <typename Result>
    void run(std::function<Expected<Result>(conversation::ConversationStore&)> job, std::function<void(Expected<Result>)> done)
    {
        auto store = m_source ? m_source() : std::unexpected(Error { "no conversation store is set up" });
        if (!store || !*store) {
            auto failure = store ? Error { "the conversation store is not open" } : store.error();
            m_mainQueue.post([alive = m_alive, failure = std::move(failure), done = std::move(done)] {
                if (*alive)
                    done(std::unexpected(failure));
            });
            return;
        }
        m_work.run([store = *store, job = std::move(job)] { return job(*store); },
            [alive = m_alive, done = std::move(done)](Expected<Result> result) {
                if (*alive)
                    done(std::move(result));
            });
    }

private:
    MainQueue& m_mainQueue;
    StoreSource m_source;
    // Read and cleared on the main thread only, where results are delivered.
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
    // Last, so its thread has ended before the rest goes.
    base::SerialWork m_work { m_mainQueue };
};

} // namespace kiv::desktop
