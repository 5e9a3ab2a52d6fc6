/*
 * Turns timer ticks, tuning changes and motion changes into scripts for the page. They all pass
 * through hand, which records the script and emits it, while m_feed decides whether a tick has
 * anything to send.
 */
#include "KivAvatarsWeb/CoreOrbFeeder.h"

#include "KivOrbRenderers/OrbEnvironmentNotifier.h"
#include "KivOrbRenderers/OrbFrame.h"
#include "KivTheme/AudioLevelProviding.h"

namespace kiv::desktop {

CoreOrbFeeder::CoreOrbFeeder(QObject* parent)
    : QObject(parent)
{
    connect(&orbs::OrbEnvironmentNotifier::shared(), &orbs::OrbEnvironmentNotifier::motionChanged, this, &CoreOrbFeeder::handHold);
}

void CoreOrbFeeder::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (active) {
        // Sent before the timer starts, so the page knows whether to hold still before its first
        // feed.
        handHold();
        start();
    } else
        m_timer.reset();
    Q_EMIT activeChanged();
}

void CoreOrbFeeder::setExplosion(double explosion)
{
    // Not compared with the old value: each write sends a script and emits the signal.
    m_tuning.explosion = explosion;
    hand(CoreOrbFeed::configScript(m_tuning), false);
    Q_EMIT tuningChanged();
}

void CoreOrbFeeder::setParticleSize(double particleSize)
{
    m_tuning.particleSize = particleSize;
    hand(CoreOrbFeed::configScript(m_tuning), false);
    Q_EMIT tuningChanged();
}

QStringList CoreOrbFeeder::sentScripts() const
{
    return QStringList(m_scripts.begin(), m_scripts.end());
}

void CoreOrbFeeder::start()
{
    if (m_timer)
        return;
    m_timer = std::make_unique<QTimer>();
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(kIntervalMs);
    connect(m_timer.get(), &QTimer::timeout, this, &CoreOrbFeeder::tick);
    m_timer->start();
    ++m_timersMade;
}

void CoreOrbFeeder::tick()
{
    ++m_ticks;
    if (auto text = m_feed.next(*theme::AvatarAudio::provider(), m_tuning))
        hand(*text, true);
    Q_EMIT ticked();
}

// The motion signal stays connected while inactive, so this can send without a timer.
void CoreOrbFeeder::handHold()
{
    hand(CoreOrbFeed::holdScript(orbs::OrbEnvironment::reduceMotion()), false);
}

void CoreOrbFeeder::hand(const std::string& text, bool isFeed)
{
    auto script = QString::fromStdString(text);
    m_scripts.push_back(script);
    while (m_scripts.size() > kKeptScripts)
        m_scripts.pop_front();
    // Only feeds count as sent, though tuning and hold scripts are kept in m_scripts too.
    if (isFeed)
        ++m_sent;
    Q_EMIT this->script(script);
}

} // namespace kiv::desktop

#include "moc_CoreOrbFeeder.cpp"
