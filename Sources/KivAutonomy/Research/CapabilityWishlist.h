#pragma once

#include "KivBase/Scheduler.h"
#include "KivBase/Time.h"
#include "KivBase/Uuid.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::autonomy::research {

// What kind of shortfall a want is.
enum class WishCategory {
    toolFailure,
    accessDenied,
    missingCapability,
    blocked,
};

// "toolFailure", "accessDenied", "missingCapability", "blocked".
std::string_view wishCategoryText(WishCategory category);
std::optional<WishCategory> wishCategoryFromText(std::string_view text);

// One want: every occurrence of the same request counts on it.
struct WishlistEntry {
    Uuid id = Uuid::random();
    time::TimePoint firstSeen {};
    time::TimePoint lastSeen {};
    std::int64_t count { 1 };
    WishCategory category { WishCategory::toolFailure };
    std::optional<std::string> toolName;
    std::optional<std::string> errorMessage;
    std::string userMessage;
    std::string agentID;

    friend bool operator==(const WishlistEntry&, const WishlistEntry&) = default;
};

struct WishlistStats {
    std::size_t total { 0 };
    // Entries (not occurrences) per category text; empty categories absent.
    std::map<std::string, std::size_t> perCategory;
    std::vector<WishlistEntry> topRequested;
};

// The limits of a wishlist; the constructor raises each to its minimum.
struct WishlistConfiguration {
    static constexpr int kMinEntries = 1;
    static constexpr int kMinMessageChars = 20;
    static constexpr int kMinErrorChars = 20;
    static constexpr int kMinDedupPrefixChars = 10;

    explicit WishlistConfiguration(std::optional<std::string> storageFile = std::nullopt, int maxEntries = 500, int messageMaxChars = 200,
        int errorMaxChars = 300, int dedupPrefixChars = 40, double saveDebounceSeconds = 2.0);

    // None keeps the wishlist in memory only.
    std::optional<std::string> storageFile;
    int maxEntries;
    // Counted in user-perceived characters.
    int messageMaxChars;
    int errorMaxChars;
    int dedupPrefixChars;
    // 0 writes at once; not a number counts as 0.
    double saveDebounceSeconds;
};

// What the assistant failed to do for the user, one entry per want with its
// count, so the most-requested gaps rise to the top. Kept in a JSON file
// rewritten whole, a burst of changes costing one write after the debounce.
// A full list makes room by evicting its least-counted entry (the oldest
// seen among equals), and nothing pending is lost: the destructor writes
// what the debounce still held. One mutex serialises every operation; the
// debounced write waits its turn like any caller.
class CapabilityWishlist {
public:
    using Now = std::function<time::TimePoint()>;

    // Loads the file. One that does not decode is set aside as
    // "<name>.corrupt-<UTC stamp>" with an error line, and the list starts
    // empty. The debounce runs on `scheduler`, a thread of its own when none.
    explicit CapabilityWishlist(
        WishlistConfiguration configuration, std::shared_ptr<Scheduler> scheduler = nullptr, Now now = time::Clock::now);
    ~CapabilityWishlist();
    CapabilityWishlist(const CapabilityWishlist&) = delete;
    CapabilityWishlist& operator=(const CapabilityWishlist&) = delete;

    const WishlistConfiguration& configuration() const { return m_configuration; }

    WishlistEntry record(std::string_view userMessage, const std::optional<std::string>& toolName,
        const std::optional<std::string>& errorMessage, WishCategory category, const std::string& agentID);

    // Most-counted first; a limit below 1 gives nothing.
    std::vector<WishlistEntry> list(int limit) const;
    std::map<std::string, std::vector<WishlistEntry>> topByCategory() const;
    WishlistStats stats(int topN) const;
    std::size_t count() const;
    void remove(const Uuid& id);
    void clearAll();

    // Writes now when something is unwritten; the failure's text, else nothing.
    std::optional<std::string> flush();

private:
    void load();
    void changedLocked(std::unique_lock<std::mutex>& lock);
    std::optional<std::string> writeLocked();
    void bumpLocked(WishlistEntry& entry);
    void makeRoomLocked();

    const WishlistConfiguration m_configuration;
    std::shared_ptr<Scheduler> m_scheduler;
    const Now m_now;
    mutable std::mutex m_mutex;
    std::vector<WishlistEntry> m_entries;
    bool m_isDirty { false };
    ScheduledCall m_saveTask;
};

} // namespace kiv::autonomy::research
