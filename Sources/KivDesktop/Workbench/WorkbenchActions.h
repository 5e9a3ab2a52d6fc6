#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace kiv::workbench {

// What the workbench views hand to the program: an image attachment of an
// assistant or tool message shown on the canvas, and a file shown in its
// folder by the file manager.
class WorkbenchActions : public QObject {
    Q_OBJECT

public:
    using ShowOnCanvas = std::function<void(const QString& messageId, const QString& attachmentId)>;

    // Why the folder could not be shown; empty when it was.
    using ShowInFolder = std::function<QString(const QString& path)>;

    explicit WorkbenchActions(ShowOnCanvas showOnCanvas, ShowInFolder showInFolder = {}, QObject* parent = nullptr);

    Q_INVOKABLE void showAttachmentOnCanvas(const QString& messageId, const QString& attachmentId) const;
    // Why nothing was shown; empty when it was.
    Q_INVOKABLE QString showInFolder(const QString& path) const;

private:
    ShowOnCanvas m_showOnCanvas;
    ShowInFolder m_showInFolder;
};

} // namespace kiv::workbench
