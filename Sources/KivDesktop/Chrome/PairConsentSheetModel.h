#pragma once

#include "KivBrain/Pairing/PendingPairConsent.h"

#include <QObject>
#include <QString>

#include <memory>

namespace kiv::desktop {

// The owner's side of a phone's pairing request: the oldest open prompt of
// the running brain's consent queue, and its two answers. The sheet shows
// while a prompt is open and cannot be dismissed without a decision. It
// exists before any brain and outlives each one, so it is bound to every
// new brain's queue in turn. Main thread, the queue's own.
class PairConsentSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasRequest READ hasRequest NOTIFY requestChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY requestChanged)
    Q_PROPERTY(QString appleIDLabel READ appleIDLabel NOTIFY requestChanged)
    Q_PROPERTY(QString clientIP READ clientIP NOTIFY requestChanged)
    Q_PROPERTY(QString appleSubText READ appleSubText NOTIFY requestChanged)

public:
    explicit PairConsentSheetModel(QObject* parent = nullptr);
    ~PairConsentSheetModel() override;

    // Shows `consent`'s prompts from now on; none shows nothing.
    void bind(std::shared_ptr<brain::PendingPairConsent> consent);

    bool hasRequest() const { return m_consent && !m_consent->pending().empty(); }
    QString displayName() const;
    QString appleIDLabel() const;
    QString clientIP() const;
    // "…" and the suffix.
    QString appleSubText() const;

    Q_INVOKABLE void allow();
    Q_INVOKABLE void deny();

Q_SIGNALS:
    void requestChanged();

private:
    const brain::PendingPairRequest* first() const;
    void decide(brain::PendingPairDecision decision);

    std::shared_ptr<brain::PendingPairConsent> m_consent;
    int m_subscription { 0 };
};

} // namespace kiv::desktop
