/*
 * Asks the file manager over the session bus first; with no bus, an error reply or no answer, the
 * default handler opens the parent folder instead.
 */
#include "Workspace.h"

#include "KivBase/Files.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QUrl>

namespace kiv::webdesigner::views {

void revealInFileManager(const std::string& path)
{
    const auto url = QUrl::fromLocalFile(QString::fromStdString(path));
    auto bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList { url.toString() } << QString();
        // Blocks the calling thread for at most two seconds; a timeout comes back as an error
        // message, not a reply, and falls through to the folder.
        if (bus.call(call, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage)
            return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(base::parentDirectory(path))));
}

} // namespace kiv::webdesigner::views
