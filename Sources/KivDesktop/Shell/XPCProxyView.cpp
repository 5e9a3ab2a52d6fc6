/*
 * Tells a hosted module when its view is shown and hidden, and hands the module's subprocess to
 * the surface item. The m_shown flag pairs the calls: appeared sends "activate" once, and
 * disappeared or the destructor sends "deactivate" if that happened. Both go through callModule,
 * which invokes the module on a detached thread.
 */
#include "KivDidOdura/XPCProxyApp.h"
#include "KivBase/KIVLog.h"
#include "KivModXPC/ModSubprocess.h"

#include "KivDesktop/Shell/XPCProxyView.h"

#include "KivBase/Json.h"
#include "KivDesktop/Shell/HostSurfaceItem.h"

#include <cstdio>
#include <thread>

namespace kiv::desktop {

namespace {

constexpr const char* kProxyView = "qrc:/qt/qml/Kiv/Desktop/XPCProxyAppView.qml";

// A module call may take as long as the module likes; it runs off the main
// thread and holds only what it needs, so a view that goes away meanwhile
// does not wait for it.
void callModule(std::shared_ptr<modxpc::ModSubprocess> subprocess, std::string appId, std::string channel, std::string payload, bool report)
{
    // The shared pointer keeps the subprocess object alive until invoke returns, and the strings
    // are moved in. Nothing here refers to the view, which a detached thread may outlive.
    std::thread([subprocess = std::move(subprocess), appId = std::move(appId), channel = std::move(channel), payload = std::move(payload),
                    report] {
        auto reply = subprocess->invoke(channel, payload);
        if (!report)
            return;
        if (reply)
            base::KIVLog::debug("activate ok id=" + appId, "XPCProxy");
        else
            base::KIVLog::warn("activate failed id=" + appId + " err=" + reply.error().description(), "XPCProxy");
    }).detach();
}

} // namespace

XPCProxyView::XPCProxyView(std::string appId, std::shared_ptr<modxpc::ModSubprocess> subprocess)
    : m_appId(std::move(appId))
    , m_subprocess(std::move(subprocess))
{
}

XPCProxyView::~XPCProxyView()
{
    // Covers a view destroyed while still shown; after an earlier disappeared call the flag is
    // false and this does nothing.
    disappeared();
}

void XPCProxyView::attach(QObject* surfaceItem)
{
    // An object of another type, a null one or a missing subprocess leaves the surface as it was.
    if (auto* item = qobject_cast<HostSurfaceItem*>(surfaceItem); item && m_subprocess)
        item->setHost(m_subprocess);
}

void XPCProxyView::appeared()
{
    if (m_shown || !m_subprocess)
        return;
    m_shown = true;
    base::KIVLog::debug("onAppear id=" + m_appId, "XPCProxy");
    // For the app id "notes" the payload is {"appId":"notes"}; if the dump yields no value, the
    // call goes out with an empty payload.
    auto payload = json::checkedDump(json::Value { { "appId", m_appId } }).value_or("");
    callModule(m_subprocess, m_appId, "activate", payload, true);
}

void XPCProxyView::disappeared()
{
    if (!m_shown)
        return;
    m_shown = false;
    base::KIVLog::debug("onDisappear id=" + m_appId, "XPCProxy");
    callModule(m_subprocess, m_appId, "deactivate", "", false);
}

std::unique_ptr<AppView> makeXPCProxyView(const didodura::XPCProxyApp& app)
{
    // The model has to exist before the view, whose properties carry its pointer. Parenting it to
    // the view afterwards makes the view's destruction delete it, which also sends a pending
    // "deactivate".
    auto* model = new XPCProxyView(app.id(), app.subprocess());
    auto view = std::make_unique<AppView>(QUrl(QString::fromLatin1(kProxyView)), QVariantMap { { "proxy", QVariant::fromValue<QObject*>(model) } });
    model->setParent(view.get());
    return view;
}

} // namespace kiv::desktop

#include "moc_XPCProxyView.cpp"
