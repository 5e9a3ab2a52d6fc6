#include "KivWorkbench/WorkbenchDropTarget.h"

#include <QMimeData>

namespace kiv::workbench {

WorkbenchDropTarget::WorkbenchDropTarget(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemAcceptsDrops, true);
}

bool WorkbenchDropTarget::accepts(const QMimeData* mime) const
{
    if (!mime || !isEnabled())
        return false;
    return m_accepts ? m_accepts(*mime) : mime->hasUrls() || mime->hasImage();
}

void WorkbenchDropTarget::dragEnterEvent(QDragEnterEvent* event)
{
    if (!accepts(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setTargeted(true);
}

void WorkbenchDropTarget::dragMoveEvent(QDragMoveEvent* event)
{
    if (m_targeted)
        event->acceptProposedAction();
    else
        event->ignore();
}

void WorkbenchDropTarget::dragLeaveEvent(QDragLeaveEvent*)
{
    setTargeted(false);
}

void WorkbenchDropTarget::dropEvent(QDropEvent* event)
{
    setTargeted(false);
    const bool taken = accepts(event->mimeData()) && m_handler && m_handler(*event->mimeData());
    if (taken)
        event->acceptProposedAction();
    else
        event->ignore();
}

void WorkbenchDropTarget::setTargeted(bool targeted)
{
    if (targeted == m_targeted)
        return;
    m_targeted = targeted;
    Q_EMIT targetedChanged();
}

} // namespace kiv::workbench

#include "moc_WorkbenchDropTarget.cpp"
