/*
 * Reduces a window's state to one flag, whether it can be seen, and signals only when that flag
 * flips. Expose, show and hide events arrive through an event filter and visibility changes
 * through a signal; both lead to update(), which works the flag out afresh from the window.
 */
#include "KivAvatars/WindowExposure.h"

#include <QEvent>

namespace kiv::desktop {

WindowExposure::WindowExposure(QObject* parent)
    : QObject(parent)
{
}

WindowExposure::~WindowExposure()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

// The old window's filter and connection go first, so it can no longer trigger updates. A null
// window is accepted and leaves the flag false.
void WindowExposure::setWindow(QWindow* window)
{
    if (window == m_window)
        return;
    if (m_window) {
        m_window->removeEventFilter(this);
        disconnect(m_visibility);
    }
    m_window = window;
    if (m_window) {
        m_window->installEventFilter(this);
        m_visibility = connect(m_window, &QWindow::visibilityChanged, this, &WindowExposure::update);
    }
    Q_EMIT windowChanged();
    update();
}

bool WindowExposure::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && (event->type() == QEvent::Expose || event->type() == QEvent::Show || event->type() == QEvent::Hide))
        update();
    // The event is only observed: the base class's answer lets it travel on to the window.
    return QObject::eventFilter(watched, event);
}

void WindowExposure::update()
{
    auto visibility = m_window ? m_window->visibility() : QWindow::Hidden;
    bool shown = m_window && m_window->isExposed() && visibility != QWindow::Hidden && visibility != QWindow::Minimized;
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
}

} // namespace kiv::desktop

#include "moc_WindowExposure.cpp"
