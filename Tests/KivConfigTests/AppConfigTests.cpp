/*
 * Runs the application's settings against real files in a temporary folder: plain settings go to a
 * defaults file, secrets to a keychain, and changes of the local-only mode are announced through a
 * notification center. The tests check the defaults of a fresh profile, that values survive
 * reopening, that secrets stay out of the defaults file, and that unusable stored values fall
 * back. Two small tests at the end fix the access levels and the version text.
 */
#include "KivConfig/AppConfig.h"

#include "KivBase/Files.h"
#include "KivConfig/AccessLevel.h"
#include "KivConfig/KIVVersion.h"
#include "KivKeychain/FileKeychain.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/TempDir.h"
#include "KivUserDefaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <functional>

using kiv::config::AppConfig;
using kiv::config::TelegramConfig;

namespace {

// The order of the members matters, since they are built from top to bottom: the folder gives the
// paths for both stores, and config is built from the stores and the center. Destruction runs the
// other way, so config goes first and the folder last.
struct AppConfigFixture : testing::Test {
    kiv::test::TempDir dir;
    kiv::defaults::UserDefaults defaults { dir.file("config/ai.qavo.Kiv.json") };
    kiv::keychain::FileKeychain keychain { dir.file("data") };
    kiv::notify::NotificationCenter center;
    AppConfig config { defaults, keychain, center };

    // A file that is missing or cannot be read gives an empty text, so a test looking for the
    // absence of something should first find something that must be there.
    std::string defaultsFileText() const { return kiv::base::readFile(defaults.filePath()).value_or(""); }
};

} // namespace

TEST_F(AppConfigFixture, FreshProfileAnswersTheDefaults)
{
    EXPECT_EQ(config.serverPort(), 1984);
    EXPECT_EQ(config.serverToken(), "");
    EXPECT_FALSE(config.localOnlyMode());
    EXPECT_TRUE(config.memoryEnabled());
    EXPECT_TRUE(config.allowedCommands().empty());
    EXPECT_TRUE(config.sandboxPaths().empty());
    EXPECT_TRUE(config.allowedCORSOrigins().empty());
    EXPECT_TRUE(config.ssrfProtectionEnabled());
    EXPECT_FALSE(config.isPrimaryNode());
    EXPECT_EQ(config.primaryNodeAddress(), "");
    EXPECT_EQ(config.desktopSyncToken(), "");
    EXPECT_EQ(config.videoSavePath(), "");
    EXPECT_EQ(config.telegramConfig(), TelegramConfig {});
    EXPECT_EQ(config.cloudflareDNSToken(), "");
    // Reading settings must not write: after all the getters above, the defaults file still does
    // not exist.
    EXPECT_FALSE(kiv::base::fileExists(defaults.filePath()));
}

