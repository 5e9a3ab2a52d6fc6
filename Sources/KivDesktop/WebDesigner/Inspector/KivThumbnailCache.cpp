/*
 * Serves scaled pictures from memory and decodes those that are missing or out of date. A lookup
 * stamps the file, searches the map under the lock, decodes without it and hands the result to
 * store(), which evicts past the budget. m_entries, m_recency and m_bytes must change together
 * under m_mutex: each entry points at its own list node, and m_bytes is the sum of the held image
 * sizes.
 */
#include "KivThumbnailCache.h"

#include <QImageReader>

namespace kiv::webdesigner::views {

KivThumbnailCache::KivThumbnailCache(std::size_t budgetBytes)
    : m_budget(budgetBytes)
{
}

std::filesystem::file_time_type KivThumbnailCache::stampOf(const QString& path)
{
    std::error_code error;
    auto stamp = std::filesystem::last_write_time(std::filesystem::path(path.toStdString()), error);
    // A file whose time cannot be read gets the earliest stamp instead of an exception.
    return error ? std::filesystem::file_time_type::min() : stamp;
}

std::optional<QImage> KivThumbnailCache::decode(const QString& path, int maxSide)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const auto size = reader.size();
    // Pictures are only ever scaled down: with maxSide 128, 4000x3000 becomes 128x96, while 100x80
    // stays as it is. A maxSide of zero or less decodes at full size.
    if (size.isValid() && maxSide > 0 && std::max(size.width(), size.height()) > maxSide)
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QImage> KivThumbnailCache::image(const QString& path, int maxSide)
{
    // Taken before decoding, so if the file is rewritten meanwhile the entry carries the older
    // time and the next lookup decodes again.
    const auto stamp = stampOf(path);
    const Key key { path, maxSide };
    {
        std::lock_guard lock(m_mutex);
        if (auto found = m_entries.find(key); found != m_entries.end() && found->second.stamp == stamp) {
            // Moving the node with splice keeps the iterator stored in the entry valid.
            m_recency.splice(m_recency.begin(), m_recency, found->second.recency);
            return found->second.image;
        }
    }
    auto decoded = decode(path, maxSide);
    if (!decoded)
        return std::nullopt;
    store(key, *decoded, stamp);
    return decoded;
}

void KivThumbnailCache::store(const Key& key, QImage image, std::filesystem::file_time_type stamp)
{
    std::lock_guard lock(m_mutex);
    // An entry can exist here because its stamp was out of date, or because two threads missed the
    // same key and both decoded it.
    if (auto old = m_entries.find(key); old != m_entries.end()) {
        m_bytes -= static_cast<std::size_t>(old->second.image.sizeInBytes());
        m_recency.erase(old->second.recency);
        m_entries.erase(old);
    }
    m_recency.push_front(key);
    m_bytes += static_cast<std::size_t>(image.sizeInBytes());
    m_entries.emplace(key, Entry { std::move(image), stamp, m_recency.begin() });
    evictOverBudget();
}

// The caller must hold m_mutex. With a budget of 100 and entries of 40, 50 and 30 bytes from
// newest to oldest, one removal brings 120 down to 90.
void KivThumbnailCache::evictOverBudget()
{
    // The newest entry stays even when it alone is over the budget.
    while (m_bytes > m_budget && m_recency.size() > 1) {
        auto oldest = m_entries.find(m_recency.back());
        m_bytes -= static_cast<std::size_t>(oldest->second.image.sizeInBytes());
        m_entries.erase(oldest);
        m_recency.pop_back();
    }
}

std::size_t KivThumbnailCache::entryCount() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

std::size_t KivThumbnailCache::heldBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

} // namespace kiv::webdesigner::views
