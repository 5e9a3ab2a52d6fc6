#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QLocalServer;

namespace kiv::base {
struct DataLayout;
}

namespace kiv::desktop {

// One desktop per data folder. The running desktop listens on a local socket
// named after its data folder; a second start finds it there, asks it to show
// a main window and ends, instead of failing on the gateway's port.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    // A path in a folder only this user can enter: the data folder when the
    // path fits a socket address, else the user's runtime folder.
    static std::string socketPath(const base::DataLayout& layout);

    // True when a running desktop took the request and showed its window.
    static bool askRunningToShow(const std::string& path);

    // Listens at `path` (a socket left by a desktop that died is replaced);
    // `show` runs on the main thread for every request. Nothing when the
    // socket cannot be made, which only costs the hand-over.
    static std::unique_ptr<SingleInstance> listen(const std::string& path, std::function<void()> show);

    SingleInstance(std::unique_ptr<QLocalServer> server, std::function<void()> show);
    ~SingleInstance() override;

private:
    void answer();

    std::unique_ptr<QLocalServer> m_server;
    std::function<void()> m_show;
};

} // namespace kiv::desktop