TEST_F(AppConfigFixture, EverySettingReadsBackWhatWasWritten)
{
    ASSERT_TRUE(config.setServerPort(8080));
    ASSERT_TRUE(config.setMemoryEnabled(false));
    ASSERT_TRUE(config.setSsrfProtectionEnabled(false));
    ASSERT_TRUE(config.setIsPrimaryNode(true));
    ASSERT_TRUE(config.setAllowedCommands({ "git", "ls" }));
    // Given out of alphabetical order, so that a store which sorted its lists would fail the
    // comparison below.
    ASSERT_TRUE(config.setSandboxPaths({ "/b", "/a" }));
    ASSERT_TRUE(config.setAllowedCORSOrigins({ "http://localhost:3000" }));
    ASSERT_TRUE(config.setTelegramConfig({ "tg-token", "chat-1", true }));

    using Getter = std::function<std::string()>;
    using Setter = std::function<kiv::Expected<void>(std::string_view)>;
    // Pairs a setter with its getter, so that one loop can write all the text settings and another
    // can read them back. The name serves both as part of the stored value and as the failure
    // message.
    struct TextSetting {
        const char* name;
        Setter set;
        Getter get;
    };
    const std::vector<TextSetting> texts {
        { "serverToken", [&](auto v) { return config.setServerToken(v); }, [&] { return config.serverToken(); } },
        { "primaryNodeAddress", [&](auto v) { return config.setPrimaryNodeAddress(v); }, [&] { return config.primaryNodeAddress(); } },
        { "desktopSyncToken", [&](auto v) { return config.setDesktopSyncToken(v); }, [&] { return config.desktopSyncToken(); } },
        { "videoSavePath", [&](auto v) { return config.setVideoSavePath(v); }, [&] { return config.videoSavePath(); } },
        { "discordBotToken", [&](auto v) { return config.setDiscordBotToken(v); }, [&] { return config.discordBotToken(); } },
        { "discordChannelID", [&](auto v) { return config.setDiscordChannelID(v); }, [&] { return config.discordChannelID(); } },
        { "slackBotToken", [&](auto v) { return config.setSlackBotToken(v); }, [&] { return config.slackBotToken(); } },
        { "slackChannelID", [&](auto v) { return config.setSlackChannelID(v); }, [&] { return config.slackChannelID(); } },
        { "whatsappAccessToken", [&](auto v) { return config.setWhatsappAccessToken(v); }, [&] { return config.whatsappAccessToken(); } },
        { "whatsappPhoneNumberID", [&](auto v) { return config.setWhatsappPhoneNumberID(v); }, [&] { return config.whatsappPhoneNumberID(); } },
        { "whatsappVerifyToken", [&](auto v) { return config.setWhatsappVerifyToken(v); }, [&] { return config.whatsappVerifyToken(); } },
        { "signalPhoneNumber", [&](auto v) { return config.setSignalPhoneNumber(v); }, [&] { return config.signalPhoneNumber(); } },
        { "signalAPIURL", [&](auto v) { return config.setSignalAPIURL(v); }, [&] { return config.signalAPIURL(); } },
        { "cloudflareDNSToken", [&](auto v) { return config.setCloudflareDNSToken(v); }, [&] { return config.cloudflareDNSToken(); } },
    };
    // Each value contains its setting's name, so two settings sharing one key would be noticed,
    // because everything is written before anything is read. The spaces at both ends show that
    // values are not trimmed. The setter takes a view of a temporary string, which lives until the
    // call has returned.
    for (const auto& setting : texts)
        ASSERT_TRUE(setting.set(std::string(" value of ") + setting.name + " "));

    // A second AppConfig over new handles on the same files sees the same values.
    kiv::defaults::UserDefaults reopenedDefaults(defaults.filePath());
    // Opened on the same folder as the fixture's keychain, so it finds the secrets already stored
    // there.
    kiv::keychain::FileKeychain reopenedKeychain(dir.file("data"));
    AppConfig reopened(reopenedDefaults, reopenedKeychain, center);
    EXPECT_EQ(reopened.serverPort(), 8080);
    EXPECT_FALSE(reopened.memoryEnabled());
    EXPECT_FALSE(reopened.ssrfProtectionEnabled());
    EXPECT_TRUE(reopened.isPrimaryNode());
    EXPECT_EQ(reopened.allowedCommands(), (std::vector<std::string> { "git", "ls" }));
    EXPECT_EQ(reopened.sandboxPaths(), (std::vector<std::string> { "/b", "/a" }));
    EXPECT_EQ(reopened.allowedCORSOrigins(), (std::vector<std::string> { "http://localhost:3000" }));
    EXPECT_EQ(reopened.telegramConfig(), (TelegramConfig { "tg-token", "chat-1", true }));
    for (const auto& setting : texts)
        EXPECT_EQ(setting.get(), std::string(" value of ") + setting.name + " ") << setting.name;

    // An emptied secret is gone, not stored as an empty text.
    ASSERT_TRUE(config.setServerToken(""));
    EXPECT_EQ(config.serverToken(), "");
    // The outer result says whether the read worked, the inner optional whether an entry exists.
    // Unwrapping the first and comparing with nullopt therefore means "read, and nothing there",
    // not "could not be read".
    EXPECT_EQ(keychain.get(kiv::config::secretAccounts::service, kiv::config::secretAccounts::serverToken).value(), std::nullopt);
}

TEST_F(AppConfigFixture, SecretsNeverReachTheDefaultsFile)
{
    ASSERT_TRUE(config.setVideoSavePath("/videos"));
    ASSERT_TRUE(config.setServerToken("SECRET-server"));
    ASSERT_TRUE(config.setDesktopSyncToken("SECRET-sync"));
    ASSERT_TRUE(config.setCloudflareDNSToken("SECRET-cf"));
    ASSERT_TRUE(config.setTelegramConfig({ "SECRET-tg", "chat", true }));
    ASSERT_TRUE(config.setDiscordBotToken("SECRET-discord"));
    ASSERT_TRUE(config.setSlackBotToken("SECRET-slack"));
    ASSERT_TRUE(config.setWhatsappAccessToken("SECRET-wa"));
    ASSERT_TRUE(config.setWhatsappVerifyToken("SECRET-verify"));

    auto text = defaultsFileText();
    // Proves that the file was written and read; on an empty text the search for secrets below
    // would succeed without showing anything.
    EXPECT_NE(text.find("/videos"), std::string::npos);
    // All eight secrets start with the same word, so a single search covers them. The Telegram
    // chat carries no such prefix, and this test makes no claim about where it is kept.
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    // Service and account are spelled out here instead of using the constants, so renaming one
    // fails the test. A renamed account would leave secrets already stored under the old name
    // unfound.
    EXPECT_EQ(keychain.get("ai.qavo.Kiv.config", "serverToken").value(), "SECRET-server");
    EXPECT_EQ(keychain.get("ai.qavo.Kiv.config", "telegramBotToken").value(), "SECRET-tg");
}

