/*
 * Steps a phase string through entering, held and dissolving with one scheduled call at a time,
 * each step scheduling the next, until dismissal runs the callback. Untouched, that takes 200 +
 * 1000 + 300 = 1500 ms from the settled image.
 */
#include "KivDesktop/Shell/LaunchSplash.h"

namespace kiv::desktop {

LaunchSplash::LaunchSplash(Scheduler& scheduler, std::function<void()> onDismiss, QObject* parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_onDismiss(std::move(onDismiss))
{
}

void LaunchSplash::imageSettled()
{
    if (m_started || m_dismissed)
        return;
    m_started = true;
    setPhase("entering");
    m_step = m_scheduler.schedule(kEnterWait, [this] {
        setPhase("held");
        m_step = m_scheduler.schedule(kHold, [this] {
            setPhase("dissolving");
            m_step = m_scheduler.schedule(kDissolveWait, [this] { dismiss(); });
        });
    });
}

void LaunchSplash::tap()
{
    if (m_phase == QLatin1String("dissolving") || m_dismissed)
        return;
    // Set before the phase changes, because phaseChanged is also the notification for `tapped`.
    // Dismissal then follows after 180 ms instead of 300.
    m_tapped = true;
    setPhase("dissolving");
    m_step = m_scheduler.schedule(kTapDissolveWait, [this] { dismiss(); });
}

void LaunchSplash::setPhase(const char* phase)
{
    if (m_phase == QLatin1String(phase))
        return;
    m_phase = QString::fromLatin1(phase);
    Q_EMIT phaseChanged();
}

void LaunchSplash::dismiss()
{
    if (m_dismissed)
        return;
    m_dismissed = true;
    Q_EMIT dismissedChanged();
    if (m_onDismiss)
        m_onDismiss();
}

} // namespace kiv::desktop

#include "moc_LaunchSplash.cpp"
