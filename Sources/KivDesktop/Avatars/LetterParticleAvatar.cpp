/*
 * Draws an agent's letter as moving particles in a Qt Quick item. Property setters pass letter,
 * style and colours to the particle model; a timer steps the model and requests a repaint, and
 * paint draws its current state. The timer runs only while the window is shown and motion is not
 * reduced, and reschedule is the one place that starts it. A change that may alter the rate must
 * therefore stop the timer first and then call reschedule.
 */
#include "KivAvatars/LetterParticleAvatar.h"

#include "KivOrbRenderers/OrbEnvironmentNotifier.h"
#include "KivOrbRenderers/OrbFrame.h"
#include "KivTheme/AudioLevelProviding.h"

#include <QPainter>
#include <QQuickWindow>

#include <cmath>

namespace kiv::desktop {

namespace {

constexpr double kSmallView = 48;
constexpr int kSmallRate = 10;
constexpr int kActiveRate = 30;
constexpr int kInactiveRate = 4;

// Tells a missing or unusable value from a real zero: null, text that is no number, NaN and
// infinity all give nullopt, so each caller picks its own default.
std::optional<double> numberIn(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    auto number = value.toDouble(&ok);
    return ok && std::isfinite(number) ? std::optional(number) : std::nullopt;
}

} // namespace

// Changes of the motion setting and of the window's exposure both lead to reschedule, which reads
// the two states afresh instead of trusting the signal.
LetterParticleAvatar::LetterParticleAvatar(QQuickItem* parent)
    : QQuickPaintedItem(parent)
    , m_particles(orbs::OrbEnvironment::now())
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &LetterParticleAvatar::tick);
    connect(&orbs::OrbEnvironmentNotifier::shared(), &orbs::OrbEnvironmentNotifier::motionChanged, this, &LetterParticleAvatar::reschedule);
    connect(&m_exposure, &WindowExposure::shownChanged, this, &LetterParticleAvatar::reschedule);
}

void LetterParticleAvatar::setLetter(const QString& letter)
{
    if (letter == m_letter)
        return;
    m_letter = letter;
    m_particles.setLetter(letter);
    Q_EMIT inputsChanged();
    Q_EMIT particlesChanged();
    update();
}

void LetterParticleAvatar::setAgentID(const QString& agentID)
{
    if (agentID == m_agentID)
        return;
    m_agentID = agentID;
    reloadStyle();
    Q_EMIT inputsChanged();
}

void LetterParticleAvatar::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    // A new timer at the new rate, as the rate may change with it.
    m_timer.stop();
    reschedule();
    Q_EMIT inputsChanged();
}

void LetterParticleAvatar::setArguments(const QVariantMap& arguments)
{
    if (arguments == m_arguments)
        return;
    m_arguments = arguments;
    auto size = numberIn(arguments.value(QStringLiteral("particleSizeMul")));
    m_particleSizeMul = static_cast<float>(size.value_or(1.0));
    auto explosion = numberIn(arguments.value(QStringLiteral("explosionMulOverride")));
    m_explosionOverride = explosion ? std::optional(static_cast<float>(*explosion)) : std::nullopt;
    // A boolean true converts to 1, so both true and a number other than zero switch the reaction
    // on; a missing argument leaves it off.
    m_reactsToAudio = numberIn(arguments.value(QStringLiteral("reactsToAudio"))).value_or(0) != 0;
    // A custom colour cleared stays in the style until the agent changes.
    m_customHue = numberIn(arguments.value(QStringLiteral("customHue")));
    m_customSaturation = numberIn(arguments.value(QStringLiteral("customSaturation")));
    m_customBrightness = numberIn(arguments.value(QStringLiteral("customBrightness")));
    applyCustomColours();
    Q_EMIT inputsChanged();
    update();
}

QVariant LetterParticleAvatar::customHue() const
{
    return m_customHue ? QVariant(*m_customHue) : QVariant();
}

// Clearing the custom hue keeps the last one in force until the agent
// changes, which brings the table's hue back.
void LetterParticleAvatar::setCustomHue(const QVariant& hue)
{
    auto value = numberIn(hue);
    if (value == m_customHue)
        return;
    m_customHue = value;
    applyCustomColours();
    Q_EMIT inputsChanged();
    update();
}

// The table's style goes in first and the custom colours over it. In the other order the table row
// would replace them.
void LetterParticleAvatar::reloadStyle()
{
    m_particles.setStyle(AgentParticleStyle::forAgent(m_agentID));
    applyCustomColours();
    Q_EMIT particlesChanged();
    update();
}

void LetterParticleAvatar::applyCustomColours()
{
    m_particles.recolour(m_customHue, m_customSaturation, m_customBrightness);
}

// The view size is twice the item's shorter side, so an item of 24 or less gets the small rate,
// active or not. An item of 40 has view size 80 and gets 30 steps a second when active, otherwise
// 4.
int LetterParticleAvatar::rateForView() const
{
    if (m_particles.viewSize() <= kSmallView)
        return kSmallRate;
    return m_active ? kActiveRate : kInactiveRate;
}

void LetterParticleAvatar::updateViewSize()
{
    auto side = std::min(width(), height());
    // An item not laid out yet, or collapsed, keeps its last view size instead of passing zero to
    // the particles.
    if (side <= 0)
        return;
    auto before = m_particles.viewSize();
    m_particles.setViewSize(2 * side);
    // Restarts the timer only on a real change. A wider item with the same height may keep its
    // shorter side, and its animation then runs on undisturbed.
    if (m_particles.viewSize() != before) {
        m_timer.stop();
        reschedule();
        Q_EMIT particlesChanged();
    }
}

void LetterParticleAvatar::reschedule()
{
    auto wasRunning = m_timer.isActive();
    if (!m_exposure.isShown() || orbs::OrbEnvironment::reduceMotion()) {
        m_timer.stop();
    } else if (!m_timer.isActive()) {
        // Intervals are whole milliseconds: 30 steps a second give 33 ms, 10 give 100 ms and 4
        // give 250 ms. A running timer is left alone, as restarting it would delay the next step.
        m_timer.start(static_cast<int>(std::lround(1000.0 / rateForView())));
    }
    if (wasRunning != m_timer.isActive())
        Q_EMIT runningChanged();
    // Repaints even when the timer is stopped, so that an item with reduced motion still shows its
    // letter.
    update();
}

void LetterParticleAvatar::tick()
{
    // The provider is fetched anew on each tick, so one that is replaced while the avatar runs is
    // picked up at the next step.
    if (m_reactsToAudio)
        m_energy = theme::AvatarAudio::provider()->level();
    m_particles.step(m_energy, orbs::OrbEnvironment::now(), m_explosionOverride);
    ++m_tickCount;
    Q_EMIT ticked();
    update();
}

void LetterParticleAvatar::paint(QPainter* painter)
{
    m_drawnCount = m_particles.paint(*painter, size(), orbs::OrbEnvironment::now(), m_particleSizeMul);
    Q_EMIT painted();
}

void LetterParticleAvatar::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        // The window is null when the item leaves its scene. The exposure must be told before
        // reschedule asks it whether anything is shown.
        m_exposure.setWindow(value.window);
        reschedule();
    }
}

void LetterParticleAvatar::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A mere move does not affect the particles, so only a new size is followed up.
    if (newGeometry.size() != oldGeometry.size())
        updateViewSize();
}

} // namespace kiv::desktop

#include "moc_LetterParticleAvatar.cpp"
