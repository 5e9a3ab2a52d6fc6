#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace kiv::brain {

// A value that a slow call produces (a request to the model server, a login
// shell), kept for readers that must not wait, such as a route answered on a
// network thread: `get` answers the last value made, `refresh` makes a new
// one and is called off the readers' threads.
template <typename T>
class LatestValue {
public:
    explicit LatestValue(std::function<T()> make)
        : m_make(std::move(make))
    {
    }

    T get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    void refresh()
    {
        T value = m_make();
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

private:
    const std::function<T()> m_make;
    mutable std::mutex m_mutex;
    T m_value {};
};

} // namespace kiv::brain
