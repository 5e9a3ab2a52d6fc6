/*
 * Answers Qt's drag events by asking the derived item for a drop action, and keeps the targeted
 * flag in step: an accepted enter sets it, a leave or a drop clears it.
 */
#include "KivAppKitQt/DropTargetItem.h"

#include <QMimeData>

namespace kiv::appkit {

namespace {

void acceptWith(QDropEvent& event, std::optional<Qt::DropAction> action)
{
    if (!action) {
        event.ignore();
        return;
    }
    event.setDropAction(*action);
    event.accept();
}

} // namespace

DropTargetItem::DropTargetItem(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemAcceptsDrops, true);
}

void DropTargetItem::dragEnterEvent(QDragEnterEvent* event)
{
    auto action = actionFor(*event);
    acceptWith(*event, action);
    if (action)
        setTargeted(true);
}

void DropTargetItem::dragMoveEvent(QDragMoveEvent* event)
{
    acceptWith(*event, moveActionFor(*event));
}

void DropTargetItem::dragLeaveEvent(QDragLeaveEvent* event)
{
    setTargeted(false);
    event->accept();
}

void DropTargetItem::dropEvent(QDropEvent* event)
{
    setTargeted(false);
    auto action = actionFor(*event);
    // The order matters: take runs only once an action is granted and data is present, and its
    // false turns the drop into a refusal.
    acceptWith(*event, action && event->mimeData() && take(*event->mimeData()) ? action : std::nullopt);
}

void DropTargetItem::setTargeted(bool targeted)
{
    // Signals only real changes, so a leave after a refused enter stays silent.
    if (m_targeted == targeted)
        return;
    m_targeted = targeted;
    Q_EMIT targetedChanged();
}

} // namespace kiv::appkit

#include "moc_DropTargetItem.cpp"
