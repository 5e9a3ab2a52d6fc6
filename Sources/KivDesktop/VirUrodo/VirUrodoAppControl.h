#pragma once

#include "KivAppControl/ViewStateApp.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::desktop::mods {

struct VirUrodoModuleSummary {
    std::string id;
    std::string displayName;
    std::string icon;
};

// What the store view last showed.
struct VirUrodoSnapshot {
    // "yours", "store", "published", "submissions" or "dev".
    std::string tab { "yours" };
    // Every module the store knows, in the store's order.
    std::vector<VirUrodoModuleSummary> modules;
    std::optional<std::string> hoveredID;
};

// The Mods app's surface for the assistant's app-control tools. It reads
// only the snapshot the store view published and hands each action to the
// view as a notice on the program's centre; with no view open an action
// reaches nothing. Main thread only.
class VirUrodoAppControl final : public appcontrol::ViewStateApp<VirUrodoSnapshot> {
public:
    static constexpr std::string_view kAppID = "kiv.virurodo";
    static constexpr std::string_view kSwitchTabNotification = "kiv.virurodo.switchTab";
    static constexpr std::string_view kSelectModuleNotification = "kiv.virurodo.selectModule";
    static constexpr std::string_view kRefreshNotification = "kiv.virurodo.refresh";
    // The state lists at most this many modules; "count" stays the true count.
    static constexpr std::size_t kMaxListedModules = 500;

    VirUrodoAppControl(appcontrol::KivControlRegistry& registry, notify::NotificationCenter& center);

    std::string appId() const override { return std::string(kAppID); }
    std::string displayName() const override { return "Mods"; }
    appcontrol::KivAppSchema schema() const override;

    Expected<appcontrol::KivAppState> invoke(const std::string& action, const appcontrol::KivAppState& args) override;

private:
    appcontrol::KivAppState currentState() const override;
};

} // namespace kiv::desktop::mods
