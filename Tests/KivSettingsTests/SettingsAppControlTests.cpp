/*
 * Runs setting patches and the restore action against a real settings file, configuration and
 * autostart folder inside a temporary directory. A patch is checked as a whole, then written to
 * the settings, the configuration or the login item, and then announced once through the registry.
 * The fixture's observer gathers those announcements, so a test can compare the returned state,
 * the JSON on disk and what was announced. A refused patch must leave all of these untouched.
 */
#include "KivSettingsCore/SettingsAppControl.h"

#include "KivAppControl/KivControlRegistry.h"
#include "KivBase/Files.h"
#include "KivConfig/AppConfig.h"
#include "KivKeychain/FileKeychain.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivSettingsCore/LoginItem.h"
#include "KivTestSupport/TempDir.h"
#include "KivUserDefaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::settings {
namespace {

using appcontrol::KivAppState;
using appcontrol::KivAppValue;

class SettingsAppControlTest : public testing::Test {
protected:
    SettingsAppControlTest()
    {
        m_changes = registry.observeStateChanges([this](const appcontrol::KivAppStateChange& change) { changes.push_back(change); });
    }

    // Turns success into a text as well, so a patch accepted by mistake shows up as a failed
    // comparison instead of a read of an error that isn't there.
    std::string failure(const KivAppState& patch)
    {
        auto applied = control.applyPatch(patch);
        return applied ? "succeeded" : applied.error().message;
    }

    // Reads the file from disk, not through `settings`, so the tests see what was really
    // persisted. A file that can't be read counts as an empty object, and bad JSON gives a
    // discarded value because exceptions are switched off.
    nlohmann::json storedFile() const
    {
        return nlohmann::json::parse(base::readFile(settings.filePath()).value_or("{}"), nullptr, false);
    }

    // Order matters here: `dir` supplies the paths, `config` is built from the three members above
    // it, and `control` from `settings`, `config`, `registry` and `loginItem`.
    kiv::test::TempDir dir;
    defaults::UserDefaults settings { dir.file("config/ai.qavo.Kiv.json") };
    keychain::FileKeychain keychain { dir.file("data") };
    notify::NotificationCenter center;
    config::AppConfig config { settings, keychain, center };
    appcontrol::KivControlRegistry registry;
    LoginItem loginItem { dir.file("autostart"), "/usr/bin/Kiv" };
    SettingsAppControl control { { settings, config, registry, loginItem } };
    std::vector<appcontrol::KivAppStateChange> changes;
    // Declared last and so destroyed first, while the registry and the `changes` vector its
    // callback writes to still exist.
    appcontrol::ObserverHandle m_changes;
};

TEST_F(SettingsAppControlTest, TheSchemaListsFifteenTypedSettingsAndOneAction)
{
    auto schema = control.schema();
    // Stops the test on a wrong count, since the lines below index up to 12.
    ASSERT_EQ(schema.params.size(), 15u);
    EXPECT_EQ(schema.params[1].path, "ai.qavo.kiv.general.launchAtLogin");
    // The label is the path without its leading "ai.qavo.kiv." or "kiv.", which is why entry 9
    // reads "dock.magnificationLevel".
    EXPECT_EQ(schema.params[1].label, "general.launchAtLogin");
    EXPECT_EQ(schema.params[6].path, "ai.qavo.kiv.general.port");
    EXPECT_EQ(schema.params[6].kind, (appcontrol::KivAppParamKind { appcontrol::KivAppParamKind::Int { 1024, 65535, 1 } }));
    EXPECT_EQ(schema.params[9].label, "dock.magnificationLevel");
    EXPECT_EQ(schema.params[11].label, "activeAgent");
    // get_if gives null when the parameter is of another kind, so the pointer is asserted before
    // its cases are counted.
    const auto* engine = std::get_if<appcontrol::KivAppParamKind::Enumeration>(&schema.params[12].kind.value);
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->cases.size(), 3u);
    for (const auto& param : schema.params)
        EXPECT_NE(param.path, "kiv.dock.magnification");
    ASSERT_EQ(schema.actions.size(), 1u);
    EXPECT_EQ(schema.actions[0].name, "restore_defaults");
    EXPECT_EQ(schema.actions[0].label, "Restore Defaults");
}

