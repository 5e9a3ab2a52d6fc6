/*
 * Holds back expensive content until a window has shown a frame; once open, the gate stays open.
 */
#include "KivAvatars/FrameGate.h"

namespace kiv::desktop {

FrameGate::FrameGate(QObject* parent)
    : QObject(parent)
{
}

void FrameGate::setWindow(QQuickWindow* window)
{
    if (window == m_window)
        return;
    // Otherwise a frame of the previous window could open the gate.
    disconnect(m_swapped);
    m_window = window;
    Q_EMIT windowChanged();
    if (!window || m_open)
        return;
    // Swapped on the render thread; the gate opens on its own.
    m_swapped = connect(window, &QQuickWindow::frameSwapped, this, [this] { QMetaObject::invokeMethod(this, &FrameGate::open, Qt::QueuedConnection); },
        Qt::DirectConnection);
    // An idle window may swap no frame on its own, so one is requested.
    window->update();
}

void FrameGate::open()
{
    // Several swaps can queue this call before the first one runs.
    if (m_open)
        return;
    m_open = true;
    disconnect(m_swapped);
    Q_EMIT opened();
}

} // namespace kiv::desktop

#include "moc_FrameGate.cpp"
