/*
 * Runs the life of the floating panel: a start notice creates it on first use and fades it in, and
 * a completion with a target app or a dismissal fades it out. The window is built once and kept
 * hidden between forges. m_visible holds whether the panel is meant to be up, not what the window
 * reports: it is set before a fade begins, and the geometry, focus and end-of-fade handlers
 * consult it before they touch the window.
 */
#include "KivDesktop/Forging/StormPanelController.h"

#include "KivBase/Json.h"
#include "KivDesktop/Forging/ForgingState.h"
#include "KivDesktop/Forging/ForgingView.h"
#include "KivNotifications/ForgeNoticeNames.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QQmlComponent>
#include <QQmlEngine>

#include <fmt/format.h>

namespace kiv::desktop::forging {

namespace {

constexpr const char* kPanelTag = "STORM-PANEL";
constexpr const char* kPanelName = "kiv.forging.stormPanel";
constexpr const char* kPanelSource = "qrc:/Kiv/Desktop/StormPanel.qml";

const char* yesNo(bool value)
{
    return value ? "true" : "false";
}

std::string frameText(const QWindow* window)
{
    auto frame = window->geometry();
    return fmt::format("(({}, {}), ({}, {}))", frame.x(), frame.y(), frame.width(), frame.height());
}

bool isPanel(const QWindow* window)
{
    // Qt::Tool is made of several type bits and testFlag() asks for all of them, so an ordinary
    // window, which shares just one, does not pass.
    return window->flags().testFlag(Qt::Tool) || window->type() == Qt::Popup || window->type() == Qt::ToolTip;
}

bool isStormPanel(const QWindow* window)
{
    return window->objectName() == QLatin1String(kPanelName);
}

} // namespace

StormPanelController::StormPanelController(Dependencies dependencies)
    : m_deps(dependencies)
{
    auto& center = m_deps.center;
    m_observers.push_back(center.addObserver(
        notify::forge::kStarted,
        [this](const notify::Notification&) {
            // Reads the setting now instead of the kept name, so the choice is current whether
            // this notice or the state's phase change comes first.
            if (m_deps.view.readDisplay() != QLatin1String("panel"))
                return;
            diag("forge.started observer fired");
            installAndShowIfPossible();
        },
        m_deps.mainQueue));
    m_observers.push_back(center.addObserver(
        notify::forge::kCompleted,
        [this](const notify::Notification& n) {
            auto target = json::stringIfPresent(n.userInfo, "targetAppID").value_or("");
            // A completion without a target app leaves an open panel as it is.
            if (target.empty() || !m_visible)
                return;
            m_close = m_deps.scheduler.schedule(kCloseDelay, [this] { hide(); });
        },
        m_deps.mainQueue));
    // A dismissed scene leaves no empty panel over the window taking its clicks.
    m_dismissal = m_deps.state.observe([this](const Change& change) {
        // The change names the property but not its new value, so the flag is read too.
        if (change.property == Property::dismissed && m_deps.state.dismissed() && m_visible)
            hide();
    });
}

StormPanelController::~StormPanelController()
{
    // The main window and the application object are not owned here and their handlers use this
    // object, so they are cut off before the members go.
    for (auto& connection : m_connections)
        QObject::disconnect(connection);
}

void StormPanelController::installAndShowIfPossible()
{
    auto windows = QGuiApplication::topLevelWindows();
    diag(fmt::format("installAndShowIfPossible \u2014 {} NSApp.windows, isInstalled={}", windows.size(), yesNo(m_panel != nullptr)));
    // A window is picked only while no panel exists; later forges go straight to show() with the
    // one picked first.
    if (!m_panel) {
        if (windows.isEmpty()) {
            diag("  NO main window found, skipping install");
            return;
        }
        QQuickWindow* picked = nullptr;
        // The loop runs on after a pick so that each window gets its trace line.
        for (qsizetype index = 0; index < windows.size(); ++index) {
            auto* window = windows[index];
            diag(fmt::format("  win[{}] vis={} panel={} storm={} class={} frame={}", index, yesNo(window->isVisible()), yesNo(isPanel(window)),
                yesNo(isStormPanel(window)), window->metaObject()->className(), frameText(window)));
            // The cast gives null for a window that is not a Qt Quick one, and the search then
            // goes on to the next.
            if (!picked && window->isVisible() && !isPanel(window) && !isStormPanel(window))
                picked = qobject_cast<QQuickWindow*>(window);
        }
        if (!picked) {
            diag("  NO main window found, skipping install");
            return;
        }
        diag(fmt::format("  picked main window class={} frame={}", picked->metaObject()->className(), frameText(picked)));
        install(picked);
    }
    diag(fmt::format("calling show() \u2014 panel exists={}", yesNo(m_panel != nullptr)));
    show();
}

void StormPanelController::install(QQuickWindow* mainWindow)
{
    if (m_panel)
        return;
    QQmlComponent component(&m_deps.engine, QUrl(QString::fromLatin1(kPanelSource)));
    // Passed as an initial property, so the panel's bindings find the view from their first
    // evaluation. Until the cast below succeeds, the result stays in this pointer, which deletes
    // it on the failure path.
    std::unique_ptr<QObject> made(component.createWithInitialProperties({ { QStringLiteral("forging"), QVariant::fromValue<QObject*>(&m_deps.view) } }));
    auto* panel = qobject_cast<QQuickWindow*>(made.get());
    if (!panel) {
        diag("install failed \u2014 " + component.errorString().toStdString());
        return;
    }
    made.release();
    m_panel.reset(panel);
    m_mainWindow = mainWindow;
    auto followIt = [this] { follow(); };
    // With the panel as context object, these connections also end when the panel is destroyed.
    for (auto signal : { &QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged })
        m_connections.push_back(QObject::connect(mainWindow, signal, m_panel.get(), followIt));
    // Losing the focus hides the window but leaves m_visible set, which is how the return to the
    // active state knows to show it again, without a fade.
    m_connections.push_back(QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, m_panel.get(), [this](Qt::ApplicationState state) {
        if (!m_panel || !m_visible)
            return;
        if (state == Qt::ApplicationActive) {
            m_panel->show();
            m_panel->raise();
        } else {
            m_panel->hide();
        }
    }));
}

