// The Messaging section in the running desktop under Xvfb, over a home laid
// out as a Mac's Messages app leaves it: the allowed senders and the switch
// the brain's iMessage bridge reads, the guided setup from the intro to the
// self-test, and the other chat services' settings with their tokens kept
// in the keychain.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"

#include "KivBase/Files.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Assembly/PeripheryAssembly.h"
#include "KivBrain/Brain.h"
#include "KivBrain/IMessage/IMessageBridge.h"
#include "KivConfig/AppConfig.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivKeychain/Keychain.h"
#include "KivSettings/IMessageSetupWizard.h"
#include "KivSettings/MessagingSettingsModel.h"
#include "KivSettings/SettingsPageModel.h"
#include "KivTestSupport/MessagesHome.h"
#include "KivTestSupport/TempDir.h"

#include <QDir>
#include <QPointer>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ranges>
#include <set>
#include <string>
#include <vector>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;
using Wizard = settings::IMessageSetupWizard;

// Drives the Messaging section with real mouse clicks and key presses and checks what arrives in
// the settings store, the iMessage bridge and the keychain. One program over one home serves the
// whole suite, so what a test stores or switches is still there for the next. A test begins with
// openMessaging, which brings the section up built and settled, then finds items by object name,
// acts on them and reads the outcome from the settings, the bridge or the model. The two setup
// tests put the bridge's switch off first, as the setup button hides while it is on. A test that
// takes the Messages database away renames it and puts it back, because the home is shared.
class MessagingSettingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The home gets its database and aliases before the program is built over it, so the
        // program finds them from its first look.
        s_mac = std::make_unique<kiv::test::TempDir>();
        messages().createDatabase();
        // One address stands here twice and the phone number comes second. The setup test expects
        // two handles with the number first, so this list covers both the dropping of duplicates
        // and the reordering.
        messages().writeAliases({ "E:a@b.com", "P:+15551234567", "E:a@b.com" });
        s_program = std::make_unique<ShellProgram>([](DesktopOptions& options) { options.homeDirectory = s_mac->path(); });
        auto& program = *s_program;
        ASSERT_TRUE(waitFor([&] { return program.app->shell().parts().appHost.activeAppID().has_value(); }));
        // The boot guard is timed by the program's clock, so one step of a second past its hold
        // ends it without a real wait.
        program.clock.advance(DesktopAppHost::kBootGuardHold + 1s);
        // The splash is passed only once the guard is seen to be off: && does not call passSplash
        // when the wait fails.
        ASSERT_TRUE(waitFor([&] { return !program.app->shell().parts().appHost.bootGuardActive(); }) && program.passSplash());
        // bridge() reaches through the running brain, so no test may start before this holds.
        ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    }
    static void TearDownTestSuite()
    {
        // The program goes before the directory it runs over; the other way round it would still
        // be using files that are being deleted.
        s_program.reset();
        s_mac.reset();
    }

    static ShellProgram& program() { return *s_program; }
    // Made anew from the path at each call, so callers share the files on disk and not an object.
    static kiv::test::MessagesHome messages() { return kiv::test::MessagesHome(s_mac->path()); }
    static defaults::UserDefaults& settings() { return program().app->core().settings; }
    static config::AppConfig& appConfig() { return *program().app->core().shared->appConfig; }
    // Follows the chain without checks, so it is for use while the brain runs; the suite's start
    // waits for that.
    static brain::IMessageBridge& bridge() { return *program().app->brainHost().brain()->context().periphery->iMessage; }
    // The shown item of that name, else a hidden one: a section's content
    // built before lingers, hidden, until its deletion runs.
    static QQuickItem* item(const std::string& name)
    {
        auto* window = program().mainWindow();
        auto* shownOne = window ? findShown(window->contentItem(), QString::fromStdString(name)) : nullptr;
        // A result other than null means that the item exists, not that it can be seen. Ask
        // shown() for that.
        return shownOne ? shownOne : program().item(name.c_str());
    }
    static QQuickItem* findShown(QQuickItem* root, const QString& name)
    {
        // A hidden item ends the search of its whole branch, since in Qt Quick the children of a
        // hidden item are hidden too.
        if (!root || !root->isVisible())
            return nullptr;
        if (root->objectName() == name)
            return root;
        // Depth first in child order, so the first shown match wins when old and new content carry
        // the same name.
        for (auto* child : root->childItems())
            if (auto* found = findShown(child, name))
                return found;
        return nullptr;
    }
    // The item has to exist. One without a text property reads as an empty string.
    static QString textOf(const std::string& name) { return item(name)->property("text").toString(); }
    // False both for an item that is not built and for one that is built but hidden.
    static bool shown(const std::string& name) { return item(name) && item(name)->isVisible(); }

    // The Messaging section, alone on the Settings page and open; its model.
    static settings::MessagingSettingsModel* openMessaging()
    {
        program().app->shell().parts().appHost.activate("kiv.settings");
        QQuickItem* view = nullptr;
        // The predicate assigns view at each poll, so after a successful wait it holds the item
        // that was found.
        if (!waitFor([&] { return (view = item("kiv.settings.view")) != nullptr; })) {
            ADD_FAILURE() << "no Settings view; the app in front is " << program().app->shell().parts().appHost.activeAppID().value_or("none")
                          << "; the shell's trace:\n" << shellTrace();
            return nullptr;
        }
        auto* page = qobject_cast<settings::SettingsPageModel*>(view->property("model").value<QObject*>());
        page->setQuery("messaging");
        auto* section = item("kiv.settings.section.messaging");
        std::string clicked = "nothing, it was open";
        // A click on the header toggles the section, so it is made only on a closed one; on an
        // open section it would close it.
        if (!section->property("expanded").toBool()) {
            auto* header = item("kiv.settings.section.messaging.header");
            click(header);
            // A failed ASSERT inside click() leaves click() alone, so the failure has to be asked
            // for here to stop this method as well.
            if (::testing::Test::HasFatalFailure())
                return nullptr;
            // Noted right after the click for the failure text below: it tells whether something
            // else lay over the header's centre.
            clicked = itemsAt(header->mapToScene(QPointF(header->width() / 2, header->height() / 2)));
        }
        // Being built is not enough. While the section is still moving, its items have not reached
        // the places where a click would look for them.
        if (!waitFor([&] { return item("kiv.settings.messaging.allowlist") && section->property("settled").toBool(); })) {
            ADD_FAILURE() << "the Messaging section is " << (section->property("expanded").toBool() ? "open" : "closed") << " and "
                          << (section->property("settled").toBool() ? "settled" : "moving") << ", its allow list "
                          << (item("kiv.settings.messaging.allowlist") ? "built" : "not built") << ", the app in front "
                          << program().app->shell().parts().appHost.activeAppID().value_or("none") << "; the click reached " << clicked
                          << "; the shell's trace:\n" << shellTrace();
            return nullptr;
        }
        // The allow list can be built yet hidden, as after a build with the database away.
        // Building again takes in the present state; if it stays hidden the caller gets null.
        if (!shown("kiv.settings.messaging.allowlist"))
            reopenMessaging();
        return shown("kiv.settings.messaging.allowlist") ? page->messaging() : nullptr;
    }

    // The app host's and the built-in apps' lines of the desktop's trace.
    static std::string shellTrace()
    {
        // A log that cannot be read counts as empty, so a failure message still comes out without
        // its trace.
        auto trace = base::readFile(program().home.path() + "/state/kiv-debug.log");
        std::string lines;
        for (auto line : std::views::split(trace.value_or(""), '\n'))
            if (std::string_view text(line.begin(), line.end()); text.find("[BootGate]") != text.npos || text.find("[Wiki]") != text.npos)
                lines.append(text).append("\n");
        return lines;
    }

    // The topmost items at a point of the window, outermost first.
    static std::string itemsAt(QPointF scenePoint)
    {
        std::string chain;
        for (auto* at = program().mainWindow()->contentItem(); at;) {
            chain += " > " + (at->objectName().isEmpty() ? std::string(at->metaObject()->className()) : at->objectName().toStdString());
            // childAt wants coordinates of the item it is asked on, so the scene point is mapped
            // anew at each level. The walk ends where no child lies under the point.
            auto local = at->mapFromScene(scenePoint);
            at = at->childAt(local.x(), local.y());
        }
        return chain;
    }

    // Builds the section's content again, as closing and opening it does.
    static void reopenMessaging()
    {
        // The section outlives its content, so this pointer still serves for the wait after the
        // second click.
        auto* section = item("kiv.settings.section.messaging");
        click(item("kiv.settings.section.messaging.header"));
        // The old content has to be gone before the second click; otherwise the last wait could be
        // met by the old allow list.
        ASSERT_TRUE(waitFor([&] { return !item("kiv.settings.messaging.allowlist"); }));
        click(item("kiv.settings.section.messaging.header"));
        ASSERT_TRUE(waitFor([&] { return item("kiv.settings.messaging.allowlist") && section->property("settled").toBool(); }));
    }

    // Where the page has drawn it and it stands still, as a person clicks: a
    // section just built stands where its column has not placed it yet, until
    // the window's next polish.
    static void click(QQuickItem* target)
    {
        ASSERT_TRUE(waitUntilPlaced(program().mainWindow(), target));
        // The scene's coordinates are the window's, which is what mouseClick takes.
        auto centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(program().mainWindow(), Qt::LeftButton, {}, centre);
    }
    static void click(const std::string& name) { click(item(name)); }

    // Types `text` into the field, as keys, without pressing Return.
    static void type(const std::string& name, const std::string& text)
    {
        auto* field = item(name);
        ASSERT_TRUE(field);
        auto* window = program().mainWindow();
        // Key events go to the window and from there to its focus item, so the window must be
        // active and the field focused before the first key.
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, kActiveLimitMs));
        field->forceActiveFocus();
        // One key click per char, so the text has to be plain ASCII; a multi-byte character would
        // be sent in pieces.
        for (char key : text)
            QTest::keyClick(window, key);
    }

    // The bridge keys in the order they are written from now on.
    struct KeyLog {
        std::vector<std::string> keys;
        // The observer holds `this`, so a KeyLog has to stay where it was made. It records while
        // it lives, and changes from before its creation are not in it.
        Subscription watching = settings().observeChanges([this](const std::string& key) {
            // The last-seen row key is left out, so a change to it does not count among the
            // setup's writes.
            if (key.starts_with("kiv.imessage.bridge.") && key != brain::IMessageBridge::lastSeenRowIDKey)
                keys.push_back(key);
        });
    };

    // Both are filled in SetUpTestSuite and emptied in TearDownTestSuite; the accessors above
    // dereference them unchecked and hold only between the two.
    static inline std::unique_ptr<kiv::test::TempDir> s_mac;
    static inline std::unique_ptr<ShellProgram> s_program;
};

