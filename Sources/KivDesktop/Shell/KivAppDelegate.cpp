/*
 * Does the process-wide work at launch and quit and picks the window to bring forward. Launch
 * registers the embedding server's shutdown, settles the local model through the settings and the
 * desktop-mode bridge, fills the bridge's companion flag and schedules the raise of the main
 * window. Quit runs the collected handlers in the order they were added. The icon is drawn apart
 * from launch, in its own call.
 */
#include "KivBrain/DesktopModeBridge.h"

#include "KivDesktop/Shell/KivAppDelegate.h"

#include "KivBrain/Agents/Persona.h"
#include "KivBrain/CodingAgents/CodingAgentSettings.h"

#include "KivBase/Environment.h"
#include "KivBase/Files.h"
#include "KivBase/KIVLog.h"
#include "KivOnboarding/SetupConcierge.h"
#include "KivDesktop/Core/DesktopServices.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include "KivBase/NlohmannJson.h"

#include <QGuiApplication>

#include <array>
#include <filesystem>
#include <QPainter>
#include <QWindow>

namespace kiv::desktop {

namespace {

constexpr int kIconSide = 1024;
constexpr int kIconMargin = 100;
constexpr std::array kWindowIconSides { 16, 24, 32, 48, 64, 128, 256 };
constexpr std::string_view kMainWindowName = "kiv.main";
constexpr std::string_view kBootLog = "Boot";

} // namespace

// The picture is stretched to the 824-pixel square (1024 - 2 × 100) whatever its aspect ratio, so
// one that is not square comes out distorted.
QImage macIconWithMargin(const QImage& image)
{
    QImage icon(kIconSide, kIconSide, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so the margin would show garbage without this fill.
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(QRect(kIconMargin, kIconMargin, kIconSide - 2 * kIconMargin, kIconSide - 2 * kIconMargin), image, image.rect());
    painter.end();
    return icon;
}

QIcon windowIconWithMargin(const QImage& image)
{
    // The small sides are scaled from the picture that already has its margin, so the margin
    // shrinks with it: at 256 the 100 pixels become 25.
    const auto full = macIconWithMargin(image);
    QIcon icon;
    for (int side : kWindowIconSides)
        icon.addPixmap(QPixmap::fromImage(full.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    return icon;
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
    m_trace.append("Delegate", "launch finished: KivAppDelegate is the program's delegate");
    // The embedding server goes first at quit; its shutdown is not waited for.
    addShutdownHandler([server = &m_embeddingServer] { server->shutdown(); });
    // Runs the pin within this call, so a function given to pinForegroundAgentsWith must be set
    // before launch finishes.
    pinSetupModelOffAppleSilicon();
    fillCompanionFlags();
    m_surfaceLater = m_scheduler.schedule(kSurfaceDelay, [this] { surfaceMainWindow(); });
}

void KivAppDelegate::showIcon()
{
    if (!m_icon.isNull())
        QGuiApplication::setWindowIcon(windowIconWithMargin(m_icon));
}

void KivAppDelegate::pinSetupModelOffAppleSilicon()
{
    if (onboarding::isAppleSilicon())
        return;
    std::string setupModel(brain::DesktopModeBridge::setupBrainModelID);
    auto stored = m_settings.stringForKey(kPreferredLocalModelKey).value_or("");
    // When the setup model is already stored, neither the bridge's mirror nor the agents are
    // touched. An unset key reads as an empty string and is pinned like a different model.
    if (stored == setupModel) {
        base::KIVLog::info("Intel detected, sentinel already pinned — no-op", kBootLog);
        return;
    }
    base::KIVLog::info(fmt::format("Intel detected, active local model = '{}' (not sentinel) — pinning bundled SetupBrain", stored), kBootLog);
    (void)m_settings.setString(kPreferredLocalModelKey, setupModel);
    m_desktopMode.setCurrentLocalModelMirror(setupModel);
    if (m_pinForegroundAgents)
        m_pinForegroundAgents(setupModel);
}

void KivAppDelegate::fillCompanionFlags()
{
    // The bridge starts from the stored setting; afterwards the slot below keeps the two in step.
    m_desktopMode.setZuraziruActive(m_settings.boolForKey(brain::routeToCCKey));
    // Called on the gateway's thread: the settings domain and the bridge
    // guard themselves.
    m_desktopMode.updateSlots([settings = m_settings, bridge = &m_desktopMode](brain::DesktopModeSlots& desktopSlots) mutable {
        desktopSlots.applyZuraziruActive = [settings, bridge](bool active) mutable {
            // Writes the setting only when the value differs, while the bridge is told in either
            // case.
            if (settings.boolForKey(brain::routeToCCKey) != active)
                (void)settings.setBool(brain::routeToCCKey, active);
            bridge->setZuraziruActive(active);
        };
    });
}

void KivAppDelegate::applicationWillTerminate()
{
    // Emptying the member first is what makes a second call run nothing. It also keeps the loop
    // valid if a handler adds another one, which then lands in the new list and is not run by this
    // pass.
    auto handlers = std::exchange(m_shutdownHandlers, {});
    for (auto& handler : handlers)
        handler();
}

void KivAppDelegate::surfaceMainWindow()
{
    QWindow* best = nullptr;
    for (auto* window : QGuiApplication::topLevelWindows()) {
        // A window with this name wins even if it is hidden; the fallback below considers only
        // visible windows with a title.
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
            // Multiplied as 64-bit to rule out int overflow. With 800 × 600 (480000) and 1024 ×
            // 768 (786432) the second wins; on equal areas the one listed first stays.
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

#include "moc_KivAppDelegate.cpp"
