#pragma once

#include "KivAppControl/KivControllableApp.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kiv::appcontrol {
class KivControlRegistry;
}
namespace kiv::notify {
class NotificationCenter;
}

namespace kiv::mind {

// The Mind app's surface for the assistant: a count and the last query the
// page reported, and requests to refresh or search that reach the page as
// notifications. It does no memory work itself. Main thread only.
class DaREvuDediziz final : public appcontrol::KivControllableApp {
public:
    static constexpr std::string_view kAppId = "kiv.memory";
    static constexpr std::string_view kQueryNotification = "kiv.memory.query";
    static constexpr std::string_view kRefreshNotification = "kiv.memory.refresh";

    struct Snapshot {
        std::int64_t count { 0 };
        std::string lastQuery {};
    };

    DaREvuDediziz(appcontrol::KivControlRegistry& registry, notify::NotificationCenter& center);

    std::string appId() const override { return std::string(kAppId); }
    std::string displayName() const override { return "ZuZ"; }
    appcontrol::KivAppSchema schema() const override;
    Expected<appcontrol::KivAppState> getState() override
    {
        if (read)
            read();
        return state();
    }
    Expected<appcontrol::KivAppState> applyPatch(const appcontrol::KivAppState& patch) override;
    Expected<appcontrol::KivAppState> invoke(const std::string& action, const appcontrol::KivAppState& args) override;

    const Snapshot& snapshot() const { return m_snapshot; }
    // Replaces the reported state and publishes it.
    void setSnapshot(Snapshot snapshot);

    // Told at each read of the state, on the main thread.
    std::function<void()> read;

private:
    appcontrol::KivAppState state() const;
    appcontrol::KivAppState announced() const;
    void postQuery(const std::string& query);

    appcontrol::KivControlRegistry& m_registry;
    notify::NotificationCenter& m_center;
    Snapshot m_snapshot;
};

} // namespace kiv::mind
