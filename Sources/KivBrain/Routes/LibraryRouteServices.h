#pragma once

#include "KivBase/Json.h"
#include "KivBase/Time.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::memory {
class MemoryFileHealth;
class MemoryIndex;
class MentionsGraph;
class RoDIzuduzUverur;
class StreamStore;
class VectorStore;
class ZuVUraz;
} // namespace kiv::memory

namespace kiv::brain {

class BrainLog;

// What the portrait of the user is asked with.
struct IntrospectionSettings {
    int64_t maxFacts { 40 };
    int64_t maxPatterns { 10 };
    int64_t maxOpenLoops { 8 };
    std::string model { "llama3.2:3b" };
    std::string ollamaBaseURL;
    double cacheTTLSeconds { 300 };
};

// What the reflection pass turns recent memories into facts with.
struct ReflectionSettings {
    int64_t hours { 168 };
    int64_t maxObservations { 30 };
    std::string model { "gemma4:26b" };
    std::string ollamaBaseURL;
    std::string sourceActor { "reflect" };
};

// The services the reflect route runs, in this order: the fact sweep (its
// one-line summary), the consolidation (the result object under its field
// names), and the record of the last dream reflection.
struct ReflectionServices {
    std::function<std::string()> tideSweep;
    std::function<json::Value(const ReflectionSettings&)> consolidate;
    std::function<std::optional<time::TimePoint>()> lastDreamDate;
    std::function<int64_t()> lastDreamFactsReviewed;
};

struct DreamInsight {
    std::string text;
    double importance { 0 };
    std::string source;
};

// One dream pass: the insights in the order connections, goals, staged
// insights, critiques.
struct DreamReport {
    std::vector<DreamInsight> insights;
    double durationSeconds { 0 };
    // Why the pass's model gave no answer; none when it answered.
    std::optional<std::string> failure {};
};

// Dream proposals live here between the dream answer and their acceptance,
// so that acceptance stores only text the dream pass wrote, and forget
// previews live here so that a confirmation removes only what was shown.
// Entries expire, and the oldest go first once the book is full.
template <typename Value>
class ExpiringBook {
public:
    using Clock = std::chrono::steady_clock;

    ExpiringBook(std::size_t capacity, std::chrono::seconds lifetime)
        : m_capacity(capacity)
        , m_lifetime(lifetime)
    {
    }

    void put(const std::string& key, Value value)
    {
        std::lock_guard lock(m_mutex);
        dropExpiredLocked();
        m_entries.erase(key);
        while (m_entries.size() >= m_capacity)
            m_entries.erase(oldestLocked());
        m_entries.emplace(key, Entry { std::move(value), Clock::now() + m_lifetime });
    }

    // Removes and answers the entry; nothing when unknown or expired.
    std::optional<Value> take(const std::string& key)
    {
        std::lock_guard lock(m_mutex);
        dropExpiredLocked();
        auto found = m_entries.find(key);
        if (found == m_entries.end())
            return std::nullopt;
        auto value = std::move(found->second.value);
        m_entries.erase(found);
        return value;
    }

private:
    struct Entry {
        Value value;
        Clock::time_point expiresAt;
    };

    void dropExpiredLocked()
    {
        auto now = Clock::now();
        std::erase_if(m_entries, [now](const auto& item) { return item.second.expiresAt <= now; });
    }

    typename std::map<std::string, Entry>::iterator oldestLocked()
    {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->second.expiresAt < oldest->second.expiresAt)
                oldest = it;
        }
        return oldest;
    }

    std::mutex m_mutex;
    std::size_t m_capacity;
    std::chrono::seconds m_lifetime;
    std::map<std::string, Entry> m_entries;
};

inline constexpr std::size_t kLibraryBookCapacity = 512;
inline constexpr std::chrono::seconds kLibraryBookLifetime { 3600 };

using DreamProposalBook = ExpiringBook<DreamInsight>;
using ForgetPreviewBook = ExpiringBook<std::vector<int64_t>>;

// Everything the /v1/zuz routes use. A missing store answers as an empty one
// where the route reads, and a missing slot answers 503 for the route that
// needs it.
struct LibraryRouteServices {
    memory::MemoryIndex* index { nullptr };
    // vectors.db under the index: whether an id exists, counts per category.
    memory::VectorStore* store { nullptr };
    memory::RoDIzuduzUverur* engine { nullptr };
    memory::MentionsGraph* mentions { nullptr };
    memory::StreamStore* stream { nullptr };
    memory::ZuVUraz* army { nullptr };
    BrainLog* log { nullptr };
    // Whether each memory file can serve; every route asks it first.
    const memory::MemoryFileHealth* files { nullptr };
    std::string version;
    std::string ollamaBaseURL { "http://127.0.0.1:11434" };

    // The statistics of the recent window, its fields under their own names.
    std::function<json::Value(int64_t windowDays)> statisticsSnapshot;
    std::function<std::string(const json::Value& snapshot)> renderStatisticsMarkdown;
    // The portrait: the result under its field names.
    std::function<json::Value(const IntrospectionSettings&, bool forceFresh)> introspect;
    ReflectionServices reflection;
    std::function<DreamReport()> dream;

    std::shared_ptr<DreamProposalBook> dreamProposals { std::make_shared<DreamProposalBook>(kLibraryBookCapacity, kLibraryBookLifetime) };
    std::shared_ptr<ForgetPreviewBook> forgetPreviews { std::make_shared<ForgetPreviewBook>(kLibraryBookCapacity, kLibraryBookLifetime) };
};

} // namespace kiv::brain
