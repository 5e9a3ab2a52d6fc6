#pragma once

#include "KivUserDefaults/UserDefaults.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::agents {

// Which agent the user talks to and how its orb looks right now. The desktop's
// composition root makes the one instance and hands it to every part that
// addresses or shows the active agent. Only the id survives a restart. Used
// on the main thread only.
class ActiveAgentState {
public:
    static constexpr std::string_view selectedIDKey = "kiv.activeAgent.selectedID";
    static constexpr std::string_view velloResetKey = "kiv.activeAgent.velloReset.v1";
    static constexpr std::string_view defaultAgentID = "vello";

    enum class Property {
        selectedAgentID,
        selectedOrbAvatar,
        selectedOrbHue,
        selectedOrbSaturation,
        selectedOrbBrightness,
    };

    // Called after a property changed value.
    using Observer = std::function<void(Property)>;

    // Reads the stored selection from `defaults` (the standard domain in the
    // program). The first start with this behaviour selects the default
    // agent once, over whatever an earlier version stored.
    explicit ActiveAgentState(defaults::UserDefaults defaults, Observer observer = {});

    const std::string& selectedAgentID() const { return m_selectedAgentID; }
    const std::optional<std::string>& selectedOrbAvatar() const { return m_selectedOrbAvatar; }
    std::optional<double> selectedOrbHue() const { return m_selectedOrbHue; }
    std::optional<double> selectedOrbSaturation() const { return m_selectedOrbSaturation; }
    std::optional<double> selectedOrbBrightness() const { return m_selectedOrbBrightness; }

    // Stores the id in the settings on every call; notifies only a change.
    void setSelectedAgentID(std::string id);
    void setSelectedOrbAvatar(std::optional<std::string> avatar);
    void setSelectedOrbHue(std::optional<double> hue);
    void setSelectedOrbSaturation(std::optional<double> saturation);
    void setSelectedOrbBrightness(std::optional<double> brightness);

    // Shows an agent's stored look, but only when it is the active agent; an
    // absent part clears that property.
    void applyAppearanceIfActive(std::string_view agentID, std::optional<std::string> orbAvatar, std::optional<double> hue,
        std::optional<double> saturation, std::optional<double> brightness);

private:
    template <typename T>
    void assign(T& field, T value, Property property);

    defaults::UserDefaults m_defaults;
    Observer m_observer;
    std::string m_selectedAgentID;
    std::optional<std::string> m_selectedOrbAvatar;
    std::optional<double> m_selectedOrbHue;
    std::optional<double> m_selectedOrbSaturation;
    std::optional<double> m_selectedOrbBrightness;
};

} // namespace kiv::agents