TEST_F(SettingsAppControlTest, AnAcceptedPatchIsStoredTypedAndAnnouncedOnce)
{
    // The icon size is a double given as the integer 40: it is accepted, returned as 40.0 and
    // stored as a float. The reverse doesn't hold, as the port refuses 8080.0.
    auto state = control.applyPatch({ { "ai.qavo.kiv.general.port", 8080 }, { "kiv.dock.iconSize", 40 }, { "kiv.dock.position", "top" },
        { "ai.qavo.kiv.voice.silenceThreshold", 0.5 }, { "ai.qavo.kiv.intelligence.memoryEnabled", false } });
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_EQ(state->at("ai.qavo.kiv.general.port"), KivAppValue(8080));
    EXPECT_EQ(state->at("kiv.dock.iconSize"), KivAppValue(40.0));
    EXPECT_EQ(state->at("ai.qavo.kiv.intelligence.memoryEnabled"), KivAppValue(false));
    auto stored = storedFile();
    EXPECT_TRUE(stored["ai.qavo.kiv.general.port"].is_number_integer());
    EXPECT_TRUE(stored["kiv.dock.iconSize"].is_number_float());
    EXPECT_EQ(stored["kiv.dock.position"], "top");
    // The memory switch is patched and returned under its schema path but stored under the
    // configuration's own key, so the path itself must not appear in the file.
    EXPECT_EQ(stored[config::keys::memoryEnabled], false) << "the switch is the configuration's";
    EXPECT_FALSE(stored.contains("ai.qavo.kiv.intelligence.memoryEnabled"));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].appId, "kiv.settings");
    EXPECT_EQ(changes[0].state, *state);
}

TEST_F(SettingsAppControlTest, ARefusedPatchWritesNothingAndAnnouncesNothing)
{
    // Seeds the file directly, so the comparison with `before` starts from a real value and would
    // notice a port of 8080 or 70000 slipping in.
    ASSERT_TRUE(settings.setInteger("ai.qavo.kiv.general.port", 2000));
    struct Case {
        KivAppState patch;
        const char* error;
    };
    // Type is checked before range: the integer 3 passes as a double for the magnification level
    // and then fails on its range, while 3 as a position fails on its type. Three cases pair a
    // valid entry with a bad one, to show that the good half isn't applied either.
    const std::vector<Case> cases {
        { { { "ai.qavo.kiv.general.port", 8080.0 } }, "Param 'ai.qavo.kiv.general.port' expected int." },
        { { { "kiv.dock.autoHide", 1 } }, "Param 'kiv.dock.autoHide' expected bool." },
        { { { "kiv.dock.iconSize", "40" } }, "Param 'kiv.dock.iconSize' expected double." },
        { { { "ai.qavo.kiv.activeAgent", true } }, "Param 'ai.qavo.kiv.activeAgent' expected string." },
        { { { "kiv.dock.iconSize", 40 }, { "ai.qavo.kiv.general.port", 70000 } }, "Param 'ai.qavo.kiv.general.port' is out of range." },
        { { { "ai.qavo.kiv.general.port", 1023 } }, "Param 'ai.qavo.kiv.general.port' is out of range." },
        { { { "kiv.dock.iconSize", 41.0 } }, "Param 'kiv.dock.iconSize' is out of range." },
        { { { "ai.qavo.kiv.voice.silenceThreshold", 2.5 } }, "Param 'ai.qavo.kiv.voice.silenceThreshold' is out of range." },
        { { { "kiv.dock.magnificationLevel", 3 } }, "Param 'kiv.dock.magnificationLevel' is out of range." },
        { { { "kiv.dock.position", "middle" } }, "Param 'kiv.dock.position' is out of range." },
        { { { "ai.qavo.kiv.voice.engine", "piper" } }, "Param 'ai.qavo.kiv.voice.engine' is out of range." },
        { { { "kiv.dock.autoHide", true }, { "kiv.settings.section.about", false } }, "Unknown param 'kiv.settings.section.about'." },
        { { { "kiv.dock.magnification", true } }, "Unknown param 'kiv.dock.magnification'." },
        { { { "ai.qavo.kiv.general.launchAtLogin", true }, { "kiv.dock.position", 3 } }, "Param 'kiv.dock.position' expected string." },
    };
    auto before = storedFile();
    for (const auto& [patch, error] : cases)
        EXPECT_EQ(failure(patch), error);
    EXPECT_EQ(storedFile(), before);
    // The last case asks for launch at login beside a bad position, so an entry applied before the
    // whole patch was checked would show here.
    EXPECT_FALSE(loginItem.isEnabled());
    EXPECT_TRUE(changes.empty());
}

