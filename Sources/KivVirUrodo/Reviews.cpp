/*
 * Holds the reviews in memory as lists keyed by module id and mirrors them to one JSON document.
 * The constructor loads the file once; after that, upsert and toggleHelpful edit the map in place
 * and call persist, which rewrites the whole document and notifies the observers. The queries
 * compute their answers from the map and return copies. Module ids and reviewer keys are matched
 * through sameText and not by the map's own ordering, so lookups by them walk the entries.
 */
#include "KivVirUrodo/Reviews.h"

#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivBase/Uuid.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::virurodo {

namespace {

// Equal bytes settle the common case without building two normalised strings. "é" as one code
// point and as "e" plus a combining accent differ in bytes but match here.
bool sameText(std::string_view a, std::string_view b)
{
    return a == b || canonicalText(a) == canonicalText(b);
}

Expected<ModReview> decodeReview(const json::Value& object)
{
    if (!object.is_object())
        return fail("a review is not an object");
    ModReview review;
    review.id = KIV_TRY(json::string(object, "id"));
    review.modId = KIV_TRY(json::string(object, "modId"));
    review.didovozPubkey = KIV_TRY(json::string(object, "didovozPubkey"));
    review.rating = static_cast<int>(KIV_TRY(json::integer(object, "rating")));
    review.comment = KIV_TRY(json::optionalString(object, "comment"));
    // Both dates are required and pass the same check. The error names the review, so the id has
    // to be decoded before this loop.
    for (auto [key, field] : { std::pair { "createdAt", &review.createdAt }, std::pair { "updatedAt", &review.updatedAt } }) {
        auto text = KIV_TRY(json::string(object, key));
        auto date = parseStoreDate(text);
        if (!date)
            return fail(fmt::format("review {}: \"{}\" is not a date in whole seconds", review.id, key));
        *field = *date;
    }
    review.helpful = KIV_TRY(json::strings(object, "helpful"));
    return review;
}

json::Value encodeReview(const ModReview& review)
{
    json::Value object = json::Value::object();
    object["id"] = review.id;
    object["modId"] = review.modId;
    object["didovozPubkey"] = review.didovozPubkey;
    object["rating"] = review.rating;
    // An absent comment leaves the member out, which decodeReview reads back as absent.
    if (review.comment)
        object["comment"] = *review.comment;
    object["createdAt"] = time::iso8601(review.createdAt);
    object["updatedAt"] = time::iso8601(review.updatedAt);
    object["helpful"] = review.helpful;
    return object;
}

} // namespace

std::string canonicalText(std::string_view text)
{
    std::string joined;
    for (const auto& character : text::normalizedCharacters(text))
        joined += character;
    return joined;
}

// The file gets a copy of the clock before the clock is moved into its member. This relies on
// m_file being declared before m_clock, since members are initialised in declaration order.
ReviewsStore::ReviewsStore(std::string file, MainQueue& mainQueue, WallClock clock)
    : m_file(std::move(file), "ReviewsStore", clock)
    , m_clock(std::move(clock))
    , m_observers(mainQueue)
{
    load();
}

// Decodes into a separate map and takes it over only when every review was good. One bad review
// therefore leaves the store empty, not half filled, and the file marked undecodable.
void ReviewsStore::load()
{
    auto bytes = m_file.read();
    if (!bytes)
        return;
    // The lambda gives the early returns a place to end, so that all failures reach the single
    // check below. The version must be a number, but its value is not compared.
    auto decoded = [&]() -> Expected<std::map<std::string, std::vector<ModReview>>> {
        auto parsed = KIV_TRY(json::parse(*bytes));
        if (!parsed.is_object())
            return fail("not a JSON object");
        (void)KIV_TRY(json::number(parsed, "version"));
        const auto* reviews = KIV_TRY(json::object(parsed, "reviews"));
        std::map<std::string, std::vector<ModReview>> result;
        for (const auto& [modId, list] : reviews->items()) {
            if (!list.is_array())
                return fail(fmt::format("the reviews of {} are not an array", modId));
            auto& target = result[modId];
            for (const auto& entry : list)
                target.push_back(KIV_TRY(decodeReview(entry)));
        }
        return result;
    }();
    if (!decoded) {
        m_file.markUndecodable(decoded.error().message);
        return;
    }
    m_reviews = std::move(*decoded);
}

// Observers are notified even when the write fails, because the map in memory has already changed
// by then. The return value reports the write alone.
bool ReviewsStore::persist()
{
    json::Value reviews = json::Value::object();
    for (const auto& [modId, list] : m_reviews) {
        json::Value array = json::Value::array();
        for (const auto& review : list)
            array.push_back(encodeReview(review));
        reviews[modId] = std::move(array);
    }
    json::Value document = json::Value::object();
    document["version"] = 1;
    document["reviews"] = std::move(reviews);
    bool written = m_file.write(json::dump(document, json::Layout::pretty)).has_value();
    m_observers.notify();
    return written;
}

