#include "KivDesktop/Shell/AppSwitcherController.h"

#include "KivDesktop/Shell/DesktopAppHost.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QVariantMap>
#include <QWindow>

#include <algorithm>

namespace kiv::desktop {

namespace {

// The grave-accent key; with Shift held it reports the tilde.
bool isSwitcherKey(const QKeyEvent& event)
{
    return event.key() == Qt::Key_QuoteLeft || (event.key() == Qt::Key_AsciiTilde && event.modifiers().testFlag(Qt::ShiftModifier));
}

} // namespace

AppSwitcherController::AppSwitcherController(Scheduler& scheduler, QObject* parent)
    : QObject(parent)
    , m_scheduler(scheduler)
{
}

AppSwitcherController::~AppSwitcherController()
{
    uninstall();
}

void AppSwitcherController::startObservingMRU(DesktopAppHost& host)
{
    disconnect(m_mruObservation);
    m_appHost = &host;
    m_mruObservation = connect(&host, &DesktopAppHost::mruOrderChanged, this, &AppSwitcherController::reloadApps);
    reloadApps();
}

// During a session the tiles stay as they are, so the highlight keeps
// pointing at the same app; the next change after it brings them up to date.
void AppSwitcherController::reloadApps()
{
    if (!m_appHost || m_sessionActive)
        return;
    m_apps = m_appHost->mruApps();
    m_appRows.setRows(appsList());
}

void AppSwitcherController::install()
{
    if (m_installed || !QCoreApplication::instance())
        return;
    QCoreApplication::instance()->installEventFilter(this);
    m_installed = true;
}

void AppSwitcherController::uninstall()
{
    if (m_installed && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    m_installed = false;
    disconnect(m_mruObservation);
    m_hudReveal.cancel();
}

bool AppSwitcherController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    // A key event reaches the window first and is then handed on to its
    // items; deciding at the window sees each key once. The receiver is
    // only compared, never called: the web engine's own objects come from a
    // library without run-time type information.
    const auto windows = QGuiApplication::allWindows();
    if (std::find(windows.begin(), windows.end(), watched) == windows.end())
        return false;
    return handleKey(*static_cast<QKeyEvent*>(event));
}

bool AppSwitcherController::handleKey(const QKeyEvent& event)
{
    bool press = event.type() == QEvent::KeyPress;
    if (event.key() == Qt::Key_Control) {
        onModifierChange(press);
        return false;
    }
    if (!press)
        return false;
    if (isSwitcherKey(event) && event.modifiers().testFlag(Qt::ControlModifier)) {
        if (m_covered)
            return false;
        onSwitcherInvoke();
        return true;
    }
    if (event.key() == Qt::Key_Escape) {
        if (!m_sessionActive)
            return false;
        endSession();
        return true;
    }
    if (!m_sessionActive || m_apps.empty())
        return false;
    int count = static_cast<int>(m_apps.size());
    switch (event.key()) {
    case Qt::Key_Left:
        setHighlight(m_highlightIndex == 0 ? count - 1 : m_highlightIndex - 1);
        return true;
    case Qt::Key_Right:
        setHighlight((m_highlightIndex + 1) % count);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        commit();
        return true;
    default:
        return false;
    }
}

void AppSwitcherController::onModifierChange(bool ctrlDown)
{
    if (!ctrlDown && m_ctrlHeld && m_sessionActive)
        commit();
    m_ctrlHeld = ctrlDown;
}

void AppSwitcherController::onSwitcherInvoke()
{
    // The release is recognised even when the Ctrl press itself was not seen.
    m_ctrlHeld = true;
    if (m_apps.empty())
        return;
    if (m_sessionActive) {
        setHighlight((m_highlightIndex + 1) % static_cast<int>(m_apps.size()));
        return;
    }
    setSessionActive(true);
    setHighlight(m_apps.size() >= 2 ? 1 : 0);
    scheduleHUDReveal();
}

void AppSwitcherController::scheduleHUDReveal()
{
    m_hudReveal = m_scheduler.schedule(kHUDRevealDelay, [this] {
        if (m_sessionActive)
            setVisible(true);
    });
}

void AppSwitcherController::commit()
{
    m_hudReveal.cancel();
    if (m_highlightIndex >= 0 && m_highlightIndex < static_cast<int>(m_apps.size())) {
        auto id = QString::fromStdString(m_apps[static_cast<std::size_t>(m_highlightIndex)]->id());
        // The switch runs after the key event is done; the session ends now.
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                if (m_appHost)
                    m_appHost->activate(id);
            },
            Qt::QueuedConnection);
    }
    endSession();
}

void AppSwitcherController::endSession()
{
    m_hudReveal.cancel();
    setSessionActive(false);
    setVisible(false);
    setHighlight(0);
}

void AppSwitcherController::selectAndCommit(int index)
{
    if (!m_sessionActive || index < 0 || index >= static_cast<int>(m_apps.size()))
        return;
    setHighlight(index);
    commit();
}

void AppSwitcherController::cancelSession()
{
    if (m_sessionActive)
        endSession();
}

void AppSwitcherController::setCovered(bool covered)
{
    if (m_covered == covered)
        return;
    m_covered = covered;
    if (covered)
        cancelSession();
    Q_EMIT coveredChanged();
}

void AppSwitcherController::setHighlight(int index)
{
    if (m_highlightIndex == index)
        return;
    m_highlightIndex = index;
    Q_EMIT highlightIndexChanged();
}

void AppSwitcherController::setVisible(bool visible)
{
    if (m_isVisible == visible)
        return;
    m_isVisible = visible;
    Q_EMIT isVisibleChanged();
}

void AppSwitcherController::setSessionActive(bool active)
{
    if (m_sessionActive == active)
        return;
    m_sessionActive = active;
    Q_EMIT sessionActiveChanged();
}

QList<QVariantMap> AppSwitcherController::appsList() const
{
    QList<QVariantMap> list;
    for (const auto& app : m_apps)
        list.append(QVariantMap { { QStringLiteral("id"), QString::fromStdString(app->id()) },
            { QStringLiteral("displayName"), QString::fromStdString(app->displayName()) },
            { QStringLiteral("icon"), QString::fromStdString(app->icon()) } });
    return list;
}

} // namespace kiv::desktop

// Compiled here rather than with the module's other meta-objects, whose
// combined unit must see the brain's headers before any Qt header.
#include "moc_AppSwitcherController.cpp"