// Follows the sender list from the field to the store to the bridge, then the switch in both
// directions, then the section without a database. It expects the bridge to be off at the start.
TEST_F(MessagingSettingsTest, SubmittedSendersReachTheBridgeAndItsSwitchStartsAndStopsIt)
{
    ASSERT_TRUE(openMessaging());
    EXPECT_FALSE(shown("kiv.settings.messaging.unavailable")) << "this home has a Messages database";
    EXPECT_TRUE(shown("kiv.settings.messaging.setup"));
    EXPECT_FALSE(bridge().running());

    const std::string typed = "a@b.com, , +1 555 ,,";
    type("kiv.settings.messaging.allowlist", typed);
    EXPECT_FALSE(settings().objectForKey(brain::IMessageBridge::allowlistKey)) << "nothing is stored while typing";
    QTest::keyClick(program().mainWindow(), Qt::Key_Return);
    EXPECT_EQ(settings().stringArrayForKey(brain::IMessageBridge::allowlistKey), (std::vector<std::string> { "a@b.com", "+1 555" }));
    EXPECT_EQ(textOf("kiv.settings.messaging.allowlist").toStdString(), typed) << "the field keeps what was typed";
    // The store keeps the handles as typed while the bridge holds them normalised, so the expected
    // set is made with the bridge's own function.
    EXPECT_EQ(bridge().allowlist(),
        (std::set<std::string> { brain::IMessageBridge::normalizeHandle("a@b.com"), brain::IMessageBridge::normalizeHandle("+1 555") }));
    reopenMessaging();
    EXPECT_EQ(textOf("kiv.settings.messaging.allowlist"), "a@b.com, +1 555") << "built again, the field shows the stored list";

    click("kiv.settings.messaging.bridge");
    EXPECT_TRUE(settings().boolForKey(brain::IMessageBridge::enabledKey));
    // The stored switch is checked at once, but the bridge follows the change in its own time and
    // is waited for.
    EXPECT_TRUE(waitFor([] { return bridge().running(); }));
    EXPECT_TRUE(waitFor([] { return !shown("kiv.settings.messaging.setup"); })) << "no setup while the bridge is on";
    click("kiv.settings.messaging.bridge");
    EXPECT_FALSE(settings().boolForKey(brain::IMessageBridge::enabledKey));
    EXPECT_TRUE(waitFor([] { return !bridge().running(); }));
    EXPECT_TRUE(waitFor([] { return shown("kiv.settings.messaging.setup"); }));

    // Without the Messages database neither the setup nor the bridge's
    // switch (off here) is offered, nor its senders.
    const auto database = messages().databasePath();
    ASSERT_EQ(std::rename(database.c_str(), (database + ".away").c_str()), 0);
    // The section is built again after the rename so that it shows the state without the database.
    reopenMessaging();
    EXPECT_TRUE(shown("kiv.settings.messaging.unavailable"));
    EXPECT_EQ(textOf("kiv.settings.messaging.unavailable"), QString::fromUtf8("iMessage needs Apple's Messages app \u2014 not available on this system."));
    EXPECT_FALSE(shown("kiv.settings.messaging.setup"));
    EXPECT_FALSE(shown("kiv.settings.messaging.bridge"));
    EXPECT_FALSE(shown("kiv.settings.messaging.allowlist"));
    // The file goes back under its own name for the tests that follow, and the last rebuild leaves
    // the section with its fields shown.
    ASSERT_EQ(std::rename((database + ".away").c_str(), database.c_str()), 0);
    reopenMessaging();
}

