/*
 * Turns the state of the services it is given into labels, colours and rows for the title bar, and
 * passes the bar's actions back to them. Text and flags are computed on each read and not cached,
 * so a service's change signal is simply re-emitted to make the bindings read again. The two lists
 * work differently: they are row models, refilled whenever the cost or theme signal fires. The
 * services are held by reference, so they must outlive the calls made here.
 */
#include "KivDesktop/Chrome/TitleBarAccessory.h"

#include "KivAppKit/DevUnlock.h"
#include "KivAppKitQt/ChatCostObserver.h"
#include "KivDesktop/Chrome/UpdaterManager.h"
#include "KivTheme/Theme.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QVariantMap>

namespace kiv::desktop {

namespace {

QString helpName(theme::ThemeMode mode)
{
    // The shown names do not follow the enumerator names: `black` reads "Gray" and `jetBlack`
    // reads "Black". They are help text only; a swatch is identified by its raw value.
    switch (mode) {
    case theme::ThemeMode::white:
        return QStringLiteral("White");
    case theme::ThemeMode::glass:
        return QStringLiteral("Glass");
    case theme::ThemeMode::black:
        return QStringLiteral("Gray");
    case theme::ThemeMode::jetBlack:
        break;
    }
    return QStringLiteral("Black");
}

} // namespace

TitleBarAccessory::TitleBarAccessory(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // The gateway's port has no signal connected here, so the pill reads it afresh when the
    // brain's status changes.
    connect(&m_deps.brain, &BrainStatusMonitor::statusChanged, this, &TitleBarAccessory::statusChanged);
    connect(&m_deps.chatCost, &appkit::ChatCostObserver::turnCostUSDChanged, this, &TitleBarAccessory::costChanged);
    connect(&m_deps.chatCost, &appkit::ChatCostObserver::timeWindowChanged, this, &TitleBarAccessory::costChanged);
    connect(&m_deps.theme, &theme::Theme::modeChanged, this, &TitleBarAccessory::themeChanged);
    connect(&m_deps.updater, &UpdaterManager::updateChanged, this, &TitleBarAccessory::updateChanged);
    // The refills hang on this object's own signals, so one connection covers both the cost and
    // the time window changing.
    connect(this, &TitleBarAccessory::costChanged, this, [this] { m_costWindows.setRows(costWindows()); });
    connect(this, &TitleBarAccessory::themeChanged, this, [this] { m_swatches.setRows(swatches()); });
    // The signals report only later changes, so without this first fill both lists would stay
    // empty until one fired.
    m_costWindows.setRows(costWindows());
    m_swatches.setRows(swatches());
}

QString TitleBarAccessory::usdLabel(double usd)
{
    // Small sums keep four decimals so that they do not round to zero: 0.0123 gives "$0.0123",
    // 12.5 gives "$12.50" and 250.4 gives "$250". The bounds are tested before rounding, so 99.999
    // still takes the two-decimal form and reads "$100.00".
    if (usd < 1)
        return QString::asprintf("$%.4f", usd);
    if (usd < 100)
        return QString::asprintf("$%.2f", usd);
    return QString::asprintf("$%.0f", usd);
}

QString TitleBarAccessory::pillLabel(const BrainStatus& status, std::uint16_t port)
{
    switch (status.kind) {
    case BrainStatus::Kind::online:
        return QString::number(port);
    case BrainStatus::Kind::error: {
        auto message = QString::fromStdString(status.text);
        // A message of exactly 48 units is shown whole; one of 49 becomes its first 48 plus the
        // ellipsis.
        if (message.size() <= kPillMessageLimit)
            return message;
        return message.left(kPillMessageLimit) + QChar(0x2026);
    }
    case BrainStatus::Kind::offline:
        break;
    }
    return QStringLiteral("offline");
}

QString TitleBarAccessory::pillLabel() const
{
    return pillLabel(m_deps.brain.status(), m_deps.gateway.port());
}

QColor TitleBarAccessory::pillColor() const
{
    switch (m_deps.brain.status().kind) {
    case BrainStatus::Kind::online:
        return QColor(Qt::green);
    case BrainStatus::Kind::error:
        return QColor(Qt::yellow);
    case BrainStatus::Kind::offline:
        break;
    }
    return QColor(Qt::red);
}

// Over a ledger that cannot be read the bar shows no figure: a sum of
// nothing would read as money not spent.
QString TitleBarAccessory::costLabel() const
{
    if (m_deps.chatCost.unreadable())
        return QStringLiteral("Cost —");
    return usdLabel(m_deps.chatCost.turnCostUSD());
}

QString TitleBarAccessory::costHelp() const
{
    // The reason the ledger could not be read goes into the help, since the label has room only
    // for a dash.
    if (const auto& unreadable = m_deps.chatCost.unreadable())
        return m_deps.chatCost.timeWindowLabel() + QStringLiteral(" cost not known: ") + QString::fromStdString(*unreadable);
    return m_deps.chatCost.timeWindowLabel() + QStringLiteral(" cost");
}

QList<QVariantMap> TitleBarAccessory::costWindows() const
{
    // The keys must match the role names `m_costWindows` is built with.
    QList<QVariantMap> windows;
    auto current = m_deps.chatCost.timeWindowLabel();
    for (const auto& name : m_deps.chatCost.timeWindows())
        windows.push_back(QVariantMap { { QStringLiteral("name"), name }, { QStringLiteral("checked"), name == current } });
    return windows;
}

void TitleBarAccessory::chooseCostWindow(const QString& name)
{
    m_deps.chatCost.setTimeWindowLabel(name);
}

bool TitleBarAccessory::devUnlocked() const
{
    return m_deps.devUnlock.isUnlocked();
}

bool TitleBarAccessory::devMode() const
{
    return m_deps.settings.boolForKey(appkit::DevUnlock::kDevModeKey);
}

QString TitleBarAccessory::devModeHelp() const
{
    // `devMode` is read from the settings on each call, so this text follows the stored value.
    return devMode() ? QStringLiteral("Dev mode ON — full catalog visible. Click to preview as a public user.")
                     : QStringLiteral("Preview mode — what public users see. Click to switch to Dev.");
}

void TitleBarAccessory::toggleDevMode()
{
    // Written before the reconcile, so the reconcile already sees it.
    (void)m_deps.settings.setBool(appkit::DevUnlock::kDevModeKey, !devMode());
    // Emitted after the write, because listeners read the setting again through `devMode`.
    Q_EMIT devModeChanged();
    // The callback is optional, and calling an empty `std::function` would throw.
    if (m_deps.reconcileDevApps)
        m_deps.reconcileDevApps();
}

bool TitleBarAccessory::updateAvailable() const
{
    return m_deps.updater.updateAvailable();
}

bool TitleBarAccessory::updateChecksAvailable() const
{
    return UpdaterManager::kHasUpdateService;
}

QString TitleBarAccessory::updateHelp() const
{
    // Tested first, so while `kHasUpdateService` is false the texts below are not reached.
    if (!updateChecksAvailable())
        return QString::fromUtf8(UpdaterManager::kNoUpdateServiceHelp);
    if (!m_deps.updater.updateAvailable())
        return QStringLiteral("Check for updates");
    // An update without a known version reads "Update available: new version — click to install".
    auto version = QString::fromStdString(m_deps.updater.availableVersion().value_or("new version"));
    return QStringLiteral("Update available: %1 — click to install").arg(version);
}

void TitleBarAccessory::checkForUpdates()
{
    m_deps.updater.checkForUpdates();
}

QString TitleBarAccessory::bugReportHelp() const
{
    if (m_deps.bugReportAddress.empty())
        return QStringLiteral("Report a bug — this build has no address to send it to");
    return QStringLiteral("Report a bug — sends to %1").arg(QString::fromStdString(m_deps.bugReportAddress));
}

QList<QVariantMap> TitleBarAccessory::swatches() const
{
    QList<QVariantMap> list;
    // `mode` carries the raw value that `chooseTheme` expects back, while `help` is for display
    // only.
    for (auto mode : theme::kAllThemeModes)
        list.push_back(QVariantMap { { QStringLiteral("mode"), QString::fromUtf8(theme::rawValue(mode)) },
            { QStringLiteral("help"), helpName(mode) },
            { QStringLiteral("color"), theme::toQColor(theme::canvasBackground(mode)) },
            { QStringLiteral("current"), mode == m_deps.theme.themeMode() } });
    return list;
}

void TitleBarAccessory::chooseTheme(const QString& mode)
{
    m_deps.theme.setModeName(mode);
}

} // namespace kiv::desktop

#include "moc_TitleBarAccessory.cpp"
