/*
 * Gives library pictures and creations-list items one shared face, so the gallery can key, date
 * and filter them alike. Each method asks the variant which kind it holds; since there are only
 * two, a null record() means item() is set and may be dereferenced. Picture dates are stored as
 * text and go through a process-wide cache, while items already carry a time point.
 */
#include "KivDesktop/Creations/GalleryEntry.h"

#include "KivBase/Time.h"

#include <map>
#include <mutex>
#include <utility>

namespace kiv::desktop {

namespace {

// The filters that keep one exact art kind; "audio" and "video" keep a family.
constexpr std::pair<std::string_view, std::string_view> kExactKinds[] = {
    { "halftone", "model/kiv-halftone" },
    { "sculpture", "model/kiv-sculpture" },
    { "avatar", "model/kiv-avatar" },
    { "trace", "model/kiv-trace" },
    { "spawner", "model/kiv-spawner" },
    { "intersector", "model/kiv-intersector" },
};

// Dates read before; dropped all at once when full.
constexpr std::size_t kCachedDates = 10'000;

} // namespace

std::string GalleryEntry::id() const
{
    // The prefix keeps the two id spaces apart: a picture and an item that both have id "7" become
    // "img:7" and "bnr:7".
    if (const auto* found = record())
        return "img:" + found->uuid;
    return "bnr:" + item()->id;
}

std::chrono::system_clock::time_point GalleryEntry::createdAt() const
{
    if (const auto* found = record())
        return parseISO(found->createdAt);
    return item()->createdAt;
}

bool GalleryEntry::passes(std::string_view filter) const
{
    if (filter == "image")
        return isImage();
    // Null for a picture, so the audio, video and exact-kind filters all turn pictures away.
    const auto* creation = item();
    if (filter == "audio")
        return creation && creation->mediaType.starts_with("audio/");
    if (filter == "video")
        return creation && creation->mediaType.starts_with("video/");
    for (const auto& [name, mediaType] : kExactKinds) {
        if (filter == name)
            return creation && creation->mediaType == mediaType;
    }
    // "all" ends up here, and so does a filter name that matches nothing above: an unknown filter
    // hides no entry.
    return true;
}

std::chrono::system_clock::time_point GalleryEntry::parseISO(const std::string& text)
{
    static std::mutex mutex;
    static std::map<std::string, std::chrono::system_clock::time_point, std::less<>> cache;
    // The cache is shared by all callers, so the lock covers the lookup, the parse and the
    // insertion.
    std::lock_guard lock(mutex);
    if (auto found = cache.find(text); found != cache.end())
        return found->second;
    auto parsed = time::parseIso8601(text);
    // A failed parse is cached as the earliest time too, so an unreadable text is not parsed again
    // on each sort.
    auto moment = parsed ? *parsed : std::chrono::system_clock::time_point::min();
    if (cache.size() >= kCachedDates)
        cache.clear();
    cache.emplace(text, moment);
    return moment;
}

} // namespace kiv::desktop
