/*
 * Holds the active agent's id and orb look in memory, with only the id written to the user
 * defaults. The constructor loads or resets that id; after that the setters go through assign,
 * which drops equal values and tells the observer which property changed. A write that fails is
 * logged and goes no further, so the selection in memory can be ahead of the stored one.
 */
#include "KivAgents/ActiveAgentState.h"

#include "KivBase/KIVLog.h"
#include "KivBrain/Agents/BuiltInAgents.h"

#include <iostream>
#include <utility>

namespace kiv::agents {

// The brain reads the agent in use from the same setting.
static_assert(ActiveAgentState::selectedIDKey == brain::builtinagents::agentInUseKey);

namespace {

void reportFailedWrite(const Expected<void>& written)
{
    if (!written)
        base::KIVLog::warn("could not store the active agent: " + written.error().message, "ActiveAgentState");
}

} // namespace

ActiveAgentState::ActiveAgentState(defaults::UserDefaults defaults, Observer observer)
    : m_defaults(std::move(defaults))
    , m_observer(std::move(observer))
{
    // Both branches set the field directly instead of through assign, so the observer hears
    // nothing of the initial selection.
    if (m_defaults.boolForKey(velloResetKey)) {
        m_selectedAgentID = m_defaults.stringForKey(selectedIDKey).value_or(std::string(defaultAgentID));
        return;
    }
    m_selectedAgentID = defaultAgentID;
    // The id goes in before the flag, because once the flag is stored later starts trust the
    // stored id.
    reportFailedWrite(m_defaults.setString(selectedIDKey, defaultAgentID));
    reportFailedWrite(m_defaults.setBool(velloResetKey, true));
}

template <typename T>
void ActiveAgentState::assign(T& field, T value, Property property)
{
    if (field == value)
        return;
    // The field changes before the observer runs, so an observer that reads the getter gets the
    // new value.
    field = std::move(value);
    if (m_observer)
        m_observer(property);
}

void ActiveAgentState::setSelectedAgentID(std::string id)
{
    // The write must come first, since the next line moves the id away.
    reportFailedWrite(m_defaults.setString(selectedIDKey, id));
    assign(m_selectedAgentID, std::move(id), Property::selectedAgentID);
}

void ActiveAgentState::setSelectedOrbAvatar(std::optional<std::string> avatar)
{
    assign(m_selectedOrbAvatar, std::move(avatar), Property::selectedOrbAvatar);
}

void ActiveAgentState::setSelectedOrbHue(std::optional<double> hue)
{
    assign(m_selectedOrbHue, hue, Property::selectedOrbHue);
}

void ActiveAgentState::setSelectedOrbSaturation(std::optional<double> saturation)
{
    assign(m_selectedOrbSaturation, saturation, Property::selectedOrbSaturation);
}

void ActiveAgentState::setSelectedOrbBrightness(std::optional<double> brightness)
{
    assign(m_selectedOrbBrightness, brightness, Property::selectedOrbBrightness);
}

void ActiveAgentState::applyAppearanceIfActive(std::string_view agentID, std::optional<std::string> orbAvatar,
    std::optional<double> hue, std::optional<double> saturation, std::optional<double> brightness)
{
    if (agentID != m_selectedAgentID)
        return;
    // Up to four notifications follow, one for each part that differs, and the first can arrive
    // while the later parts still hold the old look.
    setSelectedOrbAvatar(std::move(orbAvatar));
    setSelectedOrbHue(hue);
    setSelectedOrbSaturation(saturation);
    setSelectedOrbBrightness(brightness);
}

} // namespace kiv::agents
