/*
 * Backs the review sheet of one module: getters build each QML value from the review store on
 * demand, and the form state lives in members until it is submitted. A change in either the review
 * store or the trusted-reporter store emits reviewsChanged, which makes the bound views read the
 * getters again. Submitting and voting both write through the review store under the key from
 * ownKey, then refresh the badge of the reviewer concerned.
 */
#include "KivDesktop/VirUrodo/ModuleDetailModel.h"

#include "KivDesktop/VirUrodo/QtText.h"
#include "KivMemoryEditorCore/EditorTexts.h"
#include "KivText/Text.h"
#include "KivVirUrodo/ModAdminBridge.h"
#include "KivVirUrodo/TrustedReporters.h"

#include <QVariantMap>

#include <fmt/format.h>

#include <algorithm>

namespace kiv::desktop::mods {

namespace {

constexpr std::size_t kShortKeyLength = 8;
constexpr std::string_view kTooLong = "Keep the comment to 500 characters.";

} // namespace

std::string averageText(const virurodo::ModReviewAggregate& aggregate)
{
    // The count decides, not the average, so a module without reviews shows a dash rather than
    // "0.0".
    return aggregate.count > 0 ? fmt::format("{:.1f}", aggregate.average) : std::string("\u2014");
}

std::string reviewedLine(int count)
{
    return fmt::format("{} Didovoz{} reviewed", count, count == 1 ? "" : "s");
}

std::string reviewerName(std::string_view pubkey)
{
    // The length check also keeps substr in range: "abcdef0123" becomes "particle-abcd", while
    // "abc" is returned as it is.
    if (pubkey.size() < kShortKeyLength)
        return std::string(pubkey);
    return "particle-" + std::string(pubkey.substr(0, 4));
}

ModuleDetailModel::ModuleDetailModel(Dependencies dependencies, std::string modId, std::string displayName, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_modId(std::move(modId))
    , m_displayName(std::move(displayName))
{
    m_observers.push_back(m_dependencies.reviews.observe([this] { Q_EMIT reviewsChanged(); }));
    // Trust changes both the order of the review rows and their trusted flag, so it shares the
    // signal of the reviews themselves.
    m_observers.push_back(m_dependencies.trusted.observe([this] { Q_EMIT reviewsChanged(); }));
}

QString ModuleDetailModel::modId() const
{
    return qtext(m_modId);
}

QString ModuleDetailModel::displayName() const
{
    return qtext(m_displayName);
}

QString ModuleDetailModel::average() const
{
    return qtext(averageText(m_dependencies.reviews.aggregate(m_modId)));
}

QString ModuleDetailModel::countLine() const
{
    return qtext(reviewedLine(m_dependencies.reviews.aggregate(m_modId).count));
}

QVariantList ModuleDetailModel::distribution() const
{
    auto aggregate = m_dependencies.reviews.aggregate(m_modId);
    QVariantList rows;
    // Walking the star values rather than the map yields a row even for a value nobody gave, with
    // count 0.
    for (int stars = 5; stars >= 1; --stars) {
        auto found = aggregate.distribution.find(stars);
        int count = found == aggregate.distribution.end() ? 0 : found->second;
        // The fraction is a share of all reviews: 6 five-star reviews out of 8 give 0.75. With no
        // reviews it stays 0.0 instead of dividing by zero.
        double fraction = aggregate.count > 0 ? static_cast<double>(count) / aggregate.count : 0.0;
        rows.push_back(QVariantMap { { "stars", stars }, { "count", count }, { "fraction", fraction } });
    }
    return rows;
}

QVariantList ModuleDetailModel::reviews() const
{
    auto key = ownKey().value_or("");
    // Read once before the loop so that all relative dates in the list are measured from the same
    // moment.
    auto now = m_dependencies.clock ? m_dependencies.clock() : std::chrono::system_clock::now();
    QVariantList rows;
    for (const auto& review : m_dependencies.trusted.sortTrustedFirst(m_dependencies.reviews.reviews(m_modId))) {
        // Without an own key no row counts as voted by this user, even if a vote list held an
        // empty entry.
        bool byMe = !key.empty() && std::ranges::find(review.helpful, key) != review.helpful.end();
        rows.push_back(QVariantMap { { "id", qtext(review.id) }, { "rating", review.rating },
            { "trusted", m_dependencies.trusted.isTrustedReporter(review.didovozPubkey) },
            { "reviewer", qtext(reviewerName(review.didovozPubkey)) }, { "comment", qtext(review.comment.value_or("")) },
            { "date", qtext(memoryeditor::relativeDate(review.createdAt, now, memoryeditor::RelativeDateStyle::shortUnits)) },
            { "helpfulCount", static_cast<int>(review.helpful.size()) }, { "helpfulByMe", byMe } });
    }
    return rows;
}

void ModuleDetailModel::setNewRating(int rating)
{
    // Writing the same value back emits nothing, which keeps a two-way QML binding from looping.
    if (rating == m_newRating)
        return;
    m_newRating = rating;
    Q_EMIT formChanged();
}

void ModuleDetailModel::setNewComment(const QString& comment)
{
    if (comment == m_newComment)
        return;
    m_newComment = comment;
    Q_EMIT formChanged();
}

QString ModuleDetailModel::writeError() const
{
    return m_writeError ? qtext(*m_writeError) : QString();
}

std::optional<std::string> ModuleDetailModel::ownKey() const
{
    const auto& identity = m_dependencies.bridge.identityStatus;
    if (!identity)
        return std::nullopt;
    auto key = identity().pubkeyHex;
    if (!key || key->empty())
        return std::nullopt;
    return key;
}

// Emits formChanged even when the error stays the same; submitReview relies on this to announce
// its other form changes.
void ModuleDetailModel::setWriteError(std::optional<std::string> error)
{
    m_writeError = std::move(error);
    Q_EMIT formChanged();
}

void ModuleDetailModel::submitReview()
{
    auto key = ownKey();
    if (!key) {
        setWriteError(std::string(kNoIdentity));
        return;
    }
    auto comment = m_newComment.toStdString();
    // The limit counts characters of the UTF-8 text, not its bytes, and a comment exactly at the
    // limit passes.
    if (text::characterCount(comment) > virurodo::ReviewsStore::kMaxCommentCharacters) {
        setWriteError(std::string(kTooLong));
        return;
    }
    // An empty comment is stored as absent, not as empty text.
    auto written = m_dependencies.reviews.upsert(m_modId, *key, m_newRating, comment.empty() ? std::nullopt : std::optional(comment));
    using Status = virurodo::ReviewsStore::WriteStatus;
    if (written.status == Status::invalidRating) {
        setWriteError("Rating must be 1–5 stars.");
        return;
    }
    if (written.status == Status::storageFailed) {
        setWriteError("Couldn't save review.");
        return;
    }
    // Cleared before setWriteError, whose signal then tells the view about both the empty field
    // and the removed error. The failure paths return earlier, so the user's text survives for
    // another try. The chosen rating is kept.
    m_newComment.clear();
    setWriteError(std::nullopt);
    (void)m_dependencies.trusted.refreshBadge(*key);
}

void ModuleDetailModel::toggleHelpful(const QString& reviewId)
{
    auto id = reviewId.toStdString();
    auto reviews = m_dependencies.reviews.reviews(m_modId);
    // The vote touches the standing of the review's author, so the author is looked up here and it
    // is their badge that is refreshed, not the voter's. An id that is not in the list skips the
    // refresh.
    auto found = std::ranges::find(reviews, id, &virurodo::ModReview::id);
    (void)m_dependencies.reviews.toggleHelpful(id, ownKey().value_or(""));
    if (found != reviews.end())
        (void)m_dependencies.trusted.refreshBadge(found->didovozPubkey);
}

} // namespace kiv::desktop::mods
