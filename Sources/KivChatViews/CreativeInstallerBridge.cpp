/*
 * Mirrors the installer's phases into a map that QML can bind to, and passes install and open
 * requests the other way. The map is filled from the installer's own snapshot and then changed one
 * entry at a time by notices on the main queue; both paths emit phasesChanged. Requests name a
 * provider by id, which is looked up in the registry before anything is started.
 */
#include "KivChatViews/CreativeInstallerBridge.h"

#include "KivBase/Json.h"
#include "KivShell/DesktopEntries.h"

#include <QClipboard>
#include <QGuiApplication>

#include <fmt/format.h>

#include <cmath>

namespace kiv::chat {

namespace {

// Indexed by the number of ProviderInstallPhase::Kind, so the order here must match the enum's;
// QML sees these words as the kind.
constexpr std::string_view kPhaseKinds[] = { "idle", "downloading", "mounting", "copying", "verifying", "completed", "failed" };

const brain::CreativeProvider* providerNamed(const QString& providerID)
{
    auto id = providerID.toStdString();
    for (const auto& provider : brain::CreativeProviderRegistry::all())
        if (provider.id == id)
            return &provider;
    return nullptr;
}

} // namespace

QVariantMap phaseMap(const brain::ProviderInstallPhase& phase)
{
    QVariantMap map { { QStringLiteral("kind"), QString::fromUtf8(kPhaseKinds[static_cast<int>(phase.kind)].data()) } };
    // The percent and reason keys are present only for their own kinds, so a reader must look at
    // kind first.
    if (phase.kind == brain::ProviderInstallPhase::Kind::downloading)
        map.insert(QStringLiteral("percent"), phase.percent);
    if (phase.kind == brain::ProviderInstallPhase::Kind::failed)
        map.insert(QStringLiteral("reason"), QString::fromStdString(phase.reason));
    return map;
}

CreativeInstallerBridge::CreativeInstallerBridge(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_installer(std::move(dependencies.installer))
    , m_notifications(dependencies.notifications)
    , m_mainQueue(dependencies.mainQueue)
    , m_applicationFolders(std::move(dependencies.applicationFolders))
    , m_open(std::move(dependencies.open))
    , m_self(std::make_shared<CreativeInstallerBridge*>(this))
{
    // The callback holds only a weak pointer, so a notice still waiting on the main queue when the
    // bridge is destroyed finds nothing to lock and is dropped.
    std::weak_ptr<CreativeInstallerBridge*> self = m_self;
    m_observer = m_notifications.addObserver(
        std::string(brain::CreativeProviderInstaller::phaseDidChangeNotification),
        [self](const notify::Notification& notice) {
            if (auto alive = self.lock())
                (*alive)->apply(notice.userInfo);
        },
        m_mainQueue);
    // Reading the snapshot after subscribing leaves no gap in which a phase change could be
    // missed.
    refresh();
}

CreativeInstallerBridge::~CreativeInstallerBridge()
{
    m_observer.reset();
    m_self.reset();
}

void CreativeInstallerBridge::setInstaller(CreativeInstallerAccess installer)
{
    m_installer = std::move(installer);
    refresh();
}

void CreativeInstallerBridge::refresh()
{
    // With no phases function the last known map stays, also when setInstaller has just swapped in
    // such an access.
    if (!m_installer.phases)
        return;
    QVariantMap phases;
    for (const auto& [id, phase] : m_installer.phases())
        phases.insert(QString::fromStdString(id), phaseMap(phase));
    // The map is rebuilt whole, so providers absent from the snapshot drop out; an equal result
    // emits nothing.
    if (phases == m_phases)
        return;
    m_phases = std::move(phases);
    Q_EMIT phasesChanged();
}

void CreativeInstallerBridge::apply(const nlohmann::json& userInfo)
{
    // A notice must be an object with a string providerID and a phase that parses; otherwise the
    // map stays as it was.
    const auto* id = userInfo.is_object() ? json::find(userInfo, "providerID") : nullptr;
    const auto* phaseJson = userInfo.is_object() ? json::find(userInfo, "phase") : nullptr;
    if (!id || !id->is_string() || !phaseJson)
        return;
    auto phase = brain::providerInstallPhaseFromJson(*phaseJson);
    if (!phase)
        return;
    m_phases.insert(QString::fromStdString(id->get<std::string>()), phaseMap(*phase));
    Q_EMIT phasesChanged();
}

QVariantMap CreativeInstallerBridge::phaseFor(const QString& providerID) const
{
    auto phase = m_phases.value(providerID);
    if (phase.isValid())
        return phase.toMap();
    return phaseMap({});
}

void CreativeInstallerBridge::install(const QString& providerID)
{
    const auto* provider = providerNamed(providerID);
    if (!provider || !m_installer.install)
        return;
    m_installer.install(*provider);
}

QString CreativeInstallerBridge::openInstalledAppAndPastePrompt(const QString& providerID, const QString& prompt)
{
    const auto* provider = providerNamed(providerID);
    if (!provider)
        return QStringLiteral("No app is known by the name ") + providerID + QStringLiteral(".");
    auto entry = shell::findDesktopEntry(m_applicationFolders, provider->installedAppName);
    if (!entry)
        return QString::fromStdString(provider->displayName + " is not installed: no desktop entry names it.");
    // Both lookups have succeeded by now, so a failed one has not cost the user the clipboard's
    // old content. An empty prompt leaves the clipboard alone too.
    if (!prompt.isEmpty()) {
        auto* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(prompt);
    }
    if (!m_open)
        return QString::fromStdString("Nothing here starts " + provider->displayName + ".");
    auto opened = m_open(*entry);
    return opened ? QString() : QString::fromStdString(opened.error().message);
}

QString CreativeInstallerBridge::prettySize(int megabytes)
{
    if (megabytes < 1024)
        return QString::fromStdString(fmt::format("{}MB", megabytes));
    return QString::fromStdString(fmt::format("{:.1f}GB", megabytes / 1024.0));
}

QString CreativeInstallerBridge::percentText(double fraction)
{
    // Truncating keeps 0.999 at 99%, so 100% is not shown early. The clamp comes before the cast
    // because converting a double beyond the range of long long is undefined.
    auto percent = std::isfinite(fraction) ? std::trunc(fraction * 100) : 0.0;
    return QString::fromStdString(fmt::format("{}%", static_cast<long long>(std::clamp(percent, -1e9, 1e9))));
}

} // namespace kiv::chat

#include "moc_CreativeInstallerBridge.cpp"
