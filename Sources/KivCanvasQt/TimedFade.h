#pragma once

#include "KivBase/Scheduler.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kiv::canvas::views {

// An opacity that eases in and out over `duration` whenever `shown`
// changes, stepped on the timing seam's clock so a test can drive it.
class TimedFade : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(double value READ value NOTIFY valueChanged)

public:
    static constexpr Scheduler::Delay kStep { 16 };

    explicit TimedFade(QObject* parent = nullptr);

    bool shown() const { return m_shown; }
    void setShown(bool shown);
    int duration() const { return m_duration; }
    void setDuration(int duration);
    double value() const { return m_value; }

Q_SIGNALS:
    void shownChanged();
    void durationChanged();
    void valueChanged();

private:
    void scheduleStep(double passedMilliseconds);
    void step();
    void setValue(double value);

    bool m_shown { false };
    int m_duration { 120 };
    double m_value { 0 };
    double m_from { 0 };
    Clock::TimePoint m_start {};
    Scheduler* m_scheduler { nullptr };
    ScheduledCall m_next;
};

} // namespace kiv::canvas::views
