#pragma once

#include "KivBase/Error.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::defaults {
class UserDefaults;
}
namespace kiv::keychain {
class Keychain;
}
namespace kiv::notify {
class NotificationCenter;
}

namespace kiv::config {

// The Telegram bridge's settings, read and written as one value.
struct TelegramConfig {
    std::string botToken;
    std::string chatID;
    bool enabled { false };

    bool operator==(const TelegramConfig&) const = default;
};

// The settings keys AppConfig keeps in the user defaults.
namespace keys {
inline constexpr std::string_view serverPort = "ai.qavo.kiv.config.serverPort";
inline constexpr std::string_view localOnlyMode = "kiv.localOnlyMode";
inline constexpr std::string_view memoryEnabled = "ai.qavo.kiv.config.memoryEnabled";
inline constexpr std::string_view allowedCommands = "ai.qavo.kiv.security.allowedCommands";
inline constexpr std::string_view sandboxPaths = "ai.qavo.kiv.security.sandboxPaths";
inline constexpr std::string_view allowedCORSOrigins = "ai.qavo.kiv.security.allowedCORSOrigins";
inline constexpr std::string_view ssrfProtectionEnabled = "ai.qavo.kiv.security.ssrfProtectionEnabled";
inline constexpr std::string_view isPrimaryNode = "ai.qavo.kiv.sync.isPrimaryNode";
inline constexpr std::string_view primaryNodeAddress = "ai.qavo.kiv.sync.primaryNodeAddress";
inline constexpr std::string_view videoSavePath = "ai.qavo.kiv.media.videoSavePath";
inline constexpr std::string_view telegramChatID = "ai.qavo.kiv.messaging.telegramChatID";
inline constexpr std::string_view telegramEnabled = "ai.qavo.kiv.messaging.telegramEnabled";
inline constexpr std::string_view discordChannelID = "ai.qavo.kiv.messaging.discordChannelID";
inline constexpr std::string_view slackChannelID = "ai.qavo.kiv.messaging.slackChannelID";
inline constexpr std::string_view whatsappPhoneNumberID = "ai.qavo.kiv.messaging.whatsappPhoneNumberID";
inline constexpr std::string_view signalPhoneNumber = "ai.qavo.kiv.messaging.signalPhoneNumber";
inline constexpr std::string_view signalAPIURL = "ai.qavo.kiv.messaging.signalAPIURL";
} // namespace keys

// Secrets never go to the defaults file: they live in the keychain under
// this service, each under an account named after its setting.
namespace secretAccounts {
inline constexpr std::string_view service = "ai.qavo.Kiv.config";
inline constexpr std::string_view serverToken = "serverToken";
inline constexpr std::string_view desktopSyncToken = "desktopSyncToken";
inline constexpr std::string_view cloudflareDNSToken = "cloudflareDNSToken";
inline constexpr std::string_view telegramBotToken = "telegramBotToken";
inline constexpr std::string_view discordBotToken = "discordBotToken";
inline constexpr std::string_view slackBotToken = "slackBotToken";
inline constexpr std::string_view whatsappAccessToken = "whatsappAccessToken";
inline constexpr std::string_view whatsappVerifyToken = "whatsappVerifyToken";
} // namespace secretAccounts

// The program's settings. Getters read the current value at each call (a
// missing or unusable value answers the default); setters store at once and
// return the error when the value could not be saved. Text secrets read as
// empty when none is stored or the keychain cannot be read.
class AppConfig {
public:
    // Posted on the notification centre, with userInfo {"enabled": bool},
    // when local-only mode changes value.
    static constexpr const char* localOnlyModeDidChange = "ai.qavo.kiv.localOnlyModeDidChange";
    static constexpr std::uint16_t kDefaultServerPort = 1984;
    // Drawn from the random generator and stored as hexadecimal.
    static constexpr std::size_t kServerTokenBytes = 32;

    // `center` is where the local-only switch is announced: the one of the
    // brain or program that owns these settings.
    AppConfig(defaults::UserDefaults& defaults, keychain::Keychain& keychain, notify::NotificationCenter& center);

    std::uint16_t serverPort() const;
    Expected<void> setServerPort(std::uint16_t port);
    std::string serverToken() const;
    Expected<void> setServerToken(std::string_view token);

    bool localOnlyMode() const;
    Expected<void> setLocalOnlyMode(bool enabled);

    bool memoryEnabled() const;
    Expected<void> setMemoryEnabled(bool enabled);

    std::vector<std::string> allowedCommands() const;
    Expected<void> setAllowedCommands(const std::vector<std::string>& commands);
    std::vector<std::string> sandboxPaths() const;
    Expected<void> setSandboxPaths(const std::vector<std::string>& paths);
    std::vector<std::string> allowedCORSOrigins() const;
    Expected<void> setAllowedCORSOrigins(const std::vector<std::string>& origins);
    bool ssrfProtectionEnabled() const;
    Expected<void> setSsrfProtectionEnabled(bool enabled);

    bool isPrimaryNode() const;
    // Turning the role on mints the server token when none is stored.
    Expected<void> setIsPrimaryNode(bool primary);
    std::string primaryNodeAddress() const;
    Expected<void> setPrimaryNodeAddress(std::string_view address);
    std::string desktopSyncToken() const;
    Expected<void> setDesktopSyncToken(std::string_view token);

    std::string videoSavePath() const;
    Expected<void> setVideoSavePath(std::string_view path);

    TelegramConfig telegramConfig() const;
    Expected<void> setTelegramConfig(const TelegramConfig& config);
    std::string discordBotToken() const;
    Expected<void> setDiscordBotToken(std::string_view token);
    std::string discordChannelID() const;
    Expected<void> setDiscordChannelID(std::string_view id);
    std::string slackBotToken() const;
    Expected<void> setSlackBotToken(std::string_view token);
    std::string slackChannelID() const;
    Expected<void> setSlackChannelID(std::string_view id);
    std::string whatsappAccessToken() const;
    Expected<void> setWhatsappAccessToken(std::string_view token);
    std::string whatsappPhoneNumberID() const;
    Expected<void> setWhatsappPhoneNumberID(std::string_view id);
    std::string whatsappVerifyToken() const;
    Expected<void> setWhatsappVerifyToken(std::string_view token);
    std::string signalPhoneNumber() const;
    Expected<void> setSignalPhoneNumber(std::string_view number);
    std::string signalAPIURL() const;
    Expected<void> setSignalAPIURL(std::string_view url);

    std::string cloudflareDNSToken() const;
    Expected<void> setCloudflareDNSToken(std::string_view token);

private:
    std::string textSetting(std::string_view key) const;
    std::vector<std::string> listSetting(std::string_view key) const;
    std::string secret(std::string_view account) const;
    Expected<void> setSecret(std::string_view account, std::string_view value);

    defaults::UserDefaults& m_defaults;
    keychain::Keychain& m_keychain;
    notify::NotificationCenter& m_center;
    // Makes "compare and store" of local-only mode one step, so each real
    // change is announced exactly once even when setters race.
    std::mutex m_localOnlyMutex;
};

} // namespace kiv::config
