#pragma once

#include "KivBase/Subscription.h"
#include "KivVirUrodo/ChangeObservers.h"
#include "KivVirUrodo/Reviews.h"
#include "KivVirUrodo/StoreFile.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kiv::virurodo {

struct TrustedReporterBadge {
    std::string pubkey {};
    int reviewCount { 0 };
    double helpfulnessScore { 1.0 };
    std::chrono::system_clock::time_point earnedAt {};

    friend bool operator==(const TrustedReporterBadge&, const TrustedReporterBadge&) = default;
};

// The reviewers whose reviews others found helpful enough to earn a badge,
// decided from the reviews store and kept in "trusted-reporters.json" in
// the store's folder. Main thread only.
class TrustedReporterStore {
public:
    static constexpr int kMinReviewCount = 10;
    static constexpr double kMinHelpfulness = 0.7;
    static constexpr std::string_view kFileName = "trusted-reporters.json";

    TrustedReporterStore(std::string file, const ReviewsStore& reviews, MainQueue& mainQueue, WallClock clock = {});

    const std::map<std::string, TrustedReporterBadge>& badges() const { return m_badges; }
    // Grants, renews or takes back the reviewer's badge: at least ten
    // reviews and a helpful vote from someone else earn it; `earnedAt` is
    // kept for as long as it is held.
    std::optional<TrustedReporterBadge> refreshBadge(const std::string& pubkey);
    void refreshAllBadges();
    bool isTrustedReporter(const std::string& pubkey) const { return m_badges.contains(pubkey); }
    // Badge holders' reviews first, each group in its given order.
    std::vector<ModReview> sortTrustedFirst(std::vector<ModReview> reviews) const;

    Subscription observe(std::function<void()> changed) { return m_observers.observe(std::move(changed)); }

private:
    void load();
    void persist();

    StoreFile m_file;
    const ReviewsStore& m_reviews;
    WallClock m_clock;
    std::map<std::string, TrustedReporterBadge> m_badges;
    ChangeObservers m_observers;
};

} // namespace kiv::virurodo
