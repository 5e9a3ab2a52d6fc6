/*
 * Passes requests from the workbench's views on to two callbacks given at construction, and does
 * nothing for a callback that is not set.
 */
#include "KivWorkbench/WorkbenchActions.h"

namespace kiv::workbench {

WorkbenchActions::WorkbenchActions(ShowOnCanvas showOnCanvas, ShowInFolder showInFolder, QObject* parent)
    : QObject(parent)
    , m_showOnCanvas(std::move(showOnCanvas))
    , m_showInFolder(std::move(showInFolder))
{
}

void WorkbenchActions::showAttachmentOnCanvas(const QString& messageId, const QString& attachmentId) const
{
    if (m_showOnCanvas)
        m_showOnCanvas(messageId, attachmentId);
}

// The callback WindowWorkbench supplies returns an error message, or an empty string once the
// folder was shown.
QString WorkbenchActions::showInFolder(const QString& path) const
{
    if (!m_showInFolder || path.isEmpty())
        return {};
    return m_showInFolder(path);
}

} // namespace kiv::workbench

#include "moc_WorkbenchActions.cpp"
