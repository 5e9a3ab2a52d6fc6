#include "KivSettings/GeneralSettingsModel.h"

#include "KivBase/KIVLog.h"
#include "KivSettingsCore/GeneralSettings.h"
#include "KivSettingsCore/LoginItem.h"
#include "KivSettingsCore/SettingsAppControl.h"
#include "KivAppKitQt/UrlOpener.h"
#include "KivUserDefaults/UserDefaults.h"

#include <fmt/format.h>

namespace kiv::settings {

namespace {

GeneralSettingsModel::Services withVersion(GeneralSettingsModel::Services services)
{
    if (services.version.empty())
        services.version = installedVersion();
    return services;
}

} // namespace

GeneralSettingsModel::GeneralSettingsModel(Services services, QObject* parent)
    : QObject(parent)
    , m_canCheck(!services.version.empty() || isReleaseBuild())
    , m_services(withVersion(std::move(services)))
    , m_check({ .scheduler = m_services.scheduler,
          .mainQueue = m_services.mainQueue,
          .caFile = m_services.releaseCAFile,
          .installedVersion = m_services.version })
{
}

int GeneralSettingsModel::storedPort() const
{
    return ServerPortSetting::stored(m_services.settings);
}

bool GeneralSettingsModel::launchAtLogin() const
{
    return m_services.loginItem.isEnabled();
}

QString GeneralSettingsModel::versionText() const
{
    return QString::fromStdString(fmt::format("Version: {} ({})", m_services.version, installedBuild()));
}

QString GeneralSettingsModel::updateHelp() const
{
    if (m_canCheck)
        return {};
    return QString::fromUtf8(kNoUpdateService.data(), static_cast<qsizetype>(kNoUpdateService.size()));
}

QString GeneralSettingsModel::applyPort(const QString& text)
{
    auto port = ServerPortSetting::parse(text.toStdString());
    if (!port)
        return QString::number(storedPort());
    if (auto stored = ServerPortSetting::store(m_services.settings, m_services.config, *port); !stored) {
        base::KIVLog::warn("could not store the server port: " + stored.error().message, "Settings");
        return QString::number(storedPort());
    }
    Q_EMIT portChanged();
    return text;
}

QString GeneralSettingsModel::setLaunchAtLogin(bool enabled)
{
    auto& settings = m_services.settings;
    (void)settings.setBool(SettingsAppControl::kLaunchAtLoginKey, enabled);
    auto changed = m_services.loginItem.setEnabled(enabled);
    Q_EMIT launchAtLoginChanged();
    if (changed)
        return {};
    base::KIVLog::warn("could not change launch at login: " + changed.error().message, "Settings");
    // The stored switch follows the entry, so the assistant reads the truth too.
    (void)settings.setBool(SettingsAppControl::kLaunchAtLoginKey, m_services.loginItem.isEnabled());
    return QString::fromUtf8(kCouldNotChangeLaunchAtLogin.data(), static_cast<qsizetype>(kCouldNotChangeLaunchAtLogin.size()));
}

void GeneralSettingsModel::pressUpdateButton()
{
    if (!m_canCheck)
        return;
    auto source = ReleaseSource::stored(m_services.settings);
    if (m_updateAvailable) {
        if (auto page = source.releasePageURL(); page) {
            if (auto opened = m_services.urlOpener.open(*page); !opened) {
                base::KIVLog::warn("could not open the release page: " + opened.error().message, "Settings");
                m_updateMessage = QString::fromStdString(opened.error().message);
                Q_EMIT updateChanged();
            }
        }
        return;
    }
    if (!m_check.start(source, [this](ReleaseCheckOutcome outcome) { finishCheck(outcome); }))
        return;
    m_checking = true;
    m_updateMessage.clear();
    Q_EMIT updateChanged();
}

void GeneralSettingsModel::forgetFinishedCheck()
{
    if (m_checking || (!m_updateAvailable && m_updateMessage.isEmpty()))
        return;
    m_updateAvailable = false;
    m_updateMessage.clear();
    Q_EMIT updateChanged();
}

void GeneralSettingsModel::finishCheck(const ReleaseCheckOutcome& outcome)
{
    m_checking = false;
    if (outcome.kind != ReleaseCheckOutcome::Kind::failed)
        m_updateAvailable = outcome.kind == ReleaseCheckOutcome::Kind::available;
    m_updateMessage = QString::fromStdString(outcome.message());
    Q_EMIT updateChanged();
}

} // namespace kiv::settings
