/*
 * Turns the forge state's change notices into Qt properties and signals that QML can bind to, and
 * builds the scene and cloud objects on request. The observer set up in the constructor is the
 * path from state to signals. Phase, running and overlay mode are read from the state at each
 * call, while the last shown value and the display name are kept here so that their signals fire
 * only on a real change.
 */
#include "KivDesktop/Forging/ForgingView.h"

#include "KivDesktop/Forging/CodeCloud.h"
#include "KivDesktop/Forging/ForgingScene.h"
#include "KivDesktop/Forging/ForgingState.h"
#include "KivDesktop/Forging/SymbolSamples.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QScreen>

namespace kiv::desktop::forging {

namespace {

constexpr const char* kDisplays[] = { "overlay", "panel", "cloud" };

} // namespace

ForgingView::ForgingView(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    readDisplay();
    m_shown = shown();
    m_subscription = m_deps.state.observe([this](const Change& change) {
        if (change.property == Property::phase) {
            // Read before phaseChanged goes out, so a view that reacts to the new forge already
            // finds the current display.
            if (m_deps.state.currentPhase() == Phase::starting)
                readDisplay();
            Q_EMIT phaseChanged();
        }
        if (change.property == Property::overlayMode)
            Q_EMIT overlayModeChanged();
        // Shown depends on both the phase and the dismissal, so it is compared after each change;
        // going from starting to writing keeps it true and emits nothing.
        if (auto now = shown(); now != m_shown) {
            m_shown = now;
            Q_EMIT shownChanged();
        }
    });
}

ForgingView::~ForgingView() = default;

QString ForgingView::readDisplay()
{
    auto picked = m_deps.settings.stringForKey(kDisplayKey).value_or(kDisplays[0]);
    auto display = QString::fromLatin1(kDisplays[0]);
    // A stored value that matches no known name leaves the default: "grid" gives "overlay".
    for (const auto* known : kDisplays)
        if (picked == known)
            display = QString::fromLatin1(known);
    if (!m_deps.displayShown)
        display = QStringLiteral("none");
    if (display != m_display) {
        m_display = display;
        Q_EMIT displayChanged();
    }
    return m_display;
}

bool ForgingView::shown() const
{
    return running() && !m_deps.state.dismissed();
}

bool ForgingView::running() const
{
    return m_deps.state.currentPhase() != Phase::idle;
}

bool ForgingView::overlayMode() const
{
    return m_deps.state.overlayMode();
}

QString ForgingView::phase() const
{
    return QString::fromLatin1(rawValue(m_deps.state.currentPhase()));
}

void ForgingView::dismiss()
{
    m_deps.state.dismiss();
}

QObject* ForgingView::openScene(QObject* owner)
{
    auto mainScreen = []() -> std::optional<QSizeF> {
        if (auto* screen = QGuiApplication::primaryScreen())
            return QSizeF(screen->geometry().size());
        return std::nullopt;
    };
    auto* scene = new ForgingScene({ .state = m_deps.state, .trace = m_deps.trace, .mainScreen = mainScreen }, owner ? owner : this);
    // The parent deletes the scene, so the QML engine's garbage collector must not.
    QQmlEngine::setObjectOwnership(scene, QQmlEngine::CppOwnership);
    return scene;
}

std::unique_ptr<CodeCloud> ForgingView::makeCloud(std::function<void()> changed) const
{
    return std::make_unique<CodeCloud>(CodeCloud::Dependencies { .scheduler = m_deps.scheduler,
        .mainQueue = m_deps.mainQueue,
        .center = m_deps.center,
        .forging = m_deps.state,
        .appSymbol = m_deps.appSymbol,
        .symbolSamples = symbolSamples,
        .changed = std::move(changed) });
}

} // namespace kiv::desktop::forging
