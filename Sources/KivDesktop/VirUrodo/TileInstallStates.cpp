/*
 * Keeps one install event per module and runs the change callback whenever that map is altered.
 * record() stores the newest event; finish() drops a success at once and leaves a failure on show
 * until its scheduled call or cancelWaits() drops it. installStatusLabel() turns an event into the
 * badge text.
 */
#include "KivDesktop/VirUrodo/TileInstallStates.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kiv::desktop::mods {

using Kind = CatalogInstallEvent::Kind;

TileInstallStates::TileInstallStates(Scheduler& scheduler, std::function<void()> changed)
    : m_scheduler(scheduler)
    , m_changed(std::move(changed))
{
}

std::optional<CatalogInstallEvent> TileInstallStates::event(const std::string& modId) const
{
    auto found = m_events.find(modId);
    return found == m_events.end() ? std::nullopt : std::optional(found->second);
}

bool TileInstallStates::isInstalling(const std::string& modId) const
{
    auto found = m_events.find(modId);
    if (found == m_events.end())
        return false;
    auto kind = found->second.kind;
    return kind == Kind::downloading || kind == Kind::verifying || kind == Kind::installing;
}

void TileInstallStates::record(const std::string& modId, CatalogInstallEvent event)
{
    // A retry within the 4 s must not lose its new event to the clearing still pending from the
    // earlier failure.
    m_clearings.erase(modId);
    m_events[modId] = std::move(event);
    m_changed();
}

void TileInstallStates::finish(const std::string& modId, bool succeeded)
{
    if (succeeded) {
        clear(modId);
        return;
    }
    m_clearings[modId] = m_scheduler.schedule(kFailureShown, [this, modId] {
        m_clearings.erase(modId);
        clear(modId);
    });
}

void TileInstallStates::cancelWaits()
{
    // The map is emptied first because clear() runs the callback, which could come back and alter
    // m_clearings during the loop.
    auto waiting = std::exchange(m_clearings, {});
    for (auto& [modId, call] : waiting) {
        call = {};
        clear(modId);
    }
}

void TileInstallStates::clear(const std::string& modId)
{
    if (m_events.erase(modId))
        m_changed();
}

std::optional<std::string> installStatusLabel(const std::optional<CatalogInstallEvent>& event)
{
    if (!event)
        return std::nullopt;
    switch (event->kind) {
    case Kind::downloading: {
        // Truncated toward zero; a value the installer never sends shows as 0.
        auto percent = std::isfinite(event->progress) ? std::trunc(std::clamp(event->progress, 0.0, 1.0) * 100) : 0.0;
        // 0.425 becomes 42 and 1.7 is clamped to 100. The finite test matters because NaN passes
        // through clamp, and casting it to int is undefined.
        return fmt::format("\u2193 {}%", static_cast<int>(percent));
    }
    case Kind::verifying:
        return "verify";
    case Kind::installing:
        return "install";
    case Kind::succeeded:
        return "done";
    case Kind::failed:
        return "fail";
    }
    return std::nullopt;
}

} // namespace kiv::desktop::mods
