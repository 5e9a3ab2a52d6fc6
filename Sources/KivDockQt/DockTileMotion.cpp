/*
 * Animates two phases, a wiggle and a pulse, by computing each from the time elapsed since its
 * start, so a late frame changes the smoothness but not the course. Starting or stopping a motion
 * records its state and start time and schedules a tick. The tick updates both motions and
 * schedules the next one while either still runs. Both share `m_frame` and the scheduler of
 * `m_environment`, without which no motion starts.
 */
#include "KivDockQt/DockTileMotion.h"

#include "KivAppKitQt/AppKitEnvironment.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kiv::dock {

namespace {

// Slow at both ends: 0.25 gives 0.0625, 0.5 gives 0.5 and 0.75 gives 0.9375.
double easeInOut(double t)
{
    return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
}

double easeOut(double t)
{
    return 1 - std::pow(1 - t, 3);
}

// An under-damped spring from 0 towards 1 with the given response (seconds
// per undamped oscillation) and damping fraction.
double springStep(double seconds, double response, double damping)
{
    // `damping` must stay below 1, or the root is zero or not a number and the division below
    // fails. With response 0.35 and damping 0.55 the curve passes 1 and peaks near 1.13 after
    // about 0.21 s.
    const double omega = 2 * std::numbers::pi / response;
    const double dampedOmega = omega * std::sqrt(1 - damping * damping);
    const double decay = std::exp(-damping * omega * seconds);
    return 1 - decay * (std::cos(dampedOmega * seconds) + damping * omega / dampedOmega * std::sin(dampedOmega * seconds));
}

} // namespace

DockTileMotion::DockTileMotion(QObject* parent)
    : QObject(parent)
{
}

void DockTileMotion::setEnvironment(appkit::AppKitEnvironment* environment)
{
    if (environment == m_environment)
        return;
    // A pending tick would read the clock through `m_environment`, so it is cancelled before that
    // pointer can become null.
    m_frame.cancel();
    m_environment = environment;
    Q_EMIT environmentChanged();
    if (m_wiggle != Wiggle::still || m_pulse != Pulse::still)
        scheduleTick();
}

double DockTileMotion::secondsSince(Clock::TimePoint start) const
{
    return std::chrono::duration<double>(m_environment->scheduler().now() - start).count();
}

void DockTileMotion::startWiggle()
{
    if (!m_environment)
        return;
    m_wiggle = Wiggle::rocking;
    m_wiggleStart = m_environment->scheduler().now();
    m_wiggleFrom = m_wigglePhase;
    scheduleTick();
}

void DockTileMotion::stopWiggle()
{
    if (!m_environment || m_wiggle == Wiggle::still)
        return;
    m_wiggle = Wiggle::settling;
    m_wiggleStart = m_environment->scheduler().now();
    // Settling starts from the angle reached, so the tile does not jump.
    m_wiggleFrom = m_wigglePhase;
    scheduleTick();
}

void DockTileMotion::playArrivalPulse()
{
    if (!m_environment)
        return;
    m_pulse = Pulse::rising;
    m_pulseStart = m_environment->scheduler().now();
    scheduleTick();
}

void DockTileMotion::scheduleTick()
{
    if (!m_environment)
        return;
    m_frame = m_environment->scheduler().schedule(kFrame, [this] { tick(); });
}

void DockTileMotion::tick()
{
    // Both updates run before the test; calling them inside the `||` would skip the pulse while
    // the tile wiggles.
    const bool wiggling = updateWiggle();
    const bool pulsing = updatePulse();
    if (wiggling || pulsing)
        scheduleTick();
}

bool DockTileMotion::updateWiggle()
{
    const double elapsed = secondsSince(m_wiggleStart);
    switch (m_wiggle) {
    case Wiggle::still:
        return false;
    case Wiggle::rocking: {
        // Out to the angle and back, each half an ease-in-out, forever.
        const double halves = elapsed / kWiggleHalfPeriod;
        // Starting from 0, 0.21 s is 1.5 halves: the second half runs inwards, `within` is 0.5 and
        // the phase is 0.7.
        const double within = halves - std::floor(halves);
        const bool outwards = static_cast<long long>(std::floor(halves)) % 2 == 0;
        const double progress = easeInOut(outwards ? within : 1 - within);
        setWigglePhase(m_wiggleFrom + (kWiggleAngle - m_wiggleFrom) * progress);
        return true;
    }
    case Wiggle::settling: {
        const double progress = std::min(1.0, elapsed / kWiggleSettle);
        setWigglePhase(m_wiggleFrom * (1 - easeOut(progress)));
        if (progress < 1)
            return true;
        m_wiggle = Wiggle::still;
        return false;
    }
    }
    return false;
}

bool DockTileMotion::updatePulse()
{
    const double elapsed = secondsSince(m_pulseStart);
    switch (m_pulse) {
    case Pulse::still:
        return false;
    case Pulse::rising:
        if (elapsed < kPulseHold) {
            setPulsePhase(springStep(elapsed, kPulseResponse, kPulseDamping));
            return true;
        }
        m_pulse = Pulse::fading;
        // The fade counts from the end of the hold, not from this frame: a tick at 0.40 s is
        // already 0.05 s into it. The state is `fading` by now, so the call below recurses just
        // once.
        m_pulseStart += std::chrono::duration_cast<Clock::TimePoint::duration>(std::chrono::duration<double>(kPulseHold));
        m_pulseFrom = springStep(kPulseHold, kPulseResponse, kPulseDamping);
        return updatePulse();
    case Pulse::fading: {
        const double progress = std::min(1.0, elapsed / kPulseFade);
        setPulsePhase(m_pulseFrom * (1 - easeOut(progress)));
        if (progress < 1)
            return true;
        m_pulse = Pulse::still;
        return false;
    }
    }
    return false;
}

void DockTileMotion::setWigglePhase(double phase)
{
    if (phase == m_wigglePhase)
        return;
    m_wigglePhase = phase;
    Q_EMIT wigglePhaseChanged();
}

void DockTileMotion::setPulsePhase(double phase)
{
    if (phase == m_pulsePhase)
        return;
    m_pulsePhase = phase;
    Q_EMIT pulsePhaseChanged();
}

} // namespace kiv::dock

#include "moc_DockTileMotion.cpp"
