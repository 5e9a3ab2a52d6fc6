#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kiv::shell::test {

// What a callback on another thread handed over, for a test to wait on.
template <typename Item>
class Collected {
public:
    void add(Item item)
    {
        {
            std::lock_guard lock(m_mutex);
            m_items.push_back(std::move(item));
        }
        m_changed.notify_all();
    }

    // Waits until `ready` holds for what has come, or the bound passes.
    bool waitUntil(const std::function<bool(const std::vector<Item>&)>& ready, std::chrono::seconds bound = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, bound, [&] { return ready(m_items); });
    }

    std::vector<Item> items() const
    {
        std::lock_guard lock(m_mutex);
        return m_items;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Item> m_items;
};

// The bytes written to a terminal, as one text.
class CollectedText {
public:
    void add(std::string_view bytes)
    {
        {
            std::lock_guard lock(m_mutex);
            m_text.append(bytes);
        }
        m_changed.notify_all();
    }

    bool waitFor(std::string_view part, std::chrono::seconds bound = std::chrono::seconds(20))
    {
        return waitUntil([part](const std::string& text) { return text.find(part) != std::string::npos; }, bound);
    }

    bool waitUntil(const std::function<bool(const std::string&)>& ready, std::chrono::seconds bound = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, bound, [&] { return ready(m_text); });
    }

    std::string text() const
    {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_text;
};

} // namespace kiv::shell::test
