/*
 * Hands web addresses and local paths to UrlOpener, and shows a file in its folder by asking the
 * file manager over the session bus, with opening the parent folder as the fallback.
 */
#include "KivCanvasQt/DesktopOpener.h"

#include "KivAppKitQt/UrlOpener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QUrl>

namespace kiv::canvas::views {

namespace {

constexpr const char* kFileManagerService = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

bool fileManagerShows(const QString& file)
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    auto call = QDBusMessage::createMethodCall(QString::fromLatin1(kFileManagerService), QString::fromLatin1(kFileManagerPath),
        QString::fromLatin1(kFileManagerService), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs, not paths, and then a startup id, which stays empty
    // here.
    call << QStringList { QUrl::fromLocalFile(file).toString() } << QString();
    // Blocks the calling thread for up to 2000 ms. A timeout or an error answer is not a
    // ReplyMessage, so both lead to the fallback.
    return bus.call(call, QDBus::Block, XdgDesktopOpener::kShowItemsTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

} // namespace

Expected<void> XdgDesktopOpener::open(const std::string& path)
{
    // The prefix match is case-sensitive; everything else goes on as a local path.
    if (path.starts_with("https://") || path.starts_with("http://"))
        return appkit::UrlOpener::openInBrowser(path);
    return appkit::UrlOpener::openLocal(path);
}

// The answer waits for the file manager, so a refusal is told to the person
// who asked, not lost in a callback.
Expected<void> XdgDesktopOpener::showInFolder(const std::string& path)
{
    auto file = QString::fromStdString(path);
    if (fileManagerShows(file))
        return {};
    return appkit::UrlOpener::openLocal(QFileInfo(file).absolutePath().toStdString());
}

} // namespace kiv::canvas::views