// Walks the wizard from intro through access, automation and finalizing to done, with a self-test
// that first times out and then succeeds.
TEST_F(MessagingSettingsTest, TheSetupStoresTheDetectedHandlesSwitchesTheBridgeOnAndSeesTheTestMessage)
{
    auto* messaging = openMessaging();
    ASSERT_TRUE(messaging);
    // The setup button is offered only while the bridge is off, and an earlier test may have left
    // it either way.
    ASSERT_TRUE(settings().setBool(brain::IMessageBridge::enabledKey, false));
    ASSERT_TRUE(waitFor([] { return shown("kiv.settings.messaging.setup"); }));
    click("kiv.settings.messaging.setup");
    ASSERT_TRUE(waitFor([] { return shown("kiv.settings.imessageSetup.primary"); }));
    // A QPointer turns null when the wizard is deleted, which is how the end of this test sees
    // that closing the sheet let it go.
    QPointer<Wizard> wizard = messaging->wizard();
    ASSERT_TRUE(wizard);
    auto primary = [] { return textOf("kiv.settings.imessageSetup.primaryTitle"); };
    EXPECT_EQ(textOf("kiv.settings.imessageSetup.subtitle"), "Texting Kiv needs Apple's Messages app, which this system does not have.");
    EXPECT_EQ(primary(), "Start");
    EXPECT_FALSE(shown("kiv.settings.imessageSetup.back"));
    // Saving an image does not create directories, so without this the check on save() would fail
    // in a fresh working directory.
    QDir().mkpath("screenshots");
    EXPECT_TRUE(program().mainWindow()->grabWindow().save("screenshots/settings-imessage-setup-intro.png"));

    click("kiv.settings.imessageSetup.primary");
    EXPECT_EQ(wizard->step(), Wizard::Step::fullDiskAccess);
    // The database can be read in this home, so the probe made on entering the step succeeds and
    // no clock step is needed.
    EXPECT_TRUE(wizard->fdaGranted()) << "the first probe runs at once";
    EXPECT_EQ(primary(), "Continue");
    click("kiv.settings.imessageSetup.back");
    EXPECT_EQ(wizard->step(), Wizard::Step::intro);
    // Two clicks: the first goes from the intro to the access step, the second from there to
    // automation.
    click("kiv.settings.imessageSetup.primary");
    click("kiv.settings.imessageSetup.primary");
    EXPECT_EQ(textOf("kiv.settings.imessageSetup.subtitle"), QString::fromUtf8("Step 2 of 3 \u2014 automation"));
    EXPECT_EQ(primary(), "I granted it");

    // Started just before the click that writes, so the list compared below holds that step's
    // writes alone.
    KeyLog written;
    click("kiv.settings.imessageSetup.primary");
    EXPECT_EQ(wizard->step(), Wizard::Step::finalizing);
    // The senders have to be stored before the switch: the bridge starts on the switch and then
    // finds its allow list in place.
    EXPECT_EQ(written.keys, (std::vector<std::string> { std::string(brain::IMessageBridge::allowlistKey), std::string(brain::IMessageBridge::enabledKey) }));
    EXPECT_EQ(settings().stringArrayForKey(brain::IMessageBridge::allowlistKey), (std::vector<std::string> { "+15551234567", "a@b.com" }));
    EXPECT_TRUE(settings().boolForKey(brain::IMessageBridge::enabledKey));
    EXPECT_TRUE(waitFor([] { return shown("kiv.settings.imessageSetup.handle.1"); }));
    EXPECT_EQ(textOf("kiv.settings.imessageSetup.handle.0"), "+15551234567") << "the phone number first";
    EXPECT_EQ(primary(), "Test it");
    EXPECT_TRUE(waitFor([] { return bridge().running(); })) << "the bridge starts on its switch";
    EXPECT_TRUE(shown("kiv.settings.imessageSetup.primary")) << "the sheet stays open while the setup button goes";

    // No message yet: the watch gives up after 90 s of its clock.
    click("kiv.settings.imessageSetup.primary");
    EXPECT_EQ(wizard->testStatus(), Wizard::TestStatus::waiting);
    EXPECT_EQ(textOf("kiv.settings.imessageSetup.testHandle"), "+15551234567");
    EXPECT_EQ(primary(), "Skip test");
    // Each poll moves the clock 2 s, so the 90 s are over after about 45 polls; the watch goes
    // through its passes instead of meeting one jump.
    EXPECT_TRUE(waitFor([&] {
        program().clock.advance(2s);
        return wizard->testStatus() == Wizard::TestStatus::timeout;
    }));
    EXPECT_TRUE(shown("kiv.settings.imessageSetup.timeout"));

    // Another sender than the allowed ones, so the running bridge leaves it be.
    messages().addMessage("hey KIV TEST!", std::chrono::system_clock::now() - 4min, false, "+15550000000");
    click("kiv.settings.imessageSetup.back");
    EXPECT_EQ(wizard->step(), Wizard::Step::finalizing);
    // The message is dated four minutes back, before this watch begins, so the watch has to look
    // behind its own start to find it.
    click("kiv.settings.imessageSetup.primary");
    // The new watch may already have found the message at this point, so the check rules out the
    // old timeout and does not insist on waiting.
    EXPECT_NE(wizard->testStatus(), Wizard::TestStatus::timeout) << "a fresh watch";
    EXPECT_TRUE(waitFor([&] { return wizard->testStatus() == Wizard::TestStatus::received; })) << "found in the first pass";
    EXPECT_EQ(textOf("kiv.settings.imessageSetup.received"), QString::fromUtf8("\u201Chey KIV TEST!\u201D"));
    EXPECT_EQ(primary(), "Done");
    click("kiv.settings.imessageSetup.primary");
    EXPECT_EQ(wizard->step(), Wizard::Step::done);
    EXPECT_FALSE(shown("kiv.settings.imessageSetup.back"));
    EXPECT_EQ(primary(), "Close");
    click("kiv.settings.imessageSetup.primary");
    EXPECT_TRUE(waitFor([&] { return !wizard && !shown("kiv.settings.imessageSetup.primary"); }));
    // No rebuild is made here, so the open field itself has to take over the list the setup
    // stored.
    EXPECT_EQ(textOf("kiv.settings.messaging.allowlist"), "+15551234567, a@b.com") << "the field shows what the setup stored";
}

