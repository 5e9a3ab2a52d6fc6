#pragma once

#include "KivAppKitQt/AppKitEnvironment.h"
#include "KivBase/Scheduler.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kiv::dock {

// A tile's two motions, timed on the scheduler of its `environment` (the
// AppKit singleton) so a test can step them: the edit-mode wiggle, which
// rocks `wigglePhase` between 0 and 1.4 degrees, and the arrival pulse,
// which springs `pulsePhase` to 1 and eases it back to 0 0.35 s later.
class DockTileMotion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kiv::appkit::AppKitEnvironment* environment READ environment WRITE setEnvironment NOTIFY environmentChanged)
    Q_PROPERTY(double wigglePhase READ wigglePhase NOTIFY wigglePhaseChanged)
    Q_PROPERTY(double pulsePhase READ pulsePhase NOTIFY pulsePhaseChanged)

public:
    static constexpr double kWiggleAngle = 1.4;
    static constexpr double kWiggleHalfPeriod = 0.14;
    static constexpr double kWiggleSettle = 0.18;
    static constexpr double kPulseResponse = 0.35;
    static constexpr double kPulseDamping = 0.55;
    static constexpr double kPulseHold = 0.35;
    static constexpr double kPulseFade = 1.1;
    static constexpr std::chrono::milliseconds kFrame { 16 };

    explicit DockTileMotion(QObject* parent = nullptr);

    appkit::AppKitEnvironment* environment() const { return m_environment; }
    void setEnvironment(appkit::AppKitEnvironment* environment);
    double wigglePhase() const { return m_wigglePhase; }
    double pulsePhase() const { return m_pulsePhase; }

    Q_INVOKABLE void startWiggle();
    Q_INVOKABLE void stopWiggle();
    Q_INVOKABLE void playArrivalPulse();

Q_SIGNALS:
    void environmentChanged();
    void wigglePhaseChanged();
    void pulsePhaseChanged();

private:
    enum class Wiggle { still, rocking, settling };
    enum class Pulse { still, rising, fading };

    double secondsSince(Clock::TimePoint start) const;
    void tick();
    void scheduleTick();
    bool updateWiggle();
    bool updatePulse();
    void setWigglePhase(double phase);
    void setPulsePhase(double phase);

    appkit::AppKitEnvironment* m_environment { nullptr };
    ScheduledCall m_frame;
    Wiggle m_wiggle { Wiggle::still };
    Clock::TimePoint m_wiggleStart {};
    double m_wiggleFrom { 0 };
    Pulse m_pulse { Pulse::still };
    Clock::TimePoint m_pulseStart {};
    double m_pulseFrom { 0 };
    double m_wigglePhase { 0 };
    double m_pulsePhase { 0 };
};

} // namespace kiv::dock
