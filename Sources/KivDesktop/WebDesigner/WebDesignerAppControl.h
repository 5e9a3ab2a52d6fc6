#pragma once

#include "KivAppControl/KivControlRegistry.h"
#include "KivAppControl/KivControllableApp.h"
#include "KivAppControl/ViewStateApp.h"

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

// One project of the list the window published.
struct WebDesignerProjectSummary {
    std::string id;
    std::string name;
    bool isDraft = false;
    std::optional<std::string> lastDeployURL;
};

struct WebDesignerSnapshot {
    std::vector<WebDesignerProjectSummary> projects;
    std::optional<std::string> openProjectID;
};

// The Web Designer's surface for the assistant's app-control tools. Its
// state is the last snapshot the window published; "refresh" and
// "open_project" reach the window as notices on the program's centre, and
// "delete_project" asks the store and answers with what it did. Main thread only.
class WebDesignerAppControl final : public appcontrol::ViewStateApp<WebDesignerSnapshot> {
public:
    static constexpr std::string_view kAppID = "ai.qavo.apps.webdesigner";
    static constexpr std::string_view openProjectNotification = "kiv.webdesigner.openProject";
    static constexpr std::string_view refreshNotification = "kiv.webdesigner.refresh";

    using ProjectSummary = WebDesignerProjectSummary;
    using Snapshot = WebDesignerSnapshot;

    WebDesignerAppControl(appcontrol::KivControlRegistry& registry, notify::NotificationCenter& center, WebDesignerStore& store);

    std::string appId() const override { return std::string(kAppID); }
    std::string displayName() const override { return "Web Designer"; }
    appcontrol::KivAppSchema schema() const override;

    Expected<appcontrol::KivAppState> invoke(const std::string& action, const appcontrol::KivAppState& args) override;

private:
    appcontrol::KivAppState currentState() const override;

    WebDesignerStore& m_store;
};

} // namespace kiv::webdesigner::views
