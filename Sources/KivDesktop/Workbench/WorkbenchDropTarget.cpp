/*
 * Decides which drags the drawer accepts, by a check that can be replaced, and passes the dropped
 * data to a handler.
 */
#include "KivWorkbench/WorkbenchDropTarget.h"

#include <QMimeData>

namespace kiv::workbench {

bool WorkbenchDropTarget::accepts(const QMimeData* mime) const
{
    if (!mime || !isEnabled())
        return false;
    // A check that was set replaces the default completely; without one, URLs or an image are
    // enough, and plain text alone is refused.
    return m_accepts ? m_accepts(*mime) : mime->hasUrls() || mime->hasImage();
}

std::optional<Qt::DropAction> WorkbenchDropTarget::actionFor(const QDropEvent& event) const
{
    return accepts(event.mimeData()) ? std::optional(event.proposedAction()) : std::nullopt;
}

std::optional<Qt::DropAction> WorkbenchDropTarget::moveActionFor(const QDragMoveEvent& event) const
{
    return targeted() ? std::optional(event.proposedAction()) : std::nullopt;
}

bool WorkbenchDropTarget::take(const QMimeData& mime)
{
    return m_handler && m_handler(mime);
}

} // namespace kiv::workbench

#include "moc_WorkbenchDropTarget.cpp"
