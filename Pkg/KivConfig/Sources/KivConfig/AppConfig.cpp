/*
 * Gives typed access to the app's settings, split over two stores: tokens go to the keychain
 * through secret and setSecret, everything else to the user defaults. Getters read the store on
 * every call and replace missing values with a default or an empty result, while setters return
 * the store's error to the caller. Two setters do more than store: changing local-only mode posts
 * a notification, and becoming the primary node first makes sure a server token exists.
 */
#include "KivConfig/AppConfig.h"

#include "KivBase/Hash.h"
#include "KivBase/Random.h"

#include "KivKeychain/Keychain.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivUserDefaults/UserDefaults.h"

#include <limits>

namespace kiv::config {

namespace {

// Both apply when nothing, or something other than a boolean, is stored.
constexpr bool kDefaultMemoryEnabled = true;
constexpr bool kDefaultSsrfProtectionEnabled = true;

} // namespace

AppConfig::AppConfig(defaults::UserDefaults& defaults, keychain::Keychain& keychain, notify::NotificationCenter& center)
    : m_defaults(defaults)
    , m_keychain(keychain)
    , m_center(center)
{
}

std::string AppConfig::textSetting(std::string_view key) const
{
    return m_defaults.stringForKey(key).value_or(std::string());
}

// A list that was never stored and one stored empty look the same to the caller.
std::vector<std::string> AppConfig::listSetting(std::string_view key) const
{
    return m_defaults.stringArrayForKey(key).value_or(std::vector<std::string>());
}

// A failed keychain read and a missing secret both come back as an empty string. Code that must
// tell them apart has to ask the keychain itself, as setIsPrimaryNode does.
std::string AppConfig::secret(std::string_view account) const
{
    auto stored = m_keychain.get(secretAccounts::service, account);
    // Two layers are checked: the read may have failed, or it may have worked and found nothing.
    if (!stored || !stored->has_value())
        return {};
    return **stored;
}

// Setting an empty value removes the entry, so every token setter built on this clears its token
// when given "".
Expected<void> AppConfig::setSecret(std::string_view account, std::string_view value)
{
    if (value.empty())
        return m_keychain.remove(secretAccounts::service, account);
    return m_keychain.set(secretAccounts::service, account, value);
}

std::uint16_t AppConfig::serverPort() const
{
    // A stored value that is no usable port falls back to the default rather
    // than wrapping into some other port.
    auto stored = m_defaults.objectForKey(keys::serverPort);
    // Text such as "8080" or a fraction such as 8080.5 is no integer and yields the default.
    if (!stored || !stored->is_number_integer())
        return kDefaultServerPort;
    auto port = stored->get<std::int64_t>();
    // Checked while still 64 bits wide: a stored 70000 is refused here, whereas the cast below
    // alone would make it 4464.
    if (port < 1 || port > std::numeric_limits<std::uint16_t>::max())
        return kDefaultServerPort;
    return static_cast<std::uint16_t>(port);
}

Expected<void> AppConfig::setServerPort(std::uint16_t port)
{
    // Zero is the one value of the type that is no usable port; the 16-bit parameter already rules
    // out anything above 65535.
    if (port == 0)
        return fail("The server port must be between 1 and 65535.");
    return m_defaults.setInteger(keys::serverPort, port);
}

std::string AppConfig::serverToken() const { return secret(secretAccounts::serverToken); }
Expected<void> AppConfig::setServerToken(std::string_view token) { return setSecret(secretAccounts::serverToken, token); }

bool AppConfig::localOnlyMode() const
{
    return m_defaults.boolForKey(keys::localOnlyMode);
}

Expected<void> AppConfig::setLocalOnlyMode(bool enabled)
{
    Expected<void> saved;
    {
        // Covers the comparison and the write together, so when two threads set the same new
        // value, one stores and announces it and the other finds nothing to change.
        std::lock_guard lock(m_localOnlyMutex);
        if (localOnlyMode() == enabled)
            return {};
        // The new value is in effect even when saving it fails, so observers
        // are told either way; the save error still reaches the caller.
        saved = m_defaults.setBool(keys::localOnlyMode, enabled);
    }
    // Posted unlocked: observers may read or even set the mode again.
    m_center.post(localOnlyModeDidChange, nlohmann::json { { "enabled", enabled } });
    return saved;
}

bool AppConfig::memoryEnabled() const
{
    // Read as an object rather than with boolForKey, so that a missing value can be told from a
    // stored false: missing gives the default, true, and false stays false.
    auto stored = m_defaults.objectForKey(keys::memoryEnabled);
    return stored && stored->is_boolean() ? stored->get<bool>() : kDefaultMemoryEnabled;
}

Expected<void> AppConfig::setMemoryEnabled(bool enabled) { return m_defaults.setBool(keys::memoryEnabled, enabled); }

// The list setters below hand over the whole list, so adding one entry means reading the list,
// appending to it and setting the result.
std::vector<std::string> AppConfig::allowedCommands() const { return listSetting(keys::allowedCommands); }
Expected<void> AppConfig::setAllowedCommands(const std::vector<std::string>& commands) { return m_defaults.setStringArray(keys::allowedCommands, commands); }
std::vector<std::string> AppConfig::sandboxPaths() const { return listSetting(keys::sandboxPaths); }
Expected<void> AppConfig::setSandboxPaths(const std::vector<std::string>& paths) { return m_defaults.setStringArray(keys::sandboxPaths, paths); }
std::vector<std::string> AppConfig::allowedCORSOrigins() const { return listSetting(keys::allowedCORSOrigins); }
Expected<void> AppConfig::setAllowedCORSOrigins(const std::vector<std::string>& origins) { return m_defaults.setStringArray(keys::allowedCORSOrigins, origins); }

bool AppConfig::ssrfProtectionEnabled() const
{
    // Same reading as memoryEnabled: protection is off only when a boolean false is stored, and a
    // value of another type leaves it on.
    auto stored = m_defaults.objectForKey(keys::ssrfProtectionEnabled);
    return stored && stored->is_boolean() ? stored->get<bool>() : kDefaultSsrfProtectionEnabled;
}

Expected<void> AppConfig::setSsrfProtectionEnabled(bool enabled) { return m_defaults.setBool(keys::ssrfProtectionEnabled, enabled); }

bool AppConfig::isPrimaryNode() const { return m_defaults.boolForKey(keys::isPrimaryNode); }
// The primary answers its followers with the server token, so it gets one
// before the role is stored; an existing token is kept, and a token that
// cannot be checked is not replaced by a new one.
Expected<void> AppConfig::setIsPrimaryNode(bool primary)
{
    // Only taking on the role touches the token; giving it up leaves the token in the keychain, so
    // a later return to the role keeps the same one.
    if (primary) {
        // Asks the keychain directly because secret would turn a read error into an empty string,
        // which would look like a missing token and cause a new one to be written over it.
        auto stored = KIV_TRY(m_keychain.get(secretAccounts::service, secretAccounts::serverToken));
        if (!stored || stored->empty()) {
            auto bytes = KIV_TRY(base::randomBytes(kServerTokenBytes));
            // Hex makes the random bytes plain text, two characters for each byte. If creating or
            // saving the token fails, the method returns here and the role stays as it was.
            KIV_TRY(setSecret(secretAccounts::serverToken, base::hexEncode(bytes)));
        }
    }
    return m_defaults.setBool(keys::isPrimaryNode, primary);
}
std::string AppConfig::primaryNodeAddress() const { return textSetting(keys::primaryNodeAddress); }
// Unlike a token, an empty address is passed on to be stored as text; the entry is not removed.
Expected<void> AppConfig::setPrimaryNodeAddress(std::string_view address) { return m_defaults.setString(keys::primaryNodeAddress, address); }
std::string AppConfig::desktopSyncToken() const { return secret(secretAccounts::desktopSyncToken); }
Expected<void> AppConfig::setDesktopSyncToken(std::string_view token) { return setSecret(secretAccounts::desktopSyncToken, token); }

std::string AppConfig::videoSavePath() const { return textSetting(keys::videoSavePath); }
Expected<void> AppConfig::setVideoSavePath(std::string_view path) { return m_defaults.setString(keys::videoSavePath, path); }

// Gathers one value from the keychain and two from the defaults. An unreadable bot token shows up
// as an empty one, so an enabled config may still carry no token.
TelegramConfig AppConfig::telegramConfig() const
{
    return TelegramConfig {
        secret(secretAccounts::telegramBotToken),
        textSetting(keys::telegramChatID),
        m_defaults.boolForKey(keys::telegramEnabled),
    };
}

Expected<void> AppConfig::setTelegramConfig(const TelegramConfig& config)
{
    // Each step returns at its first error and earlier steps are not undone. The enabled flag
    // comes last, so it changes only after the token and the chat ID were saved.
    KIV_TRY(setSecret(secretAccounts::telegramBotToken, config.botToken));
    KIV_TRY(m_defaults.setString(keys::telegramChatID, config.chatID));
    return m_defaults.setBool(keys::telegramEnabled, config.enabled);
}

// The channel settings from here on follow one pattern: tokens pass through the keychain helpers,
// while channel IDs, phone numbers and the API address are plain text in the defaults. None of
// these setters checks the format of its value.
std::string AppConfig::discordBotToken() const { return secret(secretAccounts::discordBotToken); }
Expected<void> AppConfig::setDiscordBotToken(std::string_view token) { return setSecret(secretAccounts::discordBotToken, token); }
std::string AppConfig::discordChannelID() const { return textSetting(keys::discordChannelID); }
Expected<void> AppConfig::setDiscordChannelID(std::string_view id) { return m_defaults.setString(keys::discordChannelID, id); }
std::string AppConfig::slackBotToken() const { return secret(secretAccounts::slackBotToken); }
Expected<void> AppConfig::setSlackBotToken(std::string_view token) { return setSecret(secretAccounts::slackBotToken, token); }
std::string AppConfig::slackChannelID() const { return textSetting(keys::slackChannelID); }
Expected<void> AppConfig::setSlackChannelID(std::string_view id) { return m_defaults.setString(keys::slackChannelID, id); }
std::string AppConfig::whatsappAccessToken() const { return secret(secretAccounts::whatsappAccessToken); }
Expected<void> AppConfig::setWhatsappAccessToken(std::string_view token) { return setSecret(secretAccounts::whatsappAccessToken, token); }
std::string AppConfig::whatsappPhoneNumberID() const { return textSetting(keys::whatsappPhoneNumberID); }
Expected<void> AppConfig::setWhatsappPhoneNumberID(std::string_view id) { return m_defaults.setString(keys::whatsappPhoneNumberID, id); }
std::string AppConfig::whatsappVerifyToken() const { return secret(secretAccounts::whatsappVerifyToken); }
Expected<void> AppConfig::setWhatsappVerifyToken(std::string_view token) { return setSecret(secretAccounts::whatsappVerifyToken, token); }
std::string AppConfig::signalPhoneNumber() const { return textSetting(keys::signalPhoneNumber); }
Expected<void> AppConfig::setSignalPhoneNumber(std::string_view number) { return m_defaults.setString(keys::signalPhoneNumber, number); }
std::string AppConfig::signalAPIURL() const { return textSetting(keys::signalAPIURL); }
Expected<void> AppConfig::setSignalAPIURL(std::string_view url) { return m_defaults.setString(keys::signalAPIURL, url); }

std::string AppConfig::cloudflareDNSToken() const { return secret(secretAccounts::cloudflareDNSToken); }
Expected<void> AppConfig::setCloudflareDNSToken(std::string_view token) { return setSecret(secretAccounts::cloudflareDNSToken, token); }

} // namespace kiv::config
