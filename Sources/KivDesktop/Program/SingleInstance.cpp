#include "KivDesktop/Program/SingleInstance.h"

#include "KivBase/DataLayout.h"
#include "KivBase/Environment.h"
#include "KivBase/Files.h"
#include "KivBase/Hash.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>

#include <fmt/format.h>

#include <filesystem>

#include <unistd.h>

namespace kiv::desktop {

namespace {

constexpr char kShow[] = "show\n";
constexpr char kShown[] = "shown\n";
// A socket address holds at most 107 bytes of path on Linux.
constexpr std::size_t kMaxSocketPath = 100;
// Connecting is at once (a socket nobody listens on refuses at once too);
// it waits only while a running desktop's backlog is full.
constexpr int kConnectLimitMs = 10'000;
// Once connected, a desktop is there: a busy machine can keep its window's
// thread from the request for many seconds, and giving up early would only
// start a second desktop that fails on the gateway's port. A desktop that
// ends meanwhile closes the socket, which ends the wait at once.
constexpr int kAnswerLimitMs = 60'000;

} // namespace

std::string SingleInstance::socketPath(const base::DataLayout& layout)
{
    auto inData = layout.state + "/desktop.sock";
    if (inData.size() <= kMaxSocketPath)
        return inData;
    return fmt::format("{}/kiv-{}-{}.sock", layout.runtime.value_or("/tmp"), ::getuid(), base::sha256Hex(layout.data).substr(0, 16));
}

bool SingleInstance::askRunningToShow(const std::string& path)
{
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path));
    if (!socket.waitForConnected(kConnectLimitMs))
        return false;
    QDeadlineTimer deadline(kAnswerLimitMs);
    socket.write(kShow);
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
        return false;
    while (!socket.canReadLine())
        if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return false;
    return socket.readLine() == kShown;
}

std::unique_ptr<SingleInstance> SingleInstance::listen(const std::string& path, std::function<void()> show)
{
    (void)base::createDirectories(std::filesystem::path(path).parent_path().string());
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    auto name = QString::fromStdString(path);
    if (!server->listen(name)) {
        // Nothing answered at the path (the caller asked first), so what is
        // there is a socket a desktop that died left behind.
        QLocalServer::removeServer(name);
        if (!server->listen(name))
            return nullptr;
    }
    return std::make_unique<SingleInstance>(std::move(server), std::move(show));
}

SingleInstance::SingleInstance(std::unique_ptr<QLocalServer> server, std::function<void()> show)
    : m_server(std::move(server))
    , m_show(std::move(show))
{
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::answer);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

void SingleInstance::answer()
{
    while (auto* socket = m_server->nextPendingConnection()) {
        socket->setReadBufferSize(64);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            if (socket->readLine(64) == kShow) {
                m_show();
                socket->write(kShown);
            }
            socket->disconnectFromServer();
        });
    }
}

} // namespace kiv::desktop
