/*
 * Moves a value between 0 and 1 along an easing curve. A change of the shown flag notes the
 * current value and time and books a first step; each step computes the value from the clock and
 * books the next until the duration has passed. Without a scheduler, or with a duration of zero or
 * less, the value goes straight to its end.
 */
#include "KivCanvasQt/TimedFade.h"

#include "KivAppKitQt/AppKitEnvironment.h"

#include <QEasingCurve>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kiv::canvas::views {

namespace {

// The platform's ease-in-out: a cubic Bézier through (0.42, 0) and (0.58, 1).
const QEasingCurve& easeInOut()
{
    static const QEasingCurve curve = [] {
        QEasingCurve bezier(QEasingCurve::BezierSpline);
        bezier.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return bezier;
    }();
    return curve;
}

} // namespace

TimedFade::TimedFade(QObject* parent)
    : QObject(parent)
{
}

void TimedFade::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
    if (!m_scheduler)
        m_scheduler = appkit::AppKitEnvironment::schedulerOf(this);
    if (!m_scheduler || m_duration <= 0) {
        setValue(shown ? 1 : 0);
        return;
    }
    // Starting from the current value keeps a reversal smooth: hidden at 0.6, the fade runs from
    // 0.6 to 0, again over the whole duration.
    m_from = m_value;
    m_start = m_scheduler->now();
    scheduleStep(0);
}

// The last step lands on the end exactly, so the fade is done on time.
void TimedFade::scheduleStep(double passedMilliseconds)
{
    // With 112 of 120 ms passed, 8 remain, so the next step waits 8 ms instead of 16. Rounding up
    // keeps a fraction of a millisecond from becoming a zero delay.
    auto remaining = static_cast<Scheduler::Delay::rep>(std::ceil(m_duration - passedMilliseconds));
    m_next = m_scheduler->schedule(std::min(kStep, Scheduler::Delay(std::max<Scheduler::Delay::rep>(remaining, 1))), [this] { step(); });
}

void TimedFade::setDuration(int duration)
{
    if (duration == m_duration)
        return;
    m_duration = duration;
    Q_EMIT durationChanged();
}

void TimedFade::step()
{
    auto passed = std::chrono::duration<double, std::milli>(m_scheduler->now() - m_start).count();
    double t = std::clamp(passed / m_duration, 0.0, 1.0);
    double target = m_shown ? 1 : 0;
    setValue(m_from + (target - m_from) * easeInOut().valueForProgress(t));
    if (t < 1)
        scheduleStep(passed);
}

void TimedFade::setValue(double value)
{
    if (value == m_value)
        return;
    m_value = value;
    Q_EMIT valueChanged();
}

} // namespace kiv::canvas::views

#include "moc_TimedFade.cpp"
