#pragma once

#include "KivAppControl/KivControllableApp.h"

#include <string_view>

namespace kiv::appcontrol {
class KivControlRegistry;
}

namespace kiv::didodura {

class ModuleDraftStore;

// The module maker's face for the assistant's app_* tools: the drafts and
// the active draft as state, the active draft as the one settable parameter,
// and five actions on drafts. It keeps no state of its own; every read and
// change goes to the draft store. Main thread only, like the store.
class DidOduraAppControl final : public appcontrol::KivControllableApp {
public:
    static constexpr std::string_view kAppId = "kiv.didodura";
    static constexpr std::string_view kDisplayName = "Vaz Evuvi";

    DidOduraAppControl(ModuleDraftStore& store, appcontrol::KivControlRegistry& registry);

    std::string appId() const override { return std::string(kAppId); }
    std::string displayName() const override { return std::string(kDisplayName); }
    appcontrol::KivAppSchema schema() const override;

    Expected<appcontrol::KivAppState> getState() override;
    // Invalid values are ignored; no state change is announced.
    Expected<appcontrol::KivAppState> applyPatch(const appcontrol::KivAppState& patch) override;
    // Argument problems are reported before the store is touched; a
    // successful action announces the new state.
    Expected<appcontrol::KivAppState> invoke(const std::string& action, const appcontrol::KivAppState& args) override;

private:
    appcontrol::KivAppState state() const;
    Expected<void> run(const std::string& action, const appcontrol::KivAppState& args);
    Expected<void> publish(const appcontrol::KivAppState& args);

    ModuleDraftStore& m_store;
    appcontrol::KivControlRegistry& m_registry;
};

} // namespace kiv::didodura
