#pragma once

#include "KivAppControl/KivControllableApp.h"
#include "KivSettingsCore/SettingsStores.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv::appcontrol {
class KivControlRegistry;
}

namespace kiv::settings {

class LoginItem;

// The Settings app's surface for the assistant: fifteen of its preferences,
// read from and written to the same user defaults its sections bind, and
// one action that clears them. A patch is checked whole (each value's type,
// then its range or cases) before anything is written, so a refused patch
// changes nothing. Main thread only, like the sections.
class SettingsAppControl final : public appcontrol::KivControllableApp {
public:
    static constexpr std::string_view kAppId = "kiv.settings";
    static constexpr std::string_view kRestoreDefaults = "restore_defaults";
    static constexpr std::string_view kLaunchAtLoginKey = "ai.qavo.kiv.general.launchAtLogin";
    // Stands for the configuration's memory switch, which the consciousness
    // loop reads.
    static constexpr std::string_view kMemoryEnabledKey = "ai.qavo.kiv.intelligence.memoryEnabled";

    struct Dependencies {
        defaults::UserDefaults& settings;
        config::AppConfig& config;
        appcontrol::KivControlRegistry& registry;
        // Follows the launch-at-login switch.
        LoginItem& loginItem;
    };

    explicit SettingsAppControl(Dependencies dependencies);

    std::string appId() const override { return std::string(kAppId); }
    std::string displayName() const override { return "Settings"; }
    appcontrol::KivAppSchema schema() const override;
    Expected<appcontrol::KivAppState> getState() override;
    Expected<appcontrol::KivAppState> applyPatch(const appcontrol::KivAppState& patch) override;
    Expected<appcontrol::KivAppState> invoke(const std::string& action, const appcontrol::KivAppState& args) override;

    // The stored keys "restore_defaults" removes, in order.
    static std::vector<std::string> restoredKeys();

private:
    Expected<appcontrol::KivAppState> announcedState();

    Dependencies m_deps;
};

} // namespace kiv::settings
