/*
 * Turns termination reasons, lifecycles and spawn errors into text, and bounds what waits in an
 * event stream. The descriptions nest: a spawn error can quote a lifecycle, which in turn quotes
 * its termination reason.
 */
#include "KivModXPC/SupervisorTypes.h"

#include <fmt/format.h>

namespace kiv::modxpc {

std::string TerminationReason::description() const
{
    switch (kind) {
    case Kind::crashed:
        return fmt::format("crashed(signal: {})", code);
    case Kind::exitedAbnormal:
        return fmt::format("exitedAbnormal(code: {})", code);
    case Kind::spawnFailed:
        return fmt::format("spawnFailed({})", text);
    case Kind::handshakeFailed:
        return fmt::format("handshakeFailed({})", text);
    case Kind::requested:
        return "requested";
    }
    // Reached just for a value outside the enum; with no default case above, a compiler can warn
    // about a kind left out.
    return "requested";
}

std::string Lifecycle::description() const
{
    switch (kind) {
    case Kind::spawning:
        return "spawning";
    case Kind::handshaking:
        return "handshaking";
    case Kind::ready:
        return "ready";
    case Kind::terminating:
        return "terminating";
    case Kind::terminated:
        // Exit code 3 with an abnormal exit of status 3 gives "terminated(3, exitedAbnormal(code:
        // 3))".
        return fmt::format("terminated({}, {})", exitCode, reason.description());
    }
    return "spawning";
}

std::string SpawnError::description() const
{
    switch (kind) {
    case Kind::modhostNotFound:
        return fmt::format("modhost not found at {}", text);
    case Kind::spawnIO:
        return fmt::format("spawn IO: {}", text);
    case Kind::channel:
        return fmt::format("channel: {}", text);
    case Kind::rejected:
        return fmt::format("child rejected: {}", text);
    case Kind::notReady:
        return fmt::format("not ready (state: {})", state.description());
    case Kind::timeout:
        return fmt::format("timeout: {}", text);
    }
    return text;
}

void SupervisorEventStream::push(SupervisorEvent event)
{
    // A new frame takes the place of the waiting one, so frames neither pile up nor touch the
    // burst flag.
    if (std::holds_alternative<SupervisorEvent::SurfaceFrame>(event.value)) {
        m_events.pushReplacing(std::move(event), [](const SupervisorEvent& waiting) {
            return std::holds_alternative<SupervisorEvent::SurfaceFrame>(waiting.value);
        });
        return;
    }
    // A push that drops nothing ends the burst, and the next drop is logged again.
    if (!m_events.pushDroppingOldest(std::move(event), kMaxWaiting)) {
        m_dropping = false;
        return;
    }
    if (m_dropping)
        return;
    m_dropping = true;
    // With 256 events waiting, the next one drops the oldest and adds this log; further drops in
    // the burst are silent. The log passes through the same limit, so it can itself push out a
    // waiting event.
    m_events.pushDroppingOldest({ SupervisorEvent::Log { "error", "events dropped: the reader of this stream fell behind" } }, kMaxWaiting);
}

} // namespace kiv::modxpc
