#pragma once

#include "KivBrain/Pairing/PendingPairConsent.h"

#include <QObject>
#include <QString>

namespace kiv::desktop {

// The owner's side of a phone's pairing request: the oldest open prompt of
// the consent queue, and its two answers. The sheet shows while a prompt is
// open and cannot be dismissed without a decision.
class PairConsentSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasRequest READ hasRequest NOTIFY requestChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY requestChanged)
    Q_PROPERTY(QString appleIDLabel READ appleIDLabel NOTIFY requestChanged)
    Q_PROPERTY(QString clientIP READ clientIP NOTIFY requestChanged)
    Q_PROPERTY(QString appleSubText READ appleSubText NOTIFY requestChanged)

public:
    explicit PairConsentSheetModel(brain::PendingPairConsent& consent, QObject* parent = nullptr);
    ~PairConsentSheetModel() override;

    bool hasRequest() const { return !m_consent.pending().empty(); }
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

    brain::PendingPairConsent& m_consent;
    int m_subscription { 0 };
};

} // namespace kiv::desktop
