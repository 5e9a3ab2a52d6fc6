#pragma once

#include "KivAvatars/CoreOrbFeed.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <memory>

namespace kiv::desktop {

// Feeds the core orb's page every 1/15 s while active: each tick reads the
// voice level and, unless the skip rule holds, hands the view one script to
// run (`script`). Every change of the tuning hands it the tuning alone, and
// becoming active or a change of the motion setting whether the page holds
// still. No timer exists while inactive; becoming active makes a new one.
// It keeps the last scripts it handed over.
class CoreOrbFeeder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(double explosion READ explosion WRITE setExplosion NOTIFY tuningChanged)
    Q_PROPERTY(double particleSize READ particleSize WRITE setParticleSize NOTIFY tuningChanged)
    Q_PROPERTY(int tickCount READ tickCount NOTIFY ticked)
    Q_PROPERTY(int sentCount READ sentCount NOTIFY ticked)
    Q_PROPERTY(bool hasTimer READ hasTimer NOTIFY activeChanged)
    // How many timers it has made so far.
    Q_PROPERTY(int timersMade READ timersMade NOTIFY activeChanged)

public:
    static constexpr int kIntervalMs = 67;
    static constexpr std::size_t kKeptScripts = 256;

    explicit CoreOrbFeeder(QObject* parent = nullptr);

    bool active() const { return m_active; }
    void setActive(bool active);
    double explosion() const { return m_tuning.explosion; }
    void setExplosion(double explosion);
    double particleSize() const { return m_tuning.particleSize; }
    void setParticleSize(double particleSize);
    int tickCount() const { return m_ticks; }
    int sentCount() const { return m_sent; }
    bool hasTimer() const { return m_timer != nullptr; }
    int timersMade() const { return m_timersMade; }
    // The feeds' scripts handed over, oldest first (the last 256).
    Q_INVOKABLE QStringList sentScripts() const;

Q_SIGNALS:
    void script(const QString& text);
    void activeChanged();
    void tuningChanged();
    void ticked();

private:
    void start();
    void tick();
    void handHold();
    void hand(const std::string& text, bool isFeed);

    bool m_active { false };
    CoreOrbTuning m_tuning;
    CoreOrbFeed m_feed;
    std::unique_ptr<QTimer> m_timer;
    std::deque<QString> m_scripts;
    int m_ticks { 0 };
    int m_sent { 0 };
    int m_timersMade { 0 };
};

} // namespace kiv::desktop
