#pragma once

#include "KivDesktop/Shell/DesktopApp.h"

#include <QObject>
#include <QString>

#include <memory>
#include <string>

namespace kiv::modxpc {
class ModSubprocess;
}
namespace kiv::didodura {
class XPCProxyApp;
}

namespace kiv::desktop {

// The view of an app whose module runs in a module host: the host's
// surface, with the module's active app switched to this one while the view
// is shown ("activate" {"appId"}) and released when it goes ("deactivate").
class XPCProxyView : public QObject {
    Q_OBJECT

public:
    XPCProxyView(std::string appId, std::shared_ptr<modxpc::ModSubprocess> subprocess);
    ~XPCProxyView() override;

    // Points the view's surface item at the module's host.
    Q_INVOKABLE void attach(QObject* surfaceItem);
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();

private:
    std::string m_appId;
    std::shared_ptr<modxpc::ModSubprocess> m_subprocess;
    bool m_shown { false };
};

std::unique_ptr<AppView> makeXPCProxyView(const didodura::XPCProxyApp& app);

} // namespace kiv::desktop
