/*
 * Passes drags on to one DrawerDrop: a drag is accepted, as a copy, only while a handler is set
 * and the drag carries some format and allows copying.
 */
#include "KivDesktop/Shell/DrawerDropTarget.h"

#include "KivDesktop/Shell/DrawerDrop.h"

#include <QMimeData>

namespace kiv::desktop {

QObject* DrawerDropTarget::handler() const
{
    return m_handler.data();
}

void DrawerDropTarget::setHandler(QObject* handler)
{
    // An object of any other type casts to null, which clears the handler.
    auto* drop = qobject_cast<DrawerDrop*>(handler);
    if (m_handler == drop)
        return;
    m_handler = drop;
    Q_EMIT handlerChanged();
}

std::optional<Qt::DropAction> DrawerDropTarget::actionFor(const QDropEvent& event) const
{
    const bool copies = m_handler && event.mimeData() && !event.mimeData()->formats().isEmpty() && (event.possibleActions() & Qt::CopyAction);
    return copies ? std::optional(Qt::CopyAction) : std::nullopt;
}

bool DrawerDropTarget::take(const QMimeData& mime)
{
    return m_handler && m_handler->handleDrawerDrop(mime);
}

} // namespace kiv::desktop

#include "moc_DrawerDropTarget.cpp"
