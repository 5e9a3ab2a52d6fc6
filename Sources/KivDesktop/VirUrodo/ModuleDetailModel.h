#pragma once

#include "KivBase/Subscription.h"
#include "KivVirUrodo/Reviews.h"
#include "KivVirUrodo/StoreFile.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::virurodo {
struct ModAdminBridge;
class TrustedReporterStore;
}

namespace kiv::desktop::mods {

// "4.3" with one decimal, "—" without reviews.
std::string averageText(const virurodo::ModReviewAggregate& aggregate);
// "1 Didovoz reviewed", "0 Didovozs reviewed".
std::string reviewedLine(int count);
// "particle-" and the first four characters of a key of eight or more; a
// shorter key whole.
std::string reviewerName(std::string_view pubkey);

// The detail sheet of one store module: the rating summary and its star
// bars, this user's review form (written under the publishing key the
// store's bridge reports), and the reviews with trusted reporters first and
// their helpful votes. Follows both stores. Main thread only.
class ModuleDetailModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString modId READ modId CONSTANT)
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(QString average READ average NOTIFY reviewsChanged)
    Q_PROPERTY(QString countLine READ countLine NOTIFY reviewsChanged)
    Q_PROPERTY(QVariantList distribution READ distribution NOTIFY reviewsChanged)
    Q_PROPERTY(QVariantList reviews READ reviews NOTIFY reviewsChanged)
    Q_PROPERTY(int newRating READ newRating WRITE setNewRating NOTIFY formChanged)
    Q_PROPERTY(QString newComment READ newComment WRITE setNewComment NOTIFY formChanged)
    Q_PROPERTY(QString writeError READ writeError NOTIFY formChanged)

public:
    static constexpr std::string_view kNoIdentity = "No publishing identity found — try claiming a handle in Zav Ovudu first.";
    static constexpr std::string_view kEmptyList = "No reviews yet — be the first.";

    struct Dependencies {
        virurodo::ReviewsStore& reviews;
        virurodo::TrustedReporterStore& trusted;
        virurodo::ModAdminBridge& bridge;
        virurodo::WallClock clock;
    };

    ModuleDetailModel(Dependencies dependencies, std::string modId, std::string displayName, QObject* parent = nullptr);

    QString modId() const;
    QString displayName() const;
    QString average() const;
    QString countLine() const;
    // Five rows from 5 stars down: {stars, count, fraction}.
    QVariantList distribution() const;
    // {id, rating, trusted, reviewer, comment, date, helpfulCount, helpfulByMe}.
    QVariantList reviews() const;
    int newRating() const { return m_newRating; }
    void setNewRating(int rating);
    QString newComment() const { return m_newComment; }
    void setNewComment(const QString& comment);
    QString writeError() const;

    Q_INVOKABLE void submitReview();
    Q_INVOKABLE void toggleHelpful(const QString& reviewId);

Q_SIGNALS:
    void reviewsChanged();
    void formChanged();

private:
    // The user's publishing key, when the bridge knows one.
    std::optional<std::string> ownKey() const;
    void setWriteError(std::optional<std::string> error);

    Dependencies m_dependencies;
    std::string m_modId;
    std::string m_displayName;
    int m_newRating { 5 };
    QString m_newComment;
    std::optional<std::string> m_writeError;
    std::vector<Subscription> m_observers;
};

} // namespace kiv::desktop::mods
