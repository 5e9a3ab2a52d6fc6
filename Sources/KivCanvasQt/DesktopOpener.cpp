#include "KivCanvasQt/DesktopOpener.h"

#include "KivBase/KIVLog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <cstdio>

namespace kiv::canvas::views {

namespace {

constexpr const char* kFileManagerService = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

// The argument list is handed over as it is: no shell reads the path.
void xdgOpen(const QString& target)
{
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), { target }))
        base::KIVLog::warn("xdg-open could not be started for " + target.toStdString() + "; install xdg-utils to open files", "DesktopOpener");
}

} // namespace

void XdgDesktopOpener::open(const std::string& path)
{
    xdgOpen(QString::fromStdString(path));
}

void XdgDesktopOpener::showInFolder(const std::string& path)
{
    auto file = QString::fromStdString(path);
    auto folder = QFileInfo(file).absolutePath();
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        xdgOpen(folder);
        return;
    }
    auto call = QDBusMessage::createMethodCall(QString::fromLatin1(kFileManagerService), QString::fromLatin1(kFileManagerPath),
        QString::fromLatin1(kFileManagerService), QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(file).toString() } << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* finished) {
        if (QDBusPendingReply<> reply = *finished; reply.isError())
            xdgOpen(folder);
        finished->deleteLater();
    });
}

} // namespace kiv::canvas::views
