#include "KivAutonomy/Research/CapabilityWishlist.h"

#include "KivAutonomy/Research/UndecodableFile.h"
#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/KIVLog.h"
#include "KivBase/ThreadScheduler.h"
#include "KivText/Text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace kiv::autonomy::research {

namespace {

constexpr std::string_view kWishlistSubsystem = "Research";

constexpr std::array<std::pair<WishCategory, std::string_view>, 4> kCategoryTexts { {
    { WishCategory::toolFailure, "toolFailure" },
    { WishCategory::accessDenied, "accessDenied" },
    { WishCategory::missingCapability, "missingCapability" },
    { WishCategory::blocked, "blocked" },
} };

std::string prefixKey(std::string_view message, int characters)
{
    return text::lowercased(text::characterPrefix(message, static_cast<std::size_t>(characters)));
}

void sortMostCounted(std::vector<WishlistEntry>& entries)
{
    std::ranges::stable_sort(entries, [](const WishlistEntry& a, const WishlistEntry& b) { return a.count > b.count; });
}

json::Value encodedEntry(const WishlistEntry& entry)
{
    json::Value object { { "id", entry.id.text() }, { "firstSeen", time::iso8601(entry.firstSeen) }, { "lastSeen", time::iso8601(entry.lastSeen) },
        { "count", entry.count }, { "category", wishCategoryText(entry.category) }, { "userMessage", entry.userMessage },
        { "agentID", entry.agentID } };
    if (entry.toolName)
        object["toolName"] = *entry.toolName;
    if (entry.errorMessage)
        object["errorMessage"] = *entry.errorMessage;
    return object;
}

Expected<time::TimePoint> dateOf(const json::Value& object, std::string_view key)
{
    return time::parseIso8601(KIV_TRY(json::string(object, key)));
}

Expected<WishlistEntry> decodedEntry(const json::Value& object)
{
    if (!object.is_object())
        return fail("an entry is not an object");
    WishlistEntry entry;
    auto id = Uuid::parse(KIV_TRY(json::string(object, "id")));
    if (!id)
        return fail("an entry's id is not a UUID");
    entry.id = *id;
    entry.firstSeen = KIV_TRY(dateOf(object, "firstSeen"));
    entry.lastSeen = KIV_TRY(dateOf(object, "lastSeen"));
    entry.count = KIV_TRY(json::integer(object, "count"));
    auto category = wishCategoryFromText(KIV_TRY(json::string(object, "category")));
    if (!category)
        return fail("an entry's category is not one of toolFailure, accessDenied, missingCapability, blocked");
    entry.category = *category;
    entry.toolName = KIV_TRY(json::optionalString(object, "toolName"));
    entry.errorMessage = KIV_TRY(json::optionalString(object, "errorMessage"));
    entry.userMessage = KIV_TRY(json::string(object, "userMessage"));
    entry.agentID = KIV_TRY(json::string(object, "agentID"));
    return entry;
}

Expected<std::vector<WishlistEntry>> decodedEntries(std::string_view bytes)
{
    auto value = KIV_TRY(json::parse(bytes));
    if (!value.is_array())
        return fail("the file does not hold a JSON array");
    std::vector<WishlistEntry> entries;
    for (const auto& object : value)
        entries.push_back(KIV_TRY(decodedEntry(object)));
    return entries;
}

} // namespace

std::string_view wishCategoryText(WishCategory category)
{
    for (const auto& [value, name] : kCategoryTexts) {
        if (value == category)
            return name;
    }
    return "toolFailure";
}

std::optional<WishCategory> wishCategoryFromText(std::string_view text)
{
    for (const auto& [value, name] : kCategoryTexts) {
        if (name == text)
            return value;
    }
    return std::nullopt;
}

WishlistConfiguration::WishlistConfiguration(
    std::optional<std::string> file, int entries, int messageChars, int errorChars, int dedupChars, double debounceSeconds)
    : storageFile(std::move(file))
    , maxEntries(std::max(entries, kMinEntries))
    , messageMaxChars(std::max(messageChars, kMinMessageChars))
    , errorMaxChars(std::max(errorChars, kMinErrorChars))
    , dedupPrefixChars(std::max(dedupChars, kMinDedupPrefixChars))
    , saveDebounceSeconds(std::isnan(debounceSeconds) ? 0.0 : std::max(debounceSeconds, 0.0))
{
}

CapabilityWishlist::CapabilityWishlist(WishlistConfiguration configuration, std::shared_ptr<Scheduler> scheduler, Now now)
    : m_configuration(std::move(configuration))
    , m_scheduler(scheduler ? std::move(scheduler) : std::make_shared<ThreadScheduler>())
    , m_now(std::move(now))
{
    load();
}

CapabilityWishlist::~CapabilityWishlist()
{
    if (auto failed = flush())
        base::KIVLog::error(*failed, kWishlistSubsystem);
}

void CapabilityWishlist::load()
{
    if (!m_configuration.storageFile || !base::fileExists(*m_configuration.storageFile))
        return;
    const std::string& path = *m_configuration.storageFile;
    auto bytes = base::readFile(path);
    Expected<std::vector<WishlistEntry>> entries = bytes ? decodedEntries(*bytes) : std::unexpected(bytes.error());
    if (entries) {
        m_entries = std::move(*entries);
        return;
    }
    auto aside = setAsideUndecodable(path, m_now());
    base::KIVLog::error(path + " could not be read (" + entries.error().message + "); "
            + (aside ? "set aside as " + *aside : "setting it aside failed: " + aside.error().message),
        kWishlistSubsystem);
}

