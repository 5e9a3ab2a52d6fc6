#include "KivSettings/MessagingSettingsModel.h"

#include "KivConfig/AppConfig.h"
#include "KivSettingsCore/MessagingAllowlist.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QUrl>

#include <algorithm>
#include <array>
#include <string>

namespace kiv::settings {

namespace {

using config::AppConfig;

// One entry row of a service card bound to its configuration setting.
struct ChannelField {
    std::string_view name;
    std::string (AppConfig::*read)() const;
    Expected<void> (AppConfig::*write)(std::string_view);
    bool secret;
};

constexpr std::array kChannelFields {
    ChannelField { "discord.botToken", &AppConfig::discordBotToken, &AppConfig::setDiscordBotToken, true },
    ChannelField { "discord.channelID", &AppConfig::discordChannelID, &AppConfig::setDiscordChannelID, false },
    ChannelField { "slack.botToken", &AppConfig::slackBotToken, &AppConfig::setSlackBotToken, true },
    ChannelField { "slack.channelID", &AppConfig::slackChannelID, &AppConfig::setSlackChannelID, false },
    ChannelField { "whatsapp.accessToken", &AppConfig::whatsappAccessToken, &AppConfig::setWhatsappAccessToken, true },
    ChannelField { "whatsapp.phoneNumberID", &AppConfig::whatsappPhoneNumberID, &AppConfig::setWhatsappPhoneNumberID, false },
    ChannelField { "whatsapp.verifyToken", &AppConfig::whatsappVerifyToken, &AppConfig::setWhatsappVerifyToken, true },
    ChannelField { "signal.phoneNumber", &AppConfig::signalPhoneNumber, &AppConfig::setSignalPhoneNumber, false },
    ChannelField { "signal.apiURL", &AppConfig::signalAPIURL, &AppConfig::setSignalAPIURL, false },
};

const ChannelField* channelField(const QString& name)
{
    auto wanted = name.toStdString();
    auto found = std::find_if(kChannelFields.begin(), kChannelFields.end(), [&](const ChannelField& field) { return field.name == wanted; });
    return found == kChannelFields.end() ? nullptr : &*found;
}

QString answer(const Expected<void>& stored)
{
    return stored ? QString() : QStringLiteral("Could not save: ") + QString::fromStdString(stored.error().message);
}

// A pasted token often brings the line break that ended it.
std::string withoutLineBreaks(const QString& token)
{
    auto text = token.toStdString();
    std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
    return text;
}

bool isHttpAddress(const QString& text)
{
    QUrl url(text, QUrl::StrictMode);
    auto scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

} // namespace

MessagingSettingsModel::MessagingSettingsModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

QString MessagingSettingsModel::allowlistText() const
{
    return QString::fromStdString(MessagingAllowlist::text(MessagingAllowlist::stored(m_services.settings)));
}

QString MessagingSettingsModel::submitAllowlist(const QString& typed)
{
    return answer(MessagingAllowlist::store(m_services.settings, MessagingAllowlist::parse(typed.toStdString())));
}

bool MessagingSettingsModel::databaseAvailable() const
{
    return MessagesProbes(m_services.home).databaseExists();
}

bool MessagingSettingsModel::telegramEnabled() const
{
    return m_services.config.telegramConfig().enabled;
}

QString MessagingSettingsModel::setTelegramEnabled(bool enabled)
{
    auto telegram = m_services.config.telegramConfig();
    telegram.enabled = enabled;
    auto stored = answer(m_services.config.setTelegramConfig(telegram));
    Q_EMIT telegramChanged();
    return stored;
}

QString MessagingSettingsModel::field(const QString& name) const
{
    if (name == QLatin1String("telegram.botToken"))
        return QString::fromStdString(m_services.config.telegramConfig().botToken);
    if (name == QLatin1String("telegram.chatID"))
        return QString::fromStdString(m_services.config.telegramConfig().chatID);
    const auto* field = channelField(name);
    return field ? QString::fromStdString((m_services.config.*field->read)()) : QString();
}

QString MessagingSettingsModel::setField(const QString& name, const QString& value)
{
    if (name == QLatin1String("telegram.botToken") || name == QLatin1String("telegram.chatID")) {
        auto telegram = m_services.config.telegramConfig();
        if (name == QLatin1String("telegram.botToken"))
            telegram.botToken = withoutLineBreaks(value);
        else
            telegram.chatID = value.toStdString();
        return answer(m_services.config.setTelegramConfig(telegram));
    }
    const auto* field = channelField(name);
    if (!field)
        return QStringLiteral("Could not save: no setting is named ") + name + QStringLiteral(".");
    if (field->name == "signal.apiURL" && !value.isEmpty() && !isHttpAddress(value))
        return QString::fromUtf8(kNeedsHttpAddress.data(), static_cast<qsizetype>(kNeedsHttpAddress.size()));
    return answer((m_services.config.*field->write)(field->secret ? withoutLineBreaks(value) : value.toStdString()));
}

void MessagingSettingsModel::openWizard()
{
    if (m_wizard || !databaseAvailable())
        return;
    m_wizard = new IMessageSetupWizard({ .settings = m_services.settings, .scheduler = m_services.scheduler, .home = m_services.home }, this);
    connect(m_wizard, &IMessageSetupWizard::dismissed, this, &MessagingSettingsModel::closeWizard);
    Q_EMIT wizardChanged();
}

void MessagingSettingsModel::closeWizard()
{
    if (!m_wizard)
        return;
    m_wizard->deleteLater();
    m_wizard = nullptr;
    Q_EMIT wizardChanged();
    Q_EMIT allowlistReloaded();
}

} // namespace kiv::settings
