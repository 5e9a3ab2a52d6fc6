#pragma once

#include "KivAvatars/LetterParticles.h"
#include "KivAvatars/WindowExposure.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QTimer>
#include <QVariant>

#include <optional>

namespace kiv::desktop {

// The agent's letter in particles, as the orb view shows it for the
// "letter" style. It takes the orb's inputs (`letter`, `agentID`,
// `isActive`, `arguments`: particleSizeMul, explosionMulOverride,
// reactsToAudio, isConnectedToBase, customHue, customSaturation,
// customBrightness) and ticks 10 times a second up to a 48-point view, else
// 30 while active and 4 while not; not at all while its window is not
// exposed or motion is reduced. The view counts as twice the avatar's square
// (the smaller side of this item) for the number and size of particles, and
// draws inside that square.
class LetterParticleAvatar : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString letter READ letter WRITE setLetter NOTIFY inputsChanged)
    Q_PROPERTY(QString agentID READ agentID WRITE setAgentID NOTIFY inputsChanged)
    Q_PROPERTY(bool isActive READ isActive WRITE setActive NOTIFY inputsChanged)
    // The orb's colour; the style record gives the letter's own.
    Q_PROPERTY(QColor color MEMBER m_color NOTIFY inputsChanged)
    Q_PROPERTY(QVariantMap arguments READ arguments WRITE setArguments NOTIFY inputsChanged)
    Q_PROPERTY(QVariant customHue READ customHue WRITE setCustomHue NOTIFY inputsChanged)

    // What it does, read-only.
    Q_PROPERTY(int particleCount READ particleCount NOTIFY particlesChanged)
    Q_PROPERTY(int tickRate READ tickRate NOTIFY runningChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(int tickCount READ tickCount NOTIFY ticked)
    Q_PROPERTY(int drawnCount READ drawnCount NOTIFY painted)

public:
    explicit LetterParticleAvatar(QQuickItem* parent = nullptr);

    QString letter() const { return m_letter; }
    void setLetter(const QString& letter);
    QString agentID() const { return m_agentID; }
    void setAgentID(const QString& agentID);
    bool isActive() const { return m_active; }
    void setActive(bool active);
    QVariantMap arguments() const { return m_arguments; }
    void setArguments(const QVariantMap& arguments);
    QVariant customHue() const;
    void setCustomHue(const QVariant& hue);

    int particleCount() const { return static_cast<int>(m_particles.particles().size()); }
    // Ticks a second of the rate it runs at, 0 when stopped.
    int tickRate() const { return m_timer.isActive() ? rateForView() : 0; }
    bool running() const { return m_timer.isActive(); }
    int tickCount() const { return m_tickCount; }
    int drawnCount() const { return m_drawnCount; }
    const LetterParticles& particles() const { return m_particles; }
    // The rate for the current view size and activity, running or not.
    int rateForView() const;

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void inputsChanged();
    void particlesChanged();
    void runningChanged();
    void ticked();
    void painted();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void reloadStyle();
    void applyCustomColours();
    void updateViewSize();
    void reschedule();
    void tick();

    QString m_letter;
    QString m_agentID;
    bool m_active { false };
    QColor m_color;
    QVariantMap m_arguments;
    std::optional<double> m_customHue;
    std::optional<double> m_customSaturation;
    std::optional<double> m_customBrightness;
    float m_particleSizeMul { 1 };
    std::optional<float> m_explosionOverride;
    bool m_reactsToAudio { false };
    float m_energy { 0 };
    LetterParticles m_particles;
    QTimer m_timer;
    WindowExposure m_exposure;
    int m_tickCount { 0 };
    int m_drawnCount { 0 };
};

} // namespace kiv::desktop