WishlistEntry CapabilityWishlist::record(std::string_view userMessage, const std::optional<std::string>& toolName,
    const std::optional<std::string>& errorMessage, WishCategory category, const std::string& agentID)
{
    std::unique_lock lock(m_mutex);
    const std::string message = text::characterPrefix(userMessage, static_cast<std::size_t>(m_configuration.messageMaxChars));
    if (toolName) {
        auto same = std::ranges::find_if(
            m_entries, [&](const WishlistEntry& entry) { return entry.toolName == toolName && entry.category == category; });
        if (same != m_entries.end()) {
            bumpLocked(*same);
            WishlistEntry result = *same;
            changedLocked(lock);
            return result;
        }
    }
    const std::string key = prefixKey(message, m_configuration.dedupPrefixChars);
    auto alike = std::ranges::find_if(m_entries, [&](const WishlistEntry& entry) {
        return entry.category == category && !entry.toolName && prefixKey(entry.userMessage, m_configuration.dedupPrefixChars) == key;
    });
    if (alike != m_entries.end()) {
        bumpLocked(*alike);
        WishlistEntry result = *alike;
        changedLocked(lock);
        return result;
    }
    makeRoomLocked();
    const auto now = m_now();
    WishlistEntry entry { .id = Uuid::random(),
        .firstSeen = now,
        .lastSeen = now,
        .count = 1,
        .category = category,
        .toolName = toolName,
        .errorMessage = errorMessage ? std::optional(text::characterPrefix(*errorMessage, static_cast<std::size_t>(m_configuration.errorMaxChars)))
                                     : std::nullopt,
        .userMessage = message,
        .agentID = agentID };
    m_entries.push_back(entry);
    changedLocked(lock);
    return entry;
}

void CapabilityWishlist::bumpLocked(WishlistEntry& entry)
{
    entry.count += 1;
    entry.lastSeen = m_now();
}

// A new want must find a place, or the list would stop learning once full.
void CapabilityWishlist::makeRoomLocked()
{
    while (m_entries.size() >= static_cast<std::size_t>(m_configuration.maxEntries)) {
        auto weakest = std::ranges::min_element(m_entries, [](const WishlistEntry& a, const WishlistEntry& b) {
            if (a.count != b.count)
                return a.count < b.count;
            return a.lastSeen < b.lastSeen;
        });
        m_entries.erase(weakest);
    }
}

std::vector<WishlistEntry> CapabilityWishlist::list(int limit) const
{
    if (limit < 1)
        return {};
    std::lock_guard lock(m_mutex);
    auto sorted = m_entries;
    sortMostCounted(sorted);
    if (sorted.size() > static_cast<std::size_t>(limit))
        sorted.resize(static_cast<std::size_t>(limit));
    return sorted;
}

std::map<std::string, std::vector<WishlistEntry>> CapabilityWishlist::topByCategory() const
{
    std::lock_guard lock(m_mutex);
    std::map<std::string, std::vector<WishlistEntry>> groups;
    for (const auto& entry : m_entries)
        groups[std::string(wishCategoryText(entry.category))].push_back(entry);
    for (auto& [category, entries] : groups)
        sortMostCounted(entries);
    return groups;
}

WishlistStats CapabilityWishlist::stats(int topN) const
{
    std::lock_guard lock(m_mutex);
    WishlistStats stats;
    stats.total = m_entries.size();
    for (const auto& entry : m_entries)
        ++stats.perCategory[std::string(wishCategoryText(entry.category))];
    if (topN < 1)
        return stats;
    stats.topRequested = m_entries;
    sortMostCounted(stats.topRequested);
    if (stats.topRequested.size() > static_cast<std::size_t>(topN))
        stats.topRequested.resize(static_cast<std::size_t>(topN));
    return stats;
}

std::size_t CapabilityWishlist::count() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

void CapabilityWishlist::remove(const Uuid& id)
{
    std::unique_lock lock(m_mutex);
    std::erase_if(m_entries, [&](const WishlistEntry& entry) { return entry.id == id; });
    changedLocked(lock);
}

void CapabilityWishlist::clearAll()
{
    std::unique_lock lock(m_mutex);
    m_entries.clear();
    changedLocked(lock);
}

// A pending write is always cancelled with the lock released: cancelling
// one that is running waits for it, and it waits for the lock.
void CapabilityWishlist::changedLocked(std::unique_lock<std::mutex>& lock)
{
    m_isDirty = true;
    if (!m_configuration.storageFile)
        return;
    ScheduledCall replaced;
    if (m_configuration.saveDebounceSeconds == 0.0) {
        replaced = std::exchange(m_saveTask, {});
        (void)writeLocked();
    } else {
        auto delay = Scheduler::Delay(std::llround(m_configuration.saveDebounceSeconds * 1000.0));
        replaced = std::exchange(m_saveTask, m_scheduler->schedule(delay, [this] { (void)flush(); }));
    }
    lock.unlock();
    replaced.cancel();
}

std::optional<std::string> CapabilityWishlist::flush()
{
    std::unique_lock lock(m_mutex);
    ScheduledCall pending = std::exchange(m_saveTask, {});
    auto result = writeLocked();
    lock.unlock();
    pending.cancel();
    return result;
}

std::optional<std::string> CapabilityWishlist::writeLocked()
{
    if (!m_isDirty)
        return std::nullopt;
    if (!m_configuration.storageFile) {
        m_isDirty = false;
        return std::nullopt;
    }
    auto array = json::Value::array();
    for (const auto& entry : m_entries)
        array.push_back(encodedEntry(entry));
    auto bytes = json::checkedDump(array, json::Layout::pretty);
    if (!bytes)
        return "Failed to save wishlist: " + bytes.error().message;
    if (auto written = base::writeFileAtomically(*m_configuration.storageFile, *bytes); !written)
        return "Failed to save wishlist: " + written.error().message;
    m_isDirty = false;
    return std::nullopt;
}

} // namespace kiv::autonomy::research
