// The rebuild trigger, the iMessage bridge and the creative installer as
// the running brain wires them.

#include "KivBrain/Creative/CreativeProviderInstaller.h"
#include "KivBrain/Host/RebuildRestart.h"
#include "KivSQLite/Database.h"
#include "KivTestSupport/TempDir.h"
#include "RunningBrain.h"

#include <gtest/gtest.h>

namespace kiv::brain::test {
namespace {

// Takes the place of the runner that would execute the bridge's scripts: it keeps each script in
// order and answers with a default result, so nothing is sent. The lock allows run to be called on
// another thread while a test reads the list.
class RecordingScriptRunner final : public ScriptRunner {
public:
    ScriptRunResult run(const std::string& script) override
    {
        std::lock_guard lock(m_mutex);
        m_scripts.push_back(script);
        return {};
    }
    // Hands out a copy made under the lock, so the caller's list does not change when another
    // script is recorded.
    std::vector<std::string> scripts()
    {
        std::lock_guard lock(m_mutex);
        return m_scripts;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_scripts;
};

// Adds an incoming message from handle 1, so that handle row must exist for the sender to be
// resolved. The random guid keeps rows distinct even when their text is the same. ASSERT_TRUE
// needs a void function, and a failure leaves only this helper, not the test that called it.
void addMessage(sqlite::Database& database, const std::string& text)
{
    auto insert = database.prepare(
        "INSERT INTO message (guid, text, date, handle_id, is_from_me, service) VALUES (lower(hex(randomblob(8))), ?, 0, 1, 0, 'iMessage');");
    insert->bind(1, text);
    ASSERT_TRUE(insert->run());
}

TEST(PeripheryWiringTest, TheBridgeStartsWithTheBrainWhenSwitchedOnAndAnswersFromNowOn)
{
    kiv::test::TempDir folder;
    auto database = std::move(*sqlite::Database::open(folder.file("chat.db")));
    ASSERT_TRUE(database->execute("CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id TEXT, service TEXT);"
                                  "CREATE TABLE message (ROWID INTEGER PRIMARY KEY, guid TEXT, text TEXT, date INTEGER, handle_id INTEGER, "
                                  "is_from_me INTEGER, service TEXT);"
                                  "INSERT INTO handle VALUES (1, '+14155552671', 'iMessage');"));
    // Written before the brain exists, so the bridge finds this row already in place. The check on
    // asked further down fails if it is ever answered.
    addMessage(*database, "from before the bridge");
    auto scripts = std::make_shared<RecordingScriptRunner>();
    // Declared ahead of the running brain because the reply callback refers to both the list and
    // its mutex. Locals are destroyed in reverse order, so the brain goes first and no callback is
    // left with dangling references.
    std::vector<std::string> asked;
    std::mutex askedMutex;

    RunningBrain running({ .adjust = [&](BrainOptions& options) {
        defaults::UserDefaults settings(*options.settingsDirectory + "/ai.qavo.Kiv.json");
        settings.setBool(IMessageBridge::enabledKey, true);
        // The allowlist entry has dashes and no country code, while the handle row has the country
        // code and no separators. The bridge must treat both as the same sender, or no reply would
        // be asked for.
        settings.setStringArray(IMessageBridge::allowlistKey, { "415-555-2671" });
        options.messagesDatabase = std::make_shared<SQLiteMessagesDatabase>(folder.file("chat.db"));
        options.scriptRunner = scripts;
        options.iMessageReply = [&](const IMessageInbound& message, const BridgeToolPolicy&) {
            std::lock_guard lock(askedMutex);
            asked.push_back(message.text.value_or(""));
            return std::optional<std::string>("on my way");
        };
    } });
    auto& bridge = *running.brain->context().periphery->iMessage;
    ASSERT_TRUE(bridge.running());

    // The first poll can see only the old row, which must stay unanswered; the second finds the
    // new row. Adding the new message before the first poll would leave the bridge no way to tell
    // it from the old one.
    bridge.pollOnce();
    addMessage(*database, "are you there?");
    bridge.pollOnce();

    EXPECT_EQ(asked, std::vector<std::string> { "are you there?" });
    ASSERT_EQ(scripts->scripts().size(), 1u);
    // The reply is addressed to the handle as the database spells it, not as the allowlist does.
    EXPECT_EQ(scripts->scripts()[0], IMessageBridge::sendScript("on my way", "+14155552671"));
    running.brain->stop();
    EXPECT_FALSE(bridge.running());
}

TEST(PeripheryWiringTest, TheRelayRebuildsThroughTheGivenSlotOrTheBrainsOwnTrigger)
{
    std::vector<std::string> rebuilt;
    RunningBrain given({ .adjust = [&](BrainOptions& options) {
        options.rebuild = [&](const std::string& workDirectory) { rebuilt.push_back(workDirectory); };
    } });
    given.brain->routeServices()->periphery.rebuild("/src/kiv");
    EXPECT_EQ(rebuilt, std::vector<std::string> { "/src/kiv" });
    // With a slot supplied, the brain builds no trigger of its own, so there is just one way to
    // rebuild.
    EXPECT_EQ(given.brain->context().periphery->rebuild, nullptr);

    RunningBrain own;
    // Without a slot the brain makes its own trigger and the routes get a callable slot. Only
    // their presence is checked; neither is called here.
    EXPECT_NE(own.brain->context().periphery->rebuild, nullptr);
    EXPECT_TRUE(own.brain->routeServices()->periphery.rebuild);
}

TEST(PeripheryWiringTest, TheInstallerLogsItsPhases)
{
    RunningBrain running;
    CreativeProvider later { "musicgen", "MusicGen", CreativeCapability::musicGeneration,
        { CreativeInstallMethod::ComingSoon { "Install Pinokio first, then MusicGen from its catalog." } }, "music.note", "Songs", 1, "MusicGen" };

    running.brain->context().periphery->creativeInstaller->install(later);

    // The provider has nothing to install, so its ComingSoon text becomes the reason of a failed
    // phase. The log line is waited for because this test does not wait for the installer's jobs
    // first.
    EXPECT_TRUE(running.waitForLog(R"([Installer] musicgen {"failed":{"reason":"Install Pinokio first, then MusicGen from its catalog."}})"));
}

// An App Store page that does not open fails the install with the browser's
// own reason, which the card shows; it never reads as installed.
TEST(PeripheryWiringTest, AnAppStorePageThatDoesNotOpenFailsTheInstallWithTheReason)
{
    const std::string page = "https://apps.apple.com/app/id6444050820";
    const std::string refusal = "The browser refused to start because Kiv runs as root, and browsers do not run as root. Open " + page
        + " in a browser of your own user.";
    CreativeProvider store { "drawingthings", "Draw Things", CreativeCapability::imageGeneration, { CreativeInstallMethod::MacAppStore { page } },
        "pencil.tip.crop.circle", "Draws", 1, "Draw Things" };
    // hasLauncher is kept apart from launcherSays because an empty launcherSays means success only
    // when a launcher exists. Without one it is not used, and the installer must supply its own
    // reason.
    struct Case {
        const char* name;
        std::optional<std::string> launcherSays;
        bool hasLauncher;
        ProviderInstallPhase expected;
    };
    const Case cases[] = {
        { "the browser refuses", refusal, true, ProviderInstallPhase::failed(refusal) },
        { "the browser opens it", std::nullopt, true, { ProviderInstallPhase::Kind::completed, 0, {} } },
        { "no desktop to open it", std::nullopt, false,
            ProviderInstallPhase::failed("Nothing here opens App Store pages: open " + page + " yourself.") },
    };
    for (const auto& c : cases) {
        std::vector<std::string> asked;
        RunningBrain running(RunningBrain::Setup { .adjust = [&](BrainOptions& options) {
            if (c.hasLauncher)
                options.openWebPage = [&](const std::string& url) -> Expected<void> {
                    asked.push_back(url);
                    if (c.launcherSays)
                        return fail(*c.launcherSays);
                    return {};
                };
        } });
        auto& installer = *running.brain->context().periphery->creativeInstaller;
        installer.install(store);
        // The job has to finish before its phase is read. asked has no lock either, so it is read
        // only after this wait.
        installer.waitForJobs();
        EXPECT_EQ(installer.phases().at("drawingthings"), c.expected) << c.name;
        EXPECT_EQ(asked, c.hasLauncher ? std::vector<std::string> { page } : std::vector<std::string> {}) << c.name;
    }
}

} // namespace
} // namespace kiv::brain::test
