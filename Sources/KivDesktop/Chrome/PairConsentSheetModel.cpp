#include "KivDesktop/Chrome/PairConsentSheetModel.h"

namespace kiv::desktop {

PairConsentSheetModel::PairConsentSheetModel(brain::PendingPairConsent& consent, QObject* parent)
    : QObject(parent)
    , m_consent(consent)
{
    m_subscription = m_consent.subscribe([this](const std::vector<brain::PendingPairRequest>&) { Q_EMIT requestChanged(); });
}

PairConsentSheetModel::~PairConsentSheetModel()
{
    m_consent.unsubscribe(m_subscription);
}

const brain::PendingPairRequest* PairConsentSheetModel::first() const
{
    return m_consent.pending().empty() ? nullptr : &m_consent.pending().front();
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
    return first() ? QString(QChar(0x2026)) + QString::fromStdString(first()->appleSubSuffix) : QString();
}

void PairConsentSheetModel::decide(brain::PendingPairDecision decision)
{
    if (auto* request = first())
        m_consent.decide(request->id, decision);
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