// Access is taken away and given back by renaming the database, and the sheet is then closed on
// the automation step, before the click that would write the senders and the switch.
TEST_F(MessagingSettingsTest, ClosingTheSetupWhileItWaitsForAccessWritesNothing)
{
    auto* messaging = openMessaging();
    ASSERT_TRUE(messaging);
    ASSERT_TRUE(settings().setBool(brain::IMessageBridge::enabledKey, false));
    ASSERT_TRUE(waitFor([] { return shown("kiv.settings.messaging.setup"); }));
    click("kiv.settings.messaging.setup");
    ASSERT_TRUE(waitFor([] { return shown("kiv.settings.imessageSetup.primary"); }));
    QPointer<Wizard> wizard = messaging->wizard();

    // Access withheld: the database cannot be read until it is granted.
    const auto database = messages().databasePath();
    ASSERT_EQ(std::rename(database.c_str(), (database + ".away").c_str()), 0);
    // The log starts before the access step, so a write made anywhere from the first probe to the
    // closing would show.
    KeyLog written;
    click("kiv.settings.imessageSetup.primary");
    EXPECT_FALSE(wizard->fdaGranted());
    EXPECT_FALSE(item("kiv.settings.imessageSetup.primary")->isEnabled());
    EXPECT_EQ(textOf("kiv.settings.imessageSetup.primaryTitle"), QString::fromUtf8("Waiting for permission\u2026"));
    // Three whole intervals with the file away must leave the grant false; one interval after its
    // return must be enough. Both are checked without a wait, so the poll has to run inside
    // advance().
    program().clock.advance(Wizard::kAccessPollInterval * 3);
    EXPECT_FALSE(wizard->fdaGranted());
    ASSERT_EQ(std::rename((database + ".away").c_str(), database.c_str()), 0);
    program().clock.advance(Wizard::kAccessPollInterval);
    EXPECT_TRUE(wizard->fdaGranted()) << "the poll sees the grant";
    click("kiv.settings.imessageSetup.primary");
    click("kiv.settings.imessageSetup.close");
    EXPECT_TRUE(waitFor([&] { return !wizard && !shown("kiv.settings.imessageSetup.primary"); }));
    EXPECT_TRUE(written.keys.empty());
    EXPECT_FALSE(settings().boolForKey(brain::IMessageBridge::enabledKey));
}

