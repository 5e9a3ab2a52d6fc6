/*
 * Puts a Qt property face on an ActiveAgentState, which holds the values. Setters convert Qt types
 * to standard ones and pass them to the state; they emit nothing themselves. The state reports a
 * change through the callback given at construction, and notify turns that report into the
 * matching signal. Getters read the state back and convert the other way.
 */
#include "KivAgentsQt/ActiveAgentModel.h"

#include <optional>
#include <utility>

namespace kiv::agents {

namespace {

// Null, invalid and unconvertible values all become an absent number. The text "0.5" gives 0.5,
// while "abc" gives nothing.
std::optional<double> numberOf(const QVariant& value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (value.isNull() || !value.isValid() || !ok)
        return std::nullopt;
    return number;
}

// Any value that is present goes through toString, so the number 3 becomes "3". A non-null empty
// string stays a present value and is not turned into an absent one.
std::optional<std::string> textOf(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    return value.toString().toStdString();
}

QVariant variantOf(const std::optional<double>& value)
{
    return value ? QVariant(*value) : QVariant();
}

} // namespace

// The callback captures this and is handed to a member. A QObject can be neither copied nor moved,
// so the pointer stays valid while m_state lives.
ActiveAgentModel::ActiveAgentModel(defaults::UserDefaults defaults, QObject* parent)
    : QObject(parent)
    , m_state(std::move(defaults), [this](ActiveAgentState::Property property) { notify(property); })
{
}

void ActiveAgentModel::notify(ActiveAgentState::Property property)
{
    // There is no default branch, so a compiler that checks enum switches can point out a property
    // added later without a signal here.
    switch (property) {
    case ActiveAgentState::Property::selectedAgentID:
        Q_EMIT selectedAgentIDChanged();
        return;
    case ActiveAgentState::Property::selectedOrbAvatar:
        Q_EMIT selectedOrbAvatarChanged();
        return;
    case ActiveAgentState::Property::selectedOrbHue:
        Q_EMIT selectedOrbHueChanged();
        return;
    case ActiveAgentState::Property::selectedOrbSaturation:
        Q_EMIT selectedOrbSaturationChanged();
        return;
    case ActiveAgentState::Property::selectedOrbBrightness:
        Q_EMIT selectedOrbBrightnessChanged();
        return;
    }
}

QString ActiveAgentModel::selectedAgentID() const
{
    return QString::fromStdString(m_state.selectedAgentID());
}

void ActiveAgentModel::setSelectedAgentID(const QString& id)
{
    m_state.setSelectedAgentID(id.toStdString());
}

QVariant ActiveAgentModel::selectedOrbAvatar() const
{
    const auto& avatar = m_state.selectedOrbAvatar();
    return avatar ? QVariant(QString::fromStdString(*avatar)) : QVariant();
}

void ActiveAgentModel::setSelectedOrbAvatar(const QVariant& avatar)
{
    m_state.setSelectedOrbAvatar(textOf(avatar));
}

QVariant ActiveAgentModel::selectedOrbHue() const
{
    return variantOf(m_state.selectedOrbHue());
}

void ActiveAgentModel::setSelectedOrbHue(const QVariant& hue)
{
    m_state.setSelectedOrbHue(numberOf(hue));
}

QVariant ActiveAgentModel::selectedOrbSaturation() const
{
    return variantOf(m_state.selectedOrbSaturation());
}

void ActiveAgentModel::setSelectedOrbSaturation(const QVariant& saturation)
{
    m_state.setSelectedOrbSaturation(numberOf(saturation));
}

QVariant ActiveAgentModel::selectedOrbBrightness() const
{
    return variantOf(m_state.selectedOrbBrightness());
}

void ActiveAgentModel::setSelectedOrbBrightness(const QVariant& brightness)
{
    m_state.setSelectedOrbBrightness(numberOf(brightness));
}

// Whether agentID is the active one is decided by the state, after all the arguments are
// converted. A part that does not convert arrives as absent, just as a null one does.
void ActiveAgentModel::applyAppearanceIfActive(const QString& agentID, const QVariant& orbAvatar, const QVariant& hue,
    const QVariant& saturation, const QVariant& brightness)
{
    m_state.applyAppearanceIfActive(agentID.toStdString(), textOf(orbAvatar), numberOf(hue), numberOf(saturation), numberOf(brightness));
}

} // namespace kiv::agents

#include "moc_ActiveAgentModel.cpp"
