#pragma once

#include "KivBase/Scheduler.h"
#include "KivDesktop/VirUrodo/StoreBrowserRules.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace kiv::desktop::mods {

// The latest catalogue-install event of each module, as its tile shows it.
// Once an install returned and the lists were refreshed, a success is
// cleared at once and a failure 4 s later, so the tile shows "fail" for that
// long. Main thread only.
class TileInstallStates {
public:
    static constexpr std::chrono::seconds kFailureShown { 4 };

    // `changed` runs after every change of the events.
    TileInstallStates(Scheduler& scheduler, std::function<void()> changed);

    std::optional<CatalogInstallEvent> event(const std::string& modId) const;
    bool isInstalling(const std::string& modId) const;
    bool hasEvent(const std::string& modId) const { return m_events.contains(modId); }

    void record(const std::string& modId, CatalogInstallEvent event);
    // After the install returned and the lists were refreshed.
    void finish(const std::string& modId, bool succeeded);
    // Ends every pending wait, clearing its entry at once.
    void cancelWaits();

private:
    void clear(const std::string& modId);

    Scheduler& m_scheduler;
    std::function<void()> m_changed;
    std::map<std::string, CatalogInstallEvent> m_events;
    std::map<std::string, ScheduledCall> m_clearings;
};

// The tile's badge for an event: "↓ 42%", "verify", "install", "done", "fail".
std::optional<std::string> installStatusLabel(const std::optional<CatalogInstallEvent>& event);

} // namespace kiv::desktop::mods
