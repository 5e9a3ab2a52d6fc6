#pragma once

#include "KivAppControl/KivControlRegistry.h"
#include "KivAppControl/KivControllableApp.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::notify {
class NotificationCenter;
}

namespace kiv::webdesigner {
class WebDesignerStore;
}

namespace kiv::webdesigner::views {

// The Web Designer's surface for the assistant's app-control tools. Its
// state is the last snapshot the window published; "refresh" and
// "open_project" reach the window as notices on the program's centre, and
// "delete_project" asks the store and answers with what it did. Main thread only.
class WebDesignerAppControl final : public appcontrol::KivControllableApp {
public:
    static constexpr std::string_view kAppID = "ai.qavo.apps.webdesigner";
    static constexpr std::string_view openProjectNotification = "kiv.webdesigner.openProject";
    static constexpr std::string_view refreshNotification = "kiv.webdesigner.refresh";

    struct ProjectSummary {
        std::string id;
        std::string name;
        bool isDraft = false;
        std::optional<std::string> lastDeployURL;
    };
    struct Snapshot {
        std::vector<ProjectSummary> projects;
        std::optional<std::string> openProjectID;
    };

    WebDesignerAppControl(appcontrol::KivControlRegistry& registry, notify::NotificationCenter& center, WebDesignerStore& store);

    std::string appId() const override { return std::string(kAppID); }
    std::string displayName() const override { return "Web Designer"; }
    appcontrol::KivAppSchema schema() const override;

    Expected<appcontrol::KivAppState> getState() override;
    // Nothing is settable: the state comes back unchanged.
    Expected<appcontrol::KivAppState> applyPatch(const appcontrol::KivAppState& patch) override;
    Expected<appcontrol::KivAppState> invoke(const std::string& action, const appcontrol::KivAppState& args) override;

    const Snapshot& snapshot() const { return m_snapshot; }
    // Keeps the window's newest state and announces it to the registry's listeners.
    void setSnapshot(Snapshot snapshot);

private:
    appcontrol::KivAppState currentState() const;

    appcontrol::KivControlRegistry& m_registry;
    notify::NotificationCenter& m_center;
    WebDesignerStore& m_store;
    Snapshot m_snapshot;
};

} // namespace kiv::webdesigner::views
