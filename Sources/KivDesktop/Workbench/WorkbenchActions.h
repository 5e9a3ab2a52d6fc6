#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace kiv::workbench {

// What the workbench views hand to the program: an image attachment of an
// assistant or tool message shown on the canvas.
class WorkbenchActions : public QObject {
    Q_OBJECT

public:
    using ShowOnCanvas = std::function<void(const QString& messageId, const QString& attachmentId)>;

    explicit WorkbenchActions(ShowOnCanvas showOnCanvas, QObject* parent = nullptr);

    Q_INVOKABLE void showAttachmentOnCanvas(const QString& messageId, const QString& attachmentId) const;

private:
    ShowOnCanvas m_showOnCanvas;
};

} // namespace kiv::workbench
