#pragma once

#include "KivAgents/ActiveAgentState.h"

#include <QObject>
#include <QString>
#include <QVariant>

namespace kiv::agents {

// The active agent for the desktop's views and models. The desktop's
// composition root makes the one instance and passes it down; an absent orb
// part reads as a null QVariant. Lives on the main thread.
class ActiveAgentModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selectedAgentID READ selectedAgentID WRITE setSelectedAgentID NOTIFY selectedAgentIDChanged)
    Q_PROPERTY(QVariant selectedOrbAvatar READ selectedOrbAvatar WRITE setSelectedOrbAvatar NOTIFY selectedOrbAvatarChanged)
    Q_PROPERTY(QVariant selectedOrbHue READ selectedOrbHue WRITE setSelectedOrbHue NOTIFY selectedOrbHueChanged)
    Q_PROPERTY(QVariant selectedOrbSaturation READ selectedOrbSaturation WRITE setSelectedOrbSaturation NOTIFY selectedOrbSaturationChanged)
    Q_PROPERTY(QVariant selectedOrbBrightness READ selectedOrbBrightness WRITE setSelectedOrbBrightness NOTIFY selectedOrbBrightnessChanged)

public:
    // `defaults` is the standard settings domain in the program.
    explicit ActiveAgentModel(defaults::UserDefaults defaults, QObject* parent = nullptr);

    ActiveAgentState& state() { return m_state; }

    QString selectedAgentID() const;
    void setSelectedAgentID(const QString& id);
    QVariant selectedOrbAvatar() const;
    void setSelectedOrbAvatar(const QVariant& avatar);
    QVariant selectedOrbHue() const;
    void setSelectedOrbHue(const QVariant& hue);
    QVariant selectedOrbSaturation() const;
    void setSelectedOrbSaturation(const QVariant& saturation);
    QVariant selectedOrbBrightness() const;
    void setSelectedOrbBrightness(const QVariant& brightness);

    Q_INVOKABLE void applyAppearanceIfActive(const QString& agentID, const QVariant& orbAvatar, const QVariant& hue,
        const QVariant& saturation, const QVariant& brightness);

Q_SIGNALS:
    void selectedAgentIDChanged();
    void selectedOrbAvatarChanged();
    void selectedOrbHueChanged();
    void selectedOrbSaturationChanged();
    void selectedOrbBrightnessChanged();

private:
    void notify(ActiveAgentState::Property property);

    ActiveAgentState m_state;
};

} // namespace kiv::agents
