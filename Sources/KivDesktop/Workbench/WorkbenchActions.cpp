#include "KivWorkbench/WorkbenchActions.h"

namespace kiv::workbench {

WorkbenchActions::WorkbenchActions(ShowOnCanvas showOnCanvas, QObject* parent)
    : QObject(parent)
    , m_showOnCanvas(std::move(showOnCanvas))
{
}

void WorkbenchActions::showAttachmentOnCanvas(const QString& messageId, const QString& attachmentId) const
{
    if (m_showOnCanvas)
        m_showOnCanvas(messageId, attachmentId);
}

} // namespace kiv::workbench

#include "moc_WorkbenchActions.cpp"