TEST_F(SettingsAppControlTest, LaunchAtLoginFollowsItsSwitchInTheAutostartFolder)
{
    ASSERT_TRUE(control.applyPatch({ { "ai.qavo.kiv.general.launchAtLogin", true } }));
    EXPECT_TRUE(loginItem.isEnabled());
    EXPECT_TRUE(settings.boolForKey("ai.qavo.kiv.general.launchAtLogin"));
    ASSERT_TRUE(control.applyPatch({ { "ai.qavo.kiv.general.launchAtLogin", false } }));
    EXPECT_FALSE(loginItem.isEnabled());
}

TEST_F(SettingsAppControlTest, RestoringDefaultsRemovesExactlyTheListedKeys)
{
    // Changes settings held in different places, among them the login item and the configuration's
    // memory switch, so that the restore has something to undo in each.
    ASSERT_TRUE(control.applyPatch({ { "ai.qavo.kiv.general.port", 8080 }, { "kiv.dock.iconSize", 30 }, { "ai.qavo.kiv.activeAgent", "kolgar" },
        { "ai.qavo.kiv.general.launchAtLogin", true }, { "ai.qavo.kiv.intelligence.memoryEnabled", false },
        { "kiv.dock.magnificationLevel", 2.0 } }));
    EXPECT_EQ(config.serverPort(), 8080) << "the port the next launch listens on";
    // Set directly in `settings`, because applyPatch refuses a key outside the schema, such as
    // kiv.dock.magnification.
    for (const char* kept : { "kiv.settings.section.devices", "kiv.user.displayName", "kiv.rec.showCursor", "kiv.dock.magnification" })
        ASSERT_TRUE(settings.setObject(kept, false));
    // Drops the announcement made by the patch above, so the count of one further down belongs to
    // the restore alone.
    changes.clear();

    auto state = control.invoke("restore_defaults", {});
    ASSERT_TRUE(state) << state.error().message;
    auto stored = storedFile();
    for (const auto& key : SettingsAppControl::restoredKeys())
        EXPECT_FALSE(stored.contains(key)) << key;
    // The loop above shows that the listed keys are gone. This exact match also shows that the
    // four others survived and that nothing else was written, not even a default value.
    EXPECT_EQ(stored, (nlohmann::json { { "kiv.dock.magnification", false }, { "kiv.rec.showCursor", false },
                          { "kiv.settings.section.devices", false }, { "kiv.user.displayName", false } }));
    EXPECT_FALSE(loginItem.isEnabled());
    // A removed key reads as its type's empty value: 0, "" or false. The port's 0 lies outside its
    // own range of 1024 to 65535 and only means unset, while serverPort() falls back to the
    // configuration's default. The memory switch is true because it is read through the
    // configuration.
    EXPECT_EQ(state->at("ai.qavo.kiv.general.port"), KivAppValue(0));
    EXPECT_EQ(config.serverPort(), config::AppConfig::kDefaultServerPort);
    EXPECT_EQ(state->at("kiv.dock.iconSize"), KivAppValue(0.0));
    EXPECT_EQ(state->at("ai.qavo.kiv.activeAgent"), KivAppValue(""));
    EXPECT_EQ(state->at("kiv.dock.autoHide"), KivAppValue(false));
    EXPECT_EQ(state->at("ai.qavo.kiv.intelligence.memoryEnabled"), KivAppValue(true)) << "the configuration's own default";
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].appId, "kiv.settings");

    auto unknown = control.invoke("reset_everything", {});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "Unknown action 'reset_everything'.");
    // Still the one announcement from the restore: an unknown action returns an error and
    // announces nothing.
    EXPECT_EQ(changes.size(), 1u);
}

} // namespace
} // namespace kiv::settings
