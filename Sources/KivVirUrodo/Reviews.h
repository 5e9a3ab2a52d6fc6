#pragma once

#include "KivBase/Subscription.h"
#include "KivVirUrodo/ChangeObservers.h"
#include "KivVirUrodo/StoreFile.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kiv::virurodo {

// One reviewer's rating of one module, with the keys of those who found it helpful.
struct ModReview {
    // Upper-case canonical UUID text.
    std::string id {};
    std::string modId {};
    std::string didovozPubkey {};
    int rating { 1 };
    std::optional<std::string> comment {};
    std::chrono::system_clock::time_point createdAt {};
    std::chrono::system_clock::time_point updatedAt {};
    std::vector<std::string> helpful {};

    friend bool operator==(const ModReview&, const ModReview&) = default;
};

struct ModReviewAggregate {
    std::string modId {};
    int count { 0 };
    double average { 0.0 };
    std::map<int, int> distribution {};

    friend bool operator==(const ModReviewAggregate&, const ModReviewAggregate&) = default;
};

// The ratings and comments given to store modules, one review per module
// and reviewer, and the helpful votes on them; kept in "reviews.json" in the
// store's folder. Ids and keys compare as canonically equivalent text.
// Main thread only.
class ReviewsStore {
public:
    static constexpr std::size_t kMaxCommentCharacters = 500;
    static constexpr std::string_view kFileName = "reviews.json";

    enum class WriteStatus { ok, invalidRating, storageFailed };
    struct WriteResult {
        WriteStatus status;
        // The review as stored (also when only the file write failed).
        std::optional<ModReview> review;
    };

    ReviewsStore(std::string file, MainQueue& mainQueue, WallClock clock = {});

    const std::map<std::string, std::vector<ModReview>>& reviewsByMod() const { return m_reviews; }
    // Newest first; equal dates keep their order.
    std::vector<ModReview> reviews(const std::string& modId) const;
    ModReviewAggregate aggregate(const std::string& modId) const;
    std::vector<ModReview> reviewsBy(const std::string& didovozPubkey) const;

    // Creates the reviewer's review of the module, or rewrites its rating and
    // comment (keeping its id, creation date and votes). The comment is cut
    // to 500 characters; an absent one removes the stored comment.
    WriteResult upsert(const std::string& modId, const std::string& didovozPubkey, int rating, std::optional<std::string> comment);
    // Adds the voter's helpful vote, or takes it back. False for an empty
    // key, an unknown review and the review's own author.
    bool toggleHelpful(const std::string& reviewId, const std::string& voterPubkey);

    Subscription observe(std::function<void()> changed) { return m_observers.observe(std::move(changed)); }

private:
    void load();
    bool persist();
    ModReview* find(const std::string& reviewId);

    StoreFile m_file;
    WallClock m_clock;
    std::map<std::string, std::vector<ModReview>> m_reviews;
    ChangeObservers m_observers;
};

// `text` in Unicode normal form C, so canonically equivalent texts compare equal.
std::string canonicalText(std::string_view text);

} // namespace kiv::virurodo
