#pragma once

#include "KivBase/Error.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <string>

namespace kiv::canvas::views {
class DesktopOpener;
}

namespace kiv::desktop {

// Copies a chosen 3D model file into `modelsFolder` (made with its parents)
// under its own name, or "<stem>-2", "-3"… when that is taken; a file that
// appears meanwhile is never replaced. Answers the new file's path.
Expected<std::string> importThreeDModel(const std::string& source, const std::string& modelsFolder);

// The gallery's "Import 3D": the copy, its path on the clipboard, and what
// the alert that follows says. Main thread only.
class ModelImporter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString modelsFolder READ modelsFolder CONSTANT)

public:
    ModelImporter(std::string modelsFolder, canvas::views::DesktopOpener& opener, QObject* parent = nullptr);

    QString modelsFolder() const { return QString::fromStdString(m_modelsFolder); }
    // {"imported": bool, "path", "text", "informativeText"}; an empty or
    // non-file address does nothing and answers an empty map.
    Q_INVOKABLE QVariantMap importModel(const QUrl& chosen);
    // "Show in Folder": the file selected in the file manager.
    // Why the folder could not be shown; empty when it was.
    Q_INVOKABLE QString showInFolder(const QString& path);

private:
    std::string m_modelsFolder;
    canvas::views::DesktopOpener& m_opener;
};

} // namespace kiv::desktop
