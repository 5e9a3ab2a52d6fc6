#include "KivDesktop/Shell/DrawerDropTarget.h"

#include "KivDesktop/Shell/DrawerDrop.h"

#include <QMimeData>

namespace kiv::desktop {

DrawerDropTarget::DrawerDropTarget(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemAcceptsDrops, true);
}

QObject* DrawerDropTarget::handler() const
{
    return m_handler.data();
}

void DrawerDropTarget::setHandler(QObject* handler)
{
    auto* drop = qobject_cast<DrawerDrop*>(handler);
    if (m_handler == drop)
        return;
    m_handler = drop;
    Q_EMIT handlerChanged();
}

bool DrawerDropTarget::acceptsCopy(QDropEvent& event) const
{
    return m_handler && event.mimeData() && !event.mimeData()->formats().isEmpty() && (event.possibleActions() & Qt::CopyAction);
}

void DrawerDropTarget::dragEnterEvent(QDragEnterEvent* event)
{
    if (!acceptsCopy(*event)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    setTargeted(true);
}

void DrawerDropTarget::dragMoveEvent(QDragMoveEvent* event)
{
    if (!acceptsCopy(*event)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DrawerDropTarget::dragLeaveEvent(QDragLeaveEvent* event)
{
    setTargeted(false);
    event->accept();
}

void DrawerDropTarget::dropEvent(QDropEvent* event)
{
    setTargeted(false);
    if (!acceptsCopy(*event) || !m_handler->handleDrawerDrop(*event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DrawerDropTarget::setTargeted(bool targeted)
{
    if (m_targeted == targeted)
        return;
    m_targeted = targeted;
    Q_EMIT targetedChanged();
}

} // namespace kiv::desktop

#include "moc_DrawerDropTarget.cpp"
