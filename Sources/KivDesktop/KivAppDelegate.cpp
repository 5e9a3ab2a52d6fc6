// The brain's headers name members "slots" and "emit": they come before Qt's.
#include "KivBrain/DesktopModeBridge.h"

#include "KivDesktop/KivAppDelegate.h"

#include "KivBase/Environment.h"
#include "KivDesktop/DesktopServices.h"

#include <QGuiApplication>
#include <QPainter>
#include <QWindow>

namespace kiv::desktop {

namespace {

constexpr int kIconSide = 1024;
constexpr int kIconMargin = 100;
constexpr std::string_view kMainWindowName = "kiv.main";

} // namespace

// Scales the whole image into a centred square on a transparent canvas: 1024 - 2 * 100 leaves 824
// pixels a side. A source that is not square is stretched to fit.
QImage macIconWithMargin(const QImage& image)
{
    QImage icon(kIconSide, kIconSide, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(QRect(kIconMargin, kIconMargin, kIconSide - 2 * kIconMargin, kIconSide - 2 * kIconMargin), image, image.rect());
    painter.end();
    return icon;
}

bool isAppleSilicon()
{
    auto arch = base::environmentValue("KIV_OVERRIDE_ARCH");
    // Only the override is consulted: "x86_64" or "intel", in exactly that case, gives false; an
    // unset variable or any other value gives true.
    return !(arch && (*arch == "x86_64" || *arch == "intel"));
}

KivAppDelegate::KivAppDelegate(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_trace(dependencies.trace)
    , m_settings(std::move(dependencies.settings))
    , m_desktopMode(dependencies.desktopMode)
    , m_embeddingServer(dependencies.embeddingServer)
    , m_scheduler(dependencies.scheduler)
    , m_icon(std::move(dependencies.icon))
{
}

void KivAppDelegate::applicationDidFinishLaunching()
{
    m_launched = true;
    m_trace.append("Delegate", "applicationDidFinishLaunching — Self.shared set");
    if (!m_icon.isNull())
        QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(macIconWithMargin(m_icon))));
    // The embedding server goes first at quit; its shutdown is not waited for.
    addShutdownHandler([server = &m_embeddingServer] { server->shutdown(); });
    fillCompanionFlags();
    m_surfaceLater = m_scheduler.schedule(kSurfaceDelay, [this] { surfaceMainWindow(); });
}

void KivAppDelegate::fillCompanionFlags()
{
    // Brings the bridge in line with the stored flag at launch; later changes arrive through the
    // slot below.
    m_desktopMode.setZuraziruActive(m_settings.boolForKey(kRouteToCodingAgentKey));
    // Called on the gateway's thread: the settings domain and the bridge
    // guard themselves.
    m_desktopMode.updateSlots([settings = m_settings, bridge = &m_desktopMode](brain::DesktopModeSlots& desktopSlots) mutable {
        desktopSlots.applyZuraziruActive = [settings, bridge](bool active) mutable {
            // The setting is written only when it differs, while the bridge is told every time, so
            // the two agree even if only the bridge was behind.
            if (settings.boolForKey(kRouteToCodingAgentKey) != active)
                (void)settings.setBool(kRouteToCodingAgentKey, active);
            bridge->setZuraziruActive(active);
        };
    });
}

void KivAppDelegate::applicationWillTerminate()
{
    // Emptying the list before running it makes a second call do nothing, which matters because
    // quit, aboutToQuit and the app's destructor all come here. Handlers run in the order they
    // were added.
    auto handlers = std::exchange(m_shutdownHandlers, {});
    for (auto& handler : handlers)
        handler();
}

// Prefers the window carrying the main window's object name, even a hidden one. Failing that, it
// takes the largest visible window with a title, the first found winning a tie.
void KivAppDelegate::surfaceMainWindow()
{
    QWindow* best = nullptr;
    for (auto* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == QLatin1String(kMainWindowName.data(), kMainWindowName.size())) {
            best = window;
            break;
        }
    }
    if (!best) {
        qint64 bestArea = 0;
        for (auto* window : QGuiApplication::topLevelWindows()) {
            if (!window->isVisible() || window->title().isEmpty())
                continue;
            // Widened before multiplying, so the product is not computed in int.
            qint64 area = qint64(window->width()) * window->height();
            if (!best || area > bestArea) {
                best = window;
                bestArea = area;
            }
        }
    }
    if (!best)
        return;
    best->show();
    best->raise();
    best->requestActivate();
}

} // namespace kiv::desktop
