#pragma once

#include <functional>
#include <utility>

namespace kiv {

// Keeps one registration (an observer, a listener, a subscriber) in place for
// as long as it lives. Dropping it, assigning over it or calling reset ends
// the registration by running, exactly once, the ending its owner handed in;
// the owner's ending decides what is guaranteed once that returns (for
// example that the callback is not running and never runs again).
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> end)
        : m_end(std::move(end))
    {
    }
    Subscription(Subscription&& other) noexcept
        : m_end(std::exchange(other.m_end, nullptr))
    {
    }
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_end = std::exchange(other.m_end, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset()
    {
        if (auto end = std::exchange(m_end, nullptr))
            end();
    }
    bool active() const { return static_cast<bool>(m_end); }

private:
    std::function<void()> m_end;
};

} // namespace kiv
