/*
 * Filters the drag events of the window it sits in and claims those whose text the controller
 * recognises as a creation while they are over this item. Returning true from the filter keeps an
 * event from the window's normal delivery; returning false lets it travel on to the items below.
 * An accepted enter sets the targeted state, moves keep or end it, and a leave or drop clears it.
 * The controller turns dragged text into an ID and carries out the drop.
 */
#include "KivWebDesignerWeb/PreviewDropTarget.h"

#include "KivWebDesignerWeb/WebPreviewController.h"

#include <QMimeData>

#include <utility>

namespace kiv::webdesigner::views {

PreviewDropTarget::PreviewDropTarget(QQuickItem* parent)
    : QQuickItem(parent)
{
}

QObject* PreviewDropTarget::controller() const
{
    return m_controller;
}

void PreviewDropTarget::setController(QObject* controller)
{
    // An object of another type casts to null, so passing one detaches the current controller just
    // as null does.
    auto* next = qobject_cast<WebPreviewController*>(controller);
    if (next == m_controller)
        return;
    m_controller = next;
    Q_EMIT controllerChanged();
}

// An empty result means the drag is not ours; a non-empty one also proves that a controller is
// set.
QString PreviewDropTarget::creationID(const QDropEvent& event) const
{
    const auto* data = event.mimeData();
    if (!m_controller || !data || !data->hasText())
        return {};
    return m_controller->creationID(data->text());
}

void PreviewDropTarget::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change != ItemSceneChange)
        return;
    // The filter must leave the old window before the new one is stored, or events of a window
    // this item has left would still arrive. When the item is taken out of its scene, the new
    // window is null and no filter is installed.
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = value.window;
    if (m_window)
        m_window->installEventFilter(this);
}

bool PreviewDropTarget::isOver(const QDropEvent& event) const
{
    // Events caught at the window carry scene positions, so they are mapped into this item before
    // the bounds test. A hidden item claims nothing.
    return isVisible() && contains(mapFromScene(event.position()));
}

bool PreviewDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
        return entered(static_cast<QDragEnterEvent&>(*event));
    case QEvent::DragMove:
        return moved(static_cast<QDragMoveEvent&>(*event));
    case QEvent::DragLeave:
        // A leave is passed on even when the drag was ours, so the items below can end their own
        // drag state.
        setTargeted(false);
        return false;
    case QEvent::Drop:
        return dropped(static_cast<QDropEvent&>(*event));
    default:
        return false;
    }
}

bool PreviewDropTarget::entered(QDragEnterEvent& event)
{
    if (!isOver(event))
        return false;
    // The controller is told of each drag that enters over the item, before it is known whether
    // the drag will be claimed, so it also hears of those passed on below.
    if (m_controller) {
        const auto* data = event.mimeData();
        const bool hasText = data && data->hasText();
        m_controller->dragEntered(data ? data->formats() : QStringList {}, hasText, hasText ? data->text() : QString());
    }
    if (creationID(event).isEmpty())
        return false;
    event.setDropAction(Qt::CopyAction);
    event.accept();
    setTargeted(true);
    return true;
}

bool PreviewDropTarget::moved(QDragMoveEvent& event)
{
    // Moves are handled only for a drag claimed on entering; others pass through untouched.
    if (!m_targeted)
        return false;
    if (!isOver(event) || creationID(event).isEmpty()) {
        setTargeted(false);
        return false;
    }
    event.setDropAction(Qt::CopyAction);
    event.accept();
    return true;
}

bool PreviewDropTarget::dropped(QDropEvent& event)
{
    // The state ends with the drop whatever comes of it, so the hover display cannot outlast the
    // drag.
    const bool wasTargeted = std::exchange(m_targeted, false);
    if (wasTargeted)
        Q_EMIT targetedChanged();
    // Position and text are judged afresh, not inferred from the targeted state. With an ID in
    // hand, the controller used below is known to exist.
    const auto id = isOver(event) ? creationID(event) : QString();
    if (id.isEmpty())
        return false;
    event.setDropAction(Qt::CopyAction);
    event.accept();
    m_controller->dropCreation(id);
    return true;
}

void PreviewDropTarget::setTargeted(bool targeted)
{
    if (m_targeted == targeted)
        return;
    m_targeted = targeted;
    Q_EMIT targetedChanged();
}

} // namespace kiv::webdesigner::views
