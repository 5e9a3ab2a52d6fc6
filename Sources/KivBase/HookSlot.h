#pragma once

#include <mutex>
#include <utility>

namespace kiv::base {

// One optional function or port through which a lower layer reaches the desktop.
// The desktop fills it once; callers on any thread take a copy and call it
// outside the lock, treating an empty slot as "not wired".
template <typename Function>
class HookSlot {
public:
    void set(Function function)
    {
        std::lock_guard lock(m_mutex);
        m_function = std::move(function);
    }
    Function get() const
    {
        std::lock_guard lock(m_mutex);
        return m_function;
    }
    bool isFilled() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<bool>(m_function);
    }

private:
    mutable std::mutex m_mutex;
    Function m_function;
};

} // namespace kiv::base
