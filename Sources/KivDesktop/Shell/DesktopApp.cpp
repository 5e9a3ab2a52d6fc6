#include "KivDidOdura/XPCProxyApp.h"

#include "KivDesktop/Shell/DesktopApp.h"
#include "KivDesktop/Shell/XPCProxyView.h"

namespace kiv::desktop {

namespace {

constexpr const char* kUnavailableView = "qrc:/qt/qml/Kiv/Desktop/UnavailableAppView.qml";

} // namespace

std::unique_ptr<AppView> unavailableAppView(const appkit::KivApp& app)
{
    auto name = QString::fromStdString(app.displayName());
    return std::make_unique<AppView>(QUrl(QString::fromLatin1(kUnavailableView)),
        QVariantMap { { QStringLiteral("icon"), QString::fromStdString(app.icon()) },
            { QStringLiteral("message"), QStringLiteral("%1 is not available in this build.").arg(name) } });
}

bool isBuilt(const appkit::KivApp& app)
{
    return dynamic_cast<const PlaceholderApp*>(&app) == nullptr;
}

std::unique_ptr<AppView> makeAppView(const appkit::KivApp& app)
{
    if (const auto* desktopApp = dynamic_cast<const DesktopApp*>(&app))
        return desktopApp->makeView();
    if (const auto* proxy = dynamic_cast<const didodura::XPCProxyApp*>(&app))
        return makeXPCProxyView(*proxy);
    return unavailableAppView(app);
}

} // namespace kiv::desktop

// Compiled here rather than with the module's other meta-objects, whose
// combined unit must see the brain's headers before any Qt header.
#include "moc_DesktopApp.cpp"
