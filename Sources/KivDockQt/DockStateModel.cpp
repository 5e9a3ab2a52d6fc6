/*
 * Puts a QML face on a `DockState`: calls go through to `m_state`, and `announce` compares the
 * current values with those last announced to signal the ones that moved. The state calls
 * `announce` through the callback it is built with, and some methods here call it again
 * afterwards, which emits nothing when no value changed. Without an environment `m_state` is null,
 * so the calls change no state and the dock reads as revealed.
 */
#include "KivDockQt/DockStateModel.h"

#include "KivAppKitQt/AppKitEnvironment.h"

#include <utility>

namespace kiv::dock {

DockStateModel::DockStateModel(QObject* parent)
    : QObject(parent)
{
}

DockStateModel::~DockStateModel() = default;

void DockStateModel::setEnvironment(appkit::AppKitEnvironment* environment)
{
    if (environment == m_environment)
        return;
    m_environment = environment;
    // A new clock starts a new state; a dock starts revealed.
    m_state = environment ? std::make_unique<DockState>(environment->scheduler(), true, [this] { announce(); }) : nullptr;
    Q_EMIT environmentChanged();
    announce();
}

void DockStateModel::announce()
{
    auto now = current();
    // `m_shown` takes the new values before any signal goes out. A slot that changes the state and
    // so re-enters `announce` is compared with them, and the same change is not signalled twice.
    auto before = std::exchange(m_shown, now);
    if (now.isRevealed != before.isRevealed)
        Q_EMIT isRevealedChanged();
    if (now.cursorAlongAxis != before.cursorAlongAxis)
        Q_EMIT cursorAlongAxisChanged();
    if (now.hasPendingHide != before.hasPendingHide)
        Q_EMIT hasPendingHideChanged();
    if (now.lastScrollOffset != before.lastScrollOffset)
        Q_EMIT lastScrollOffsetChanged();
}

bool DockStateModel::isRevealed() const
{
    return !m_state || m_state->isRevealed();
}

QVariant DockStateModel::cursorAlongAxis() const
{
    if (!m_state || !m_state->cursorAlongAxis())
        return {};
    return *m_state->cursorAlongAxis();
}

bool DockStateModel::hasPendingHide() const
{
    return m_state && m_state->hasPendingHide();
}

void DockStateModel::reveal()
{
    if (m_state)
        m_state->reveal();
}

void DockStateModel::scheduleHide(double seconds)
{
    if (!m_state)
        return;
    m_state->scheduleHide(seconds);
    announce();
}

void DockStateModel::cancelPendingHide()
{
    if (!m_state || !m_state->hasPendingHide())
        return;
    m_state->cancelPendingHide();
    announce();
}

void DockStateModel::setCursor(const QVariant& cursor)
{
    if (!m_state)
        return;
    bool isNumber = false;
    const double value = cursor.toDouble(&isNumber);
    if (cursor.isValid() && !cursor.isNull() && isNumber)
        m_state->setCursor(value);
    else
        m_state->setCursor(std::nullopt);
}

void DockStateModel::syncReveal(bool autoHide)
{
    if (m_state)
        dock::syncReveal(*m_state, autoHide);
}

void DockStateModel::applyScrollDelta(double newOffset)
{
    if (!m_state)
        return;
    m_scroll.apply(*m_state, newOffset);
    announce();
}

} // namespace kiv::dock

#include "moc_DockStateModel.cpp"