TEST_F(AppConfigFixture, BecomingPrimaryMintsAServerTokenOnceAndOnlyInTheKeychain)
{
    ASSERT_TRUE(config.setIsPrimaryNode(true));
    auto token = config.serverToken();
    // The minted token is 64 lowercase hexadecimal digits, which is 32 bytes written out.
    ASSERT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    EXPECT_EQ(defaultsFileText().find(token), std::string::npos);

    // Leaving the primary role does not discard the token, and taking it again finds one stored
    // and mints no other.
    ASSERT_TRUE(config.setIsPrimaryNode(false));
    ASSERT_TRUE(config.setIsPrimaryNode(true));
    EXPECT_EQ(config.serverToken(), token) << "a stored token is kept";

    ASSERT_TRUE(config.setServerToken(""));
    // The node is already primary here, so it is the missing token, not the change of role, that
    // leads to a new one.
    ASSERT_TRUE(config.setIsPrimaryNode(true));
    EXPECT_EQ(config.serverToken().size(), 64u);
    EXPECT_NE(config.serverToken(), token);
}

TEST_F(AppConfigFixture, LocalOnlyModeAnnouncesEachRealChangeOnce)
{
    std::vector<bool> announced;
    // The value is compared inside the observer because the order counts: the setter has to store
    // the new mode before it announces it.
    auto token = center.addObserver(AppConfig::localOnlyModeDidChange, [&](const kiv::notify::Notification& n) {
        // Observers read the new value when told.
        EXPECT_EQ(config.localOnlyMode(), n.userInfo.at("enabled").get<bool>());
        announced.push_back(n.userInfo.at("enabled").get<bool>());
    });

    // Local-only mode is off in a fresh profile, so this write changes nothing and is not
    // announced.
    ASSERT_TRUE(config.setLocalOnlyMode(false));
    ASSERT_TRUE(config.setLocalOnlyMode(true));
    ASSERT_TRUE(config.setLocalOnlyMode(true));
    ASSERT_TRUE(config.setLocalOnlyMode(false));

    // Four writes, two changes: false equals the default, true is new, the second true repeats,
    // and the last false is new. Nothing waits before this check, so it relies on observers having
    // run by the time the setter returns.
    EXPECT_EQ(announced, (std::vector<bool> { true, false }));
    // Name and key are compared as literal texts because observers and other readers of the
    // defaults depend on them.
    EXPECT_STREQ(AppConfig::localOnlyModeDidChange, "ai.qavo.kiv.localOnlyModeDidChange");
    // Other readers find the mode as a plain Boolean in the defaults.
    ASSERT_TRUE(config.setLocalOnlyMode(true));
    EXPECT_TRUE(defaults.boolForKey("kiv.localOnlyMode"));
}

TEST_F(AppConfigFixture, UnusableStoredPortFallsBackAndPortZeroIsRefused)
{
    // Written straight into the defaults, past the setter's own check. 0, -1 and 70000 lie outside
    // 1 to 65535, "8080" is text and is not converted, and 8080.5 is not a whole number and is not
    // rounded.
    for (const nlohmann::json& stored : { nlohmann::json(0), nlohmann::json(70000), nlohmann::json(-1), nlohmann::json("8080"), nlohmann::json(8080.5) }) {
        SCOPED_TRACE(stored.dump());
        ASSERT_TRUE(defaults.setObject(kiv::config::keys::serverPort, stored));
        EXPECT_EQ(config.serverPort(), 1984);
    }
    // 65535 is the highest valid port, so this tests the upper edge of the range.
    ASSERT_TRUE(config.setServerPort(65535));
    EXPECT_EQ(config.serverPort(), 65535);
    EXPECT_FALSE(config.setServerPort(0));
    // A refused write leaves the earlier port in place and does not fall back to the default.
    EXPECT_EQ(config.serverPort(), 65535);
}

TEST(AccessLevelTest, PositionsAndNamesAreFixed)
{
    using kiv::config::AccessLevel;
    // Position and name are both pinned, so a level inserted between two others fails here by
    // shifting those after it. One added at the end goes unnoticed until it gets a row of its own.
    struct Case {
        AccessLevel level;
        int position;
        const char* name;
    };
    for (auto [level, position, name] : {
             Case { AccessLevel::none, 0, "none" },
             Case { AccessLevel::anonymous, 1, "anonymous" },
             Case { AccessLevel::meshNode, 2, "meshNode" },
             Case { AccessLevel::reader, 3, "reader" },
             Case { AccessLevel::writer, 4, "writer" },
             Case { AccessLevel::owner, 5, "owner" },
         }) {
        EXPECT_EQ(static_cast<int>(level), position);
        EXPECT_EQ(kiv::config::toString(level), name);
    }
}

TEST(KIVVersionTest, IsTheProjectVersion)
{
    // Has to be changed together with the project's version.
    EXPECT_EQ(kiv::config::KIVVersion::current, "0.1.0");
}
