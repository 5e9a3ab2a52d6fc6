/*
 * Presents the front entry of the bound consent queue to the sheet and hands the owner's answer
 * back to that queue. No copy of a request is kept: the text getters look the entry up through
 * first() on each call, and the subscription made in bind() tells the sheet when to read again.
 */
#include "KivDesktop/Chrome/PairConsentSheetModel.h"

namespace kiv::desktop {

PairConsentSheetModel::PairConsentSheetModel(QObject* parent)
    : QObject(parent)
{
}

PairConsentSheetModel::~PairConsentSheetModel()
{
    // The callback captures this object and the shared queue can outlive it, so the subscription
    // has to end here.
    if (m_consent)
        m_consent->unsubscribe(m_subscription);
}

void PairConsentSheetModel::bind(std::shared_ptr<brain::PendingPairConsent> consent)
{
    if (consent == m_consent)
        return;
    if (m_consent)
        m_consent->unsubscribe(m_subscription);
    m_consent = std::move(consent);
    // With no queue no callback will come, so the change to an empty sheet is announced here.
    if (!m_consent) {
        Q_EMIT requestChanged();
        return;
    }
    m_subscription = m_consent->subscribe([this](const std::vector<brain::PendingPairRequest>&) { Q_EMIT requestChanged(); });
}

const brain::PendingPairRequest* PairConsentSheetModel::first() const
{
    return hasRequest() ? &m_consent->pending().front() : nullptr;
}

QString PairConsentSheetModel::displayName() const
{
    return first() ? QString::fromStdString(first()->displayName) : QString();
}

QString PairConsentSheetModel::appleIDLabel() const
{
    return first() ? QString::fromStdString(first()->appleIDLabel) : QString();
}

QString PairConsentSheetModel::clientIP() const
{
    return first() ? QString::fromStdString(first()->clientIP) : QString();
}

QString PairConsentSheetModel::appleSubText() const
{
    // A suffix of "1234" reads "…1234"; with no request the ellipsis is left out too.
    return first() ? QString(QChar(0x2026)) + QString::fromStdString(first()->appleSubSuffix) : QString();
}

void PairConsentSheetModel::decide(brain::PendingPairDecision decision)
{
    if (auto* request = first())
        m_consent->decide(request->id, decision);
}

void PairConsentSheetModel::allow()
{
    decide(brain::PendingPairDecision::allow);
}

void PairConsentSheetModel::deny()
{
    decide(brain::PendingPairDecision::deny);
}

} // namespace kiv::desktop

#include "moc_PairConsentSheetModel.cpp"
