/*
 * Computes badges from the reviews store and keeps them in m_badges, which is loaded at
 * construction and saved when refreshBadge() grants or removes one. refreshAllBadges() repeats
 * that for each reviewer who has a review. Lookups and sorting read only m_badges, so they reflect
 * the last refresh, not reviews or votes added since.
 */
#include "KivVirUrodo/TrustedReporters.h"

#include "KivBase/Json.h"
#include "KivBase/Time.h"

#include <algorithm>
#include <set>

namespace kiv::virurodo {

// m_file is declared before m_clock, so it gets its copy of the clock before the parameter is
// moved from. Swapping those two members would hand m_file a moved-from clock.
TrustedReporterStore::TrustedReporterStore(std::string file, const ReviewsStore& reviews, MainQueue& mainQueue, WallClock clock)
    : m_file(std::move(file), "TrustedReporterStore", clock)
    , m_reviews(reviews)
    , m_clock(std::move(clock))
    , m_observers(mainQueue)
{
    load();
}

void TrustedReporterStore::load()
{
    auto bytes = m_file.read();
    if (!bytes)
        return;
    // All or nothing: badges gather in `result`, and one bad entry fails the lambda, so m_badges
    // stays empty and the whole file is marked undecodable.
    auto decoded = [&]() -> Expected<std::map<std::string, TrustedReporterBadge>> {
        auto parsed = KIV_TRY(json::parse(*bytes));
        if (!parsed.is_object())
            return fail("not a JSON object");
        (void)KIV_TRY(json::number(parsed, "version"));
        const auto* badges = KIV_TRY(json::object(parsed, "badges"));
        std::map<std::string, TrustedReporterBadge> result;
        for (const auto& [key, entry] : badges->items()) {
            if (!entry.is_object())
                return fail("a badge is not an object");
            TrustedReporterBadge badge;
            badge.pubkey = KIV_TRY(json::string(entry, "pubkey"));
            badge.reviewCount = static_cast<int>(KIV_TRY(json::integer(entry, "reviewCount")));
            badge.helpfulnessScore = KIV_TRY(json::number(entry, "helpfulnessScore"));
            auto earned = parseStoreDate(KIV_TRY(json::string(entry, "earnedAt")));
            if (!earned)
                return fail("a badge's earnedAt is not a date in whole seconds");
            badge.earnedAt = *earned;
            result.emplace(key, std::move(badge));
        }
        return result;
    }();
    if (!decoded) {
        m_file.markUndecodable(decoded.error().message);
        return;
    }
    m_badges = std::move(*decoded);
}

void TrustedReporterStore::persist()
{
    json::Value badges = json::Value::object();
    for (const auto& [key, badge] : m_badges) {
        badges[key] = { { "pubkey", badge.pubkey }, { "reviewCount", badge.reviewCount }, { "helpfulnessScore", badge.helpfulnessScore },
            { "earnedAt", time::iso8601(badge.earnedAt) } };
    }
    json::Value document = { { "version", 1 }, { "badges", std::move(badges) } };
    (void)m_file.write(json::dump(document, json::Layout::pretty));
    m_observers.notify();
}

std::optional<TrustedReporterBadge> TrustedReporterStore::refreshBadge(const std::string& pubkey)
{
    auto written = m_reviews.reviewsBy(pubkey);
    // Distinct voters other than the reviewer: one vote of one's own, or one
    // voter voting many times, earns nothing.
    std::set<std::string> voters;
    for (const auto& review : written) {
        for (const auto& voter : review.helpful) {
            if (canonicalText(voter) != canonicalText(pubkey))
                voters.insert(canonicalText(voter));
        }
    }
    // Nine reviews earn nothing however many voters there are; ten with a single outside voter are
    // enough, and further voters change nothing.
    if (static_cast<int>(written.size()) < kMinReviewCount || voters.empty()) {
        // Saves only if a badge was held, so a reviewer without one causes no write.
        if (m_badges.erase(pubkey) > 0)
            persist();
        return std::nullopt;
    }
    // Floored because parseStoreDate accepts whole seconds only: a grant at 12:00:05.7 is held as
    // 12:00:05. The date of a badge already held takes its place below.
    std::chrono::system_clock::time_point earnedAt = std::chrono::floor<std::chrono::seconds>(nowFrom(m_clock));
    if (auto held = m_badges.find(pubkey); held != m_badges.end())
        earnedAt = held->second.earnedAt;
    TrustedReporterBadge badge { .pubkey = pubkey, .reviewCount = static_cast<int>(written.size()), .helpfulnessScore = 1.0, .earnedAt = earnedAt };
    m_badges[pubkey] = badge;
    persist();
    return badge;
}

void TrustedReporterStore::refreshAllBadges()
{
    // A set, so someone who reviewed several mods is refreshed once, which matters as each grant
    // rewrites the file.
    std::set<std::string> reviewers;
    for (const auto& [modId, list] : m_reviews.reviewsByMod()) {
        for (const auto& review : list)
            reviewers.insert(review.didovozPubkey);
    }
    for (const auto& reviewer : reviewers)
        refreshBadge(reviewer);
}

std::vector<ModReview> TrustedReporterStore::sortTrustedFirst(std::vector<ModReview> reviews) const
{
    // If B and D hold badges, reviews by a, B, c, D become B, D, a, c; an unstable partition could
    // shuffle either group.
    std::ranges::stable_partition(reviews, [this](const ModReview& review) { return isTrustedReporter(review.didovozPubkey); });
    return reviews;
}

} // namespace kiv::virurodo