// Goes through the other services' fields: their hints and masking first, then storing while
// typing, then where the tokens end up. Telegram is tested apart, as its rows appear only with its
// switch.
TEST_F(MessagingSettingsTest, ServiceFieldsStoreAsTypedWithTokensMaskedAndOnlyInTheKeychain)
{
    auto* messaging = openMessaging();
    ASSERT_TRUE(messaging);
    // The first card opens by a click; the rest are opened in place, as they
    // would reach past the page's visible part.
    click("kiv.settings.messaging.telegram.header");
    EXPECT_TRUE(waitFor([] { return shown("kiv.settings.messaging.telegram.enabled"); }));
    // The property sits on the card, which is the header's parent, so it is set there.
    for (const auto* card : { "discord", "slack", "whatsapp", "signal" })
        item(std::string("kiv.settings.messaging.") + card + ".header")->parentItem()->setProperty("expanded", true);
    // The last card's last field and the settled section stand for the whole column having been
    // laid out.
    ASSERT_TRUE(waitFor([] { return shown("kiv.settings.messaging.signal.apiURL") && item("kiv.settings.section.messaging")->property("settled").toBool(); }));

    struct Row {
        const char* name;
        const char* placeholder;
        bool masked;
    };
    const std::vector<Row> rows {
        { "discord.botToken", "bot token", true },
        { "discord.channelID", "channel id", false },
        { "slack.botToken", "bot token", true },
        { "slack.channelID", "channel id", false },
        { "whatsapp.accessToken", "access token", true },
        { "whatsapp.phoneNumberID", "phone # id", false },
        { "whatsapp.verifyToken", "verify token", true },
        { "signal.phoneNumber", "phone #", false },
        { "signal.apiURL", "api url", false },
    };
    for (const auto& [name, placeholder, masked] : rows) {
        auto* field = item(std::string("kiv.settings.messaging.") + name);
        ASSERT_TRUE(field && field->isVisible()) << name << " shows with nothing stored";
        EXPECT_EQ(field->property("hint").toString(), placeholder) << name;
        // 2 is TextInput.Password in Qt Quick, the mode that draws dots in place of the text.
        EXPECT_EQ(field->property("echoMode").toInt() == 2, masked) << name;
    }

    // Telegram's rows follow its switch and keep their values while hidden.
    EXPECT_FALSE(shown("kiv.settings.messaging.telegram.botToken"));
    click("kiv.settings.messaging.telegram.enabled");
    ASSERT_TRUE(waitFor([] { return shown("kiv.settings.messaging.telegram.botToken"); }));
    EXPECT_EQ(item("kiv.settings.messaging.telegram.botToken")->property("echoMode").toInt(), 2);
    // No Return follows: unlike the allow list, these fields store with each key.
    type("kiv.settings.messaging.telegram.botToken", "123:telegram-secret");
    type("kiv.settings.messaging.telegram.chatID", "-100");
    EXPECT_EQ(appConfig().telegramConfig(), (config::TelegramConfig { "123:telegram-secret", "-100", true }));
    click("kiv.settings.messaging.telegram.enabled");
    EXPECT_TRUE(waitFor([] { return !shown("kiv.settings.messaging.telegram.botToken") && !shown("kiv.settings.messaging.telegram.chatID"); }));
    // Switching off changes the flag alone; token and chat id stay stored, so the rows come back
    // filled.
    EXPECT_EQ(appConfig().telegramConfig(), (config::TelegramConfig { "123:telegram-secret", "-100", false }));
    click("kiv.settings.messaging.telegram.enabled");
    EXPECT_TRUE(waitFor([] { return shown("kiv.settings.messaging.telegram.chatID"); }));
    EXPECT_EQ(textOf("kiv.settings.messaging.telegram.chatID"), "-100");

    type("kiv.settings.messaging.discord.botToken", "discord-secret");
    type("kiv.settings.messaging.slack.channelID", " C01 ");
    EXPECT_EQ(appConfig().discordBotToken(), "discord-secret");
    EXPECT_EQ(appConfig().slackChannelID(), " C01 ") << "stored untrimmed";
    // Goes through the model because a pasted line break cannot be typed key by key; both
    // characters of "\r\n" have to go.
    EXPECT_EQ(messaging->setField("whatsapp.verifyToken", "verify-secret\r\n"), "");
    EXPECT_EQ(appConfig().whatsappVerifyToken(), "verify-secret") << "a pasted token loses its line break";
    auto stored = program().app->core().shared->keychain->get(config::secretAccounts::service, config::secretAccounts::discordBotToken);
    // Two things are checked: that the keychain answered, and that the answer holds an entry.
    // Hence the two dereferences in the next check.
    ASSERT_TRUE(stored && stored->has_value());
    EXPECT_EQ(**stored, "discord-secret");
    const auto defaultsFile = base::readFile(settings().filePath()).value_or("");
    // The bare words are searched for, so "telegram-secret" would also be found inside the full
    // token "123:telegram-secret".
    for (const auto* secret : { "telegram-secret", "discord-secret", "verify-secret" })
        EXPECT_EQ(defaultsFile.find(secret), std::string::npos) << secret;

    // The Signal address is kept only when it is one.
    type("kiv.settings.messaging.signal.apiURL", "ftp://x");
    EXPECT_EQ(textOf("kiv.settings.messaging.signal.apiURL.status"), "Enter an http(s) address.");
    EXPECT_EQ(appConfig().signalAPIURL(), "");
    item("kiv.settings.messaging.signal.apiURL")->setProperty("text", QString());
    type("kiv.settings.messaging.signal.apiURL", "http://127.0.0.1:8080");
    // The address is typed key by key and passes through forms that are not yet one, such as
    // "http"; the complete one must be stored and the complaint gone.
    EXPECT_EQ(appConfig().signalAPIURL(), "http://127.0.0.1:8080");
    EXPECT_FALSE(shown("kiv.settings.messaging.signal.apiURL.status"));
    EXPECT_TRUE(program().mainWindow()->grabWindow().save("screenshots/settings-messaging.png"));
}

} // namespace
} // namespace kiv::desktop::test
