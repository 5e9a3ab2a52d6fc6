#pragma once

#include <QImage>
#include <QString>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace kiv::webdesigner::views {

// The web designer's pictures of creations, decoded once per file state:
// an entry is keyed by the path text exactly as asked for and the size it
// was decoded at, and stamped with the file's modification time, so a file
// rewritten with a newer time decodes again and one with the same time
// keeps its picture. Pictures are decoded at most `maxSide` points on
// their longer side and the least recently used go once the cache holds
// more than its byte budget. Any thread; decoding runs outside the lock.
class KivThumbnailCache {
public:
    static constexpr int kTileSide = 128;
    static constexpr int kPreviewSide = 512;
    static constexpr std::size_t kDefaultBudgetBytes = 64 * 1024 * 1024;

    explicit KivThumbnailCache(std::size_t budgetBytes = kDefaultBudgetBytes);

    // Nothing for a missing file or one that is not a picture; such a
    // lookup stores nothing, so a later one tries again.
    std::optional<QImage> image(const QString& path, int maxSide = kTileSide);

    std::size_t entryCount() const;
    std::size_t heldBytes() const;

private:
    using Key = std::pair<QString, int>;
    struct Entry {
        QImage image;
        std::filesystem::file_time_type stamp;
        std::list<Key>::iterator recency;
    };

    static std::filesystem::file_time_type stampOf(const QString& path);
    static std::optional<QImage> decode(const QString& path, int maxSide);
    void store(const Key& key, QImage image, std::filesystem::file_time_type stamp);
    void evictOverBudget();

    const std::size_t m_budget;
    mutable std::mutex m_mutex;
    std::map<Key, Entry> m_entries;
    // Most recently used first.
    std::list<Key> m_recency;
    std::size_t m_bytes { 0 };
};

} // namespace kiv::webdesigner::views