std::vector<ModReview> ReviewsStore::reviews(const std::string& modId) const
{
    std::vector<ModReview> result;
    // No early exit: two keys with different bytes can be canonically equal, and the reviews under
    // both belong to the module.
    for (const auto& [id, list] : m_reviews) {
        if (sameText(id, modId))
            result.insert(result.end(), list.begin(), list.end());
    }
    std::ranges::stable_sort(result, [](const ModReview& a, const ModReview& b) { return a.createdAt > b.createdAt; });
    return result;
}

// The distribution has entries only for ratings that occur. Ratings 5, 4 and 4 give count 3, sum
// 13, an average of about 4.33 and the distribution 4:2, 5:1. A module without reviews keeps an
// average of 0 and skips the division.
ModReviewAggregate ReviewsStore::aggregate(const std::string& modId) const
{
    ModReviewAggregate summary { .modId = modId, .count = 0, .average = 0.0, .distribution = {} };
    int sum = 0;
    for (const auto& review : reviews(modId)) {
        ++summary.count;
        sum += review.rating;
        ++summary.distribution[review.rating];
    }
    if (summary.count > 0)
        summary.average = static_cast<double>(sum) / static_cast<double>(summary.count);
    return summary;
}

// The result follows the map's module order and then each list's order; unlike reviews, it is not
// sorted by date.
std::vector<ModReview> ReviewsStore::reviewsBy(const std::string& didovozPubkey) const
{
    std::vector<ModReview> result;
    for (const auto& [modId, list] : m_reviews) {
        std::ranges::copy_if(list, std::back_inserter(result), [&](const ModReview& review) { return sameText(review.didovozPubkey, didovozPubkey); });
    }
    return result;
}

ReviewsStore::WriteResult ReviewsStore::upsert(const std::string& modId, const std::string& didovozPubkey, int rating, std::optional<std::string> comment)
{
    // Checked before anything is touched, so a refused rating changes no review, writes no file
    // and notifies nobody.
    if (rating < 1 || rating > 5)
        return { WriteStatus::invalidRating, std::nullopt };
    if (comment)
        comment = text::characterPrefix(*comment, kMaxCommentCharacters);
    // Whole seconds, because decodeReview refuses a stored date that is anything else.
    auto now = wholeSeconds(nowFrom(m_clock));
    // A map lookup would compare bytes. Searching with sameText reuses the list of an equivalent
    // id instead of opening a second one.
    auto listKey = std::ranges::find_if(m_reviews, [&](const auto& entry) { return sameText(entry.first, modId); });
    auto& list = listKey == m_reviews.end() ? m_reviews[modId] : listKey->second;
    auto existing = std::ranges::find_if(list, [&](const ModReview& review) { return sameText(review.didovozPubkey, didovozPubkey); });
    ModReview* stored = nullptr;
    if (existing != list.end()) {
        existing->rating = rating;
        existing->comment = std::move(comment);
        existing->updatedAt = now;
        stored = &*existing;
    } else {
        list.push_back(ModReview { .id = Uuid::random().text(),
            .modId = modId,
            .didovozPubkey = didovozPubkey,
            .rating = rating,
            .comment = std::move(comment),
            .createdAt = now,
            .updatedAt = now,
            .helpful = {} });
        // Taken after push_back, which may move the list's elements and would invalidate an
        // earlier pointer.
        stored = &list.back();
    }
    ModReview result = *stored;
    if (!persist())
        return { WriteStatus::storageFailed, std::move(result) };
    return { WriteStatus::ok, std::move(result) };
}

// Ids are compared byte for byte, unlike module ids and keys. The pointer leads into a stored list
// and holds only until that list changes.
ModReview* ReviewsStore::find(const std::string& reviewId)
{
    for (auto& [modId, list] : m_reviews) {
        for (auto& review : list) {
            if (review.id == reviewId)
                return &review;
        }
    }
    return nullptr;
}

bool ReviewsStore::toggleHelpful(const std::string& reviewId, const std::string& voterPubkey)
{
    if (voterPubkey.empty())
        return false;
    auto* review = find(reviewId);
    // A vote of one's own would let anyone award themselves the badge.
    if (!review || sameText(review->didovozPubkey, voterPubkey))
        return false;
    // Matching by canonical text lets a voter take a vote back even if the key arrives in another
    // normal form.
    auto vote = std::ranges::find_if(review->helpful, [&](const std::string& key) { return sameText(key, voterPubkey); });
    if (vote != review->helpful.end())
        review->helpful.erase(vote);
    else
        review->helpful.push_back(voterPubkey);
    // A vote moves the update date too, but not the creation date, so the order given by reviews
    // stays the same.
    review->updatedAt = wholeSeconds(nowFrom(m_clock));
    persist();
    return true;
}

} // namespace kiv::virurodo
