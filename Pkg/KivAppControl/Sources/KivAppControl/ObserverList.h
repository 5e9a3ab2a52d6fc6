#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace kiv::appcontrol {

// Keeps one observer registered for as long as it lives. May outlive the
// list it came from.
class ObserverHandle {
public:
    ObserverHandle() = default;
    explicit ObserverHandle(std::function<void()> remove)
        : m_remove(std::move(remove))
    {
    }
    ObserverHandle(ObserverHandle&& other) noexcept
        : m_remove(std::exchange(other.m_remove, {}))
    {
    }
    ObserverHandle& operator=(ObserverHandle&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_remove = std::exchange(other.m_remove, {});
        }
        return *this;
    }
    ObserverHandle(const ObserverHandle&) = delete;
    ObserverHandle& operator=(const ObserverHandle&) = delete;
    ~ObserverHandle() { reset(); }

    void reset()
    {
        if (auto remove = std::exchange(m_remove, {}))
            remove();
    }

private:
    std::function<void()> m_remove;
};

// Observers of one kind of event, called synchronously in the order they
// were added. Confined to one thread; an observer may drop its own handle
// while being called.
template <typename Event>
class ObserverList {
public:
    using Callback = std::function<void(const Event&)>;

    ObserverHandle add(Callback callback)
    {
        auto id = m_state->nextId++;
        m_state->callbacks.emplace(id, std::make_shared<Callback>(std::move(callback)));
        std::weak_ptr<State> weak = m_state;
        return ObserverHandle([weak, id] {
            if (auto state = weak.lock())
                state->callbacks.erase(id);
        });
    }

    void send(const Event& event) const
    {
        auto snapshot = m_state->callbacks;
        for (const auto& [id, callback] : snapshot) {
            if (m_state->callbacks.contains(id))
                (*callback)(event);
        }
    }

private:
    struct State {
        unsigned long nextId { 0 };
        std::map<unsigned long, std::shared_ptr<Callback>> callbacks;
    };
    std::shared_ptr<State> m_state { std::make_shared<State>() };
};

} // namespace kiv::appcontrol
