#pragma once

#include "KivAppControl/KivControlRegistry.h"
#include "KivAppControl/KivControllableApp.h"

#include <memory>
#include <string_view>

namespace kiv::imagegen {
class CreationsList;
}

namespace kiv::desktop {

// The Creations app's surface for the assistant: a summary of the creations
// list, read afresh at every call, and the deletion of one creation by id.
// Main thread only, as the list is.
class CreationsAppControl final : public appcontrol::KivControllableApp {
public:
    static constexpr std::string_view kAppID = "ai.qavo.apps.creations";
    // How many items the state lists.
    static constexpr std::size_t kListedItems = 50;

    CreationsAppControl(appcontrol::KivControlRegistry& registry, std::shared_ptr<imagegen::CreationsList> list);

    std::string appId() const override { return std::string(kAppID); }
    std::string displayName() const override { return "Creations"; }
    appcontrol::KivAppSchema schema() const override;

    Expected<appcontrol::KivAppState> getState() override;
    // Nothing is settable: the state comes back unchanged.
    Expected<appcontrol::KivAppState> applyPatch(const appcontrol::KivAppState& patch) override;
    Expected<appcontrol::KivAppState> invoke(const std::string& action, const appcontrol::KivAppState& args) override;

    // Publishes the current state to the registry's listeners.
    void notifyExternalChange();

private:
    appcontrol::KivAppState currentState() const;

    appcontrol::KivControlRegistry& m_registry;
    std::shared_ptr<imagegen::CreationsList> m_list;
};

} // namespace kiv::desktop
