/*
 * Runs the settings store and the config settings against real defaults files in a temporary
 * folder. A write through one handle travels over the notification center and the main queue
 * before the store signals it. Work on the main queue waits until the test drains it, so the
 * moment of delivery can be checked. The second test makes saving fail and checks the text handed
 * back to the section.
 */
#include "KivSettings/ConfigSettings.h"
#include "KivSettings/SettingsStore.h"

#include "KivBase/Files.h"
#include "KivBase/MainQueue.h"
#include "KivConfig/AppConfig.h"
#include "KivKeychain/FileKeychain.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/TempDir.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <string>

namespace kiv::settings {
namespace {

TEST(SettingsStoreTest, AChangeThroughAnyHandleReachesTheStoreOnTheMainQueueAsOneNotice)
{
    kiv::test::TempDir dir;
    defaults::UserDefaults program(dir.file("ai.qavo.Kiv.json"));
    notify::NotificationCenter center;
    ManualMainQueue mainQueue;
    auto relay = relayDefaultsChanges(program, "ai.qavo.Kiv", center);
    SettingsStore store(program, "ai.qavo.Kiv", center, mainQueue);
    QStringList heard;
    QObject::connect(&store, &SettingsStore::changed, [&](const QString& key) { heard << key; });

    // A second handle on the same file, so the change is not made through the object the store was
    // given.
    defaults::UserDefaults other(dir.file("ai.qavo.Kiv.json"));
    ASSERT_TRUE(other.setDouble("kiv.dock.iconSize", 24));
    // Carries the same key under another domain. The store must drop it, or the list below would
    // hold the key twice.
    center.post(std::string(kDefaultsDidChange), { { "domain", "another.domain" }, { "key", "kiv.dock.iconSize" } });
    EXPECT_TRUE(heard.isEmpty()) << "heard on the main queue only";
    mainQueue.drain();
    EXPECT_EQ(heard, QStringList { "kiv.dock.iconSize" });
    EXPECT_EQ(store.read("kiv.dock.iconSize", 20.0), QVariant(24.0));
    EXPECT_EQ(store.read("kiv.missing", true), QVariant(true));

    // The third argument is the setting's default, and its type decides how the value is stored:
    // the integer 30 becomes a floating-point number because the default is 20.0. An empty result
    // means the write succeeded.
    EXPECT_EQ(store.write("kiv.dock.iconSize", 30, 20.0), "");
    EXPECT_TRUE(other.objectForKey("kiv.dock.iconSize")->is_number_float()) << "stored as the default's kind";
    EXPECT_EQ(store.write("kiv.rec.folders", QStringList { "/a", "/b" }), "");
    EXPECT_EQ(other.stringArrayForKey("kiv.rec.folders"), (std::vector<std::string> { "/a", "/b" }));
}

TEST(SettingsStoreTest, WritesThatCannotBeSavedSayWhyForTheSection)
{
    kiv::test::TempDir dir;
    // A regular file stands where the parent folder would have to be, so saving fails whatever
    // rights the test runs with.
    ASSERT_TRUE(base::writeFileAtomically(dir.file("blocked"), "a file where a folder should be"));
    defaults::UserDefaults unwritable(dir.file("blocked/ai.qavo.Kiv.json"));
    notify::NotificationCenter center;
    ManualMainQueue mainQueue;
    SettingsStore store(unwritable, "ai.qavo.Kiv", center, mainQueue);
    EXPECT_TRUE(store.write("kiv.user.displayName", "Ada").startsWith("Could not save: ")) << store.write("kiv.user.displayName", "Ada").toStdString();

    keychain::FileKeychain keychain(dir.file("data"));
    config::AppConfig appConfig(unwritable, keychain, center);
    ConfigSettings configSettings(appConfig);
    int changes = 0;
    QObject::connect(&configSettings, &ConfigSettings::changed, [&] { ++changes; });
    EXPECT_TRUE(configSettings.setVideoSavePath(QString::fromStdString(dir.path())).startsWith("Could not save: "));
    EXPECT_EQ(configSettings.setCloudflareDNSToken("token"), "") << "secrets go to the keychain, which is writable";
    EXPECT_EQ(configSettings.cloudflareDNSToken(), "token");
    // Two setter calls give two signals, so the one whose save failed is counted too.
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace kiv::settings
