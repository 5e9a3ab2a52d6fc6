#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Subscription.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kiv::virurodo {

// The observers of one store. Each change is announced by posting to the
// main queue, so an observer never runs inside the store's own call; an
// observer whose subscription has ended by then is not called.
class ChangeObservers {
public:
    explicit ChangeObservers(MainQueue& mainQueue)
        : m_mainQueue(mainQueue)
    {
    }

    Subscription observe(std::function<void()> changed)
    {
        auto id = m_state->next++;
        m_state->observers.emplace(id, std::move(changed));
        return Subscription([weak = std::weak_ptr<State>(m_state), id] {
            if (auto state = weak.lock())
                state->observers.erase(id);
        });
    }

    void notify()
    {
        m_mainQueue.post([weak = std::weak_ptr<State>(m_state)] {
            auto state = weak.lock();
            if (!state)
                return;
            std::vector<int> ids;
            for (const auto& entry : state->observers)
                ids.push_back(entry.first);
            for (int id : ids) {
                auto found = state->observers.find(id);
                if (found != state->observers.end()) {
                    auto observer = found->second;
                    observer();
                }
            }
        });
    }

private:
    struct State {
        int next { 0 };
        std::map<int, std::function<void()>> observers;
    };

    MainQueue& m_mainQueue;
    std::shared_ptr<State> m_state { std::make_shared<State>() };
};

} // namespace kiv::virurodo