void StormPanelController::follow()
{
    if (m_panel && m_mainWindow && m_visible)
        m_panel->setGeometry(m_mainWindow->geometry());
}

void StormPanelController::show()
{
    if (!m_panel || !m_mainWindow) {
        diag(fmt::format("show() ABORT \u2014 panel={} mainWindow={}", yesNo(m_panel != nullptr), yesNo(m_mainWindow != nullptr)));
        return;
    }
    // A second start while the panel is up must not restart the fade from opacity 0, which would
    // make it blink.
    if (m_visible) {
        diag("show() \u2014 already visible");
        return;
    }
    m_close.cancel();
    m_visible = true;
    // Two animations on the same opacity would overwrite each other's values, so the running one
    // is stopped first. Stopping also deletes it, and the QPointer then becomes null by itself.
    if (m_fade)
        m_fade->stop();
    m_panel->setTransientParent(m_mainWindow);
    m_panel->setGeometry(m_mainWindow->geometry());
    // Made transparent before it is shown, so it does not flash at full opacity before the fade
    // begins.
    m_panel->setOpacity(0);
    m_panel->show();
    m_panel->raise();
    diag(fmt::format("show() \u2014 panel level=3 wb level=-1 frame={} isVisible={} isOnScreen={}", frameText(m_panel.get()),
        yesNo(m_panel->isVisible()), yesNo(m_panel->isExposed())));
    auto* fade = new QPropertyAnimation(m_panel.get(), "opacity", m_panel.get());
    fade->setDuration(kFadeInMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::InQuad);
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void StormPanelController::hide()
{
    m_close.cancel();
    // Cleared before the fade-out starts, so regaining the focus or moving the main window during
    // it no longer acts on the panel.
    m_visible = false;
    if (!m_panel)
        return;
    diag("hide()");
    if (m_fade)
        m_fade->stop();
    // No start value is set, so the fade begins at the present opacity: a panel closed at 0.4
    // during its fade-in goes from 0.4 to 0 without a jump.
    auto* fade = new QPropertyAnimation(m_panel.get(), "opacity", m_panel.get());
    fade->setDuration(kFadeOutMs);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::OutQuad);
    QObject::connect(fade, &QPropertyAnimation::finished, m_panel.get(), [this] {
        // The panel may have been shown again by the time this runs, and must then stay up.
        if (m_panel && !m_visible)
            m_panel->hide();
    });
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void StormPanelController::diag(const std::string& message) const
{
    m_deps.trace.append(kPanelTag, message);
}

} // namespace kiv::desktop::forging
