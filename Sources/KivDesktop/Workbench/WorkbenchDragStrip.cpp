/*
 * Translates a left-button drag on the strip into the panel controller's begin, move and end
 * calls, and keeps the pressed flag for QML. A normal release and a lost mouse grab end in the
 * same method, so a press cannot leave the drag open when the grab is taken away.
 */
#include "KivWorkbench/WorkbenchDragStrip.h"

#include "KivWorkbench/WorkbenchPanelController.h"

#include <QCursor>
#include <QMouseEvent>

namespace kiv::workbench {

WorkbenchDragStrip::WorkbenchDragStrip(QQuickItem* parent)
    : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    setCursor(Qt::OpenHandCursor);
}

QObject* WorkbenchDragStrip::controller() const
{
    return m_controller.data();
}

void WorkbenchDragStrip::setController(QObject* controller)
{
    // An object of another type casts to null and so clears the controller, just as null does.
    auto* panel = qobject_cast<WorkbenchPanelController*>(controller);
    if (panel == m_controller)
        return;
    m_controller = panel;
    Q_EMIT controllerChanged();
}

void WorkbenchDragStrip::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    setPressed(true);
    if (m_controller)
        m_controller->beginDrag(event->globalPosition());
}

void WorkbenchDragStrip::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (m_controller && m_pressed)
        m_controller->dragTo(event->globalPosition());
}

void WorkbenchDragStrip::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Qt may report the ungrab as well after a release; that second call finds the flag already
    // cleared and returns, so endDrag runs once per press.
    mouseUngrabEvent();
}

void WorkbenchDragStrip::mouseUngrabEvent()
{
    if (!m_pressed)
        return;
    setPressed(false);
    if (m_controller)
        m_controller->endDrag();
}

void WorkbenchDragStrip::setPressed(bool pressed)
{
    if (pressed == m_pressed)
        return;
    m_pressed = pressed;
    Q_EMIT pressedChanged();
}

} // namespace kiv::workbench

#include "moc_WorkbenchDragStrip.cpp"
