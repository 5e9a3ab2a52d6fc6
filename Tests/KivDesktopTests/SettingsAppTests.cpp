// The Settings app in the running desktop under Xvfb: its page, its search
// typed as keys, the sections' stored open states across a relaunch, its
// surface reached through the brain's app-control tools, and the
// configuration it writes.

#include "DesktopTestSupport.h"
#include "KivProgramRun.h"
#include "LabelColour.h"
#include "ShellProgram.h"

#include "KivAgents/ActiveAgentState.h"
#include "KivAppControl/KivControlRegistry.h"
#include "KivBrain/Brain.h"
#include "KivBrain/BrainConfig.h"
#include "KivChat/BrainChatServices.h"
#include "KivChat/ChatViewModel.h"
#include "KivConversation/ConversationStore.h"
#include "KivDesktop/Hosts/AgentRegistryClient.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Hosts/HostsAssembly.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivDesktop/Shell/MainWindows.h"
#include "KivDesktop/Shell/MessageSendPath.h"
#include "KivBase/Files.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivConfig/AppConfig.h"
#include "KivDesktop/Settings/SettingsAssembly.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Workbench/BarCluster.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivDesktop/Workbench/WorkbenchBar.h"
#include "KivKeychain/Keychain.h"
#include "KivBrain/Assembly/MeshAssembly.h"
#include "KivBrain/BrainContext.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivMesh/Trust/InviteCodec.h"
#include "KivSettings/ConfigSettings.h"
#include "KivSettings/Pref.h"
#include "KivSettings/SettingsPageModel.h"
#include "KivSettingsCore/GeneralSettings.h"
#include "KivSettingsCore/LoginItem.h"
#include "KivSettingsCore/PlatformText.h"
#include "KivSettingsCore/ReleaseCheck.h"
#include "KivSettingsCore/SettingsAppControl.h"
#include "KivSkills/SkillLearningConsent.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivText/Text.h"
#include "KivTestSupport/TempDir.h"
#include "KivTheme/Theme.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace kiv::desktop::test {
namespace {

// Drives one running desktop for the whole suite through real clicks and keys, and checks each
// effect where it lands: in the stored settings, in the brain's HTTP answers or in another part of
// the window. A test usually calls openSettings, narrows the page with type or openSection, acts,
// and waits for the result, because the page and the brain follow a change with a delay. The
// program and its settings are shared, so what one test stores is there for the next, and tests
// clear the search and remove their keys at the end. The relaunch test has to stay last.
class SettingsAppTest : public ::testing::Test {
protected:
    // The browser script writes to a .part file and renames it, so once opened.txt exists it holds
    // the whole address and a test may read it straight away. The folder comes first, then the
    // search path that names it, then the release server, whose certificate file the program's
    // options ask for, and the program last.
    static void SetUpTestSuite()
    {
        // A browser stand-in on the search path writes the address it was
        // handed. One for the suite: the desktop finds xdg-open once.
        s_browser = std::make_unique<kiv::test::TempDir>();
        (void)base::writeFileAtomically(s_browser->file("xdg-open"),
            "#!/bin/sh\nprintf '%s' \"$1\" > '" + openedFile() + ".part' && mv '" + openedFile() + ".part' '" + openedFile() + "'\n", 0755);
        s_browserPath = std::make_unique<kiv::test::ScopedEnv>(
            "PATH", s_browser->path() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
        s_releases = std::make_unique<kiv::test::TestHttpServer>(kiv::test::Transport::tls);
        // The version is fixed at 1.9.9 so that the release check has a known number to compare
        // with: v1.9.9 counts as up to date and v2.0.0 as newer.
        s_program = std::make_unique<ShellProgram>([](DesktopOptions& options) {
            options.releaseCheckCAFile = s_releases->caFile();
            options.appVersion = "1.9.9";
            options.toolFamilies = cloudFamilies();
        });
        // A fatal failure in the suite's set-up reports a desktop that never got past its start
        // here, before a test tries to use it.
        ASSERT_TRUE(reachShell());
    }
    static void TearDownTestSuite()
    {
        // Taken down in the reverse of the order they were built: the program goes while its
        // server and search path still stand, and PATH is put back before the folder it names is
        // deleted.
        s_program.reset();
        s_releases.reset();
        s_browserPath.reset();
        s_browser.reset();
    }
    // Where the browser stand-in writes the address it was last handed.
    static std::string openedFile() { return s_browser->file("opened.txt"); }

    // The cloud families as the music, video and web features hand them to
    // the brain; those features are not part of this build.
    static brain::ToolFamilies cloudFamilies()
    {
        // Builds a family that describes and runs whatever tool name it is asked for, with an
        // empty parameter list. Running web_search, for example, gives the text "web_search ran",
        // so nothing leaves the machine.
        auto family = [](std::vector<std::string> names) {
            brain::ToolFamily cloud;
            cloud.toolNames = std::move(names);
            cloud.definition = [](const std::string& name) -> std::optional<nlohmann::json> {
                return nlohmann::json { { "name", name }, { "description", "The " + name + " tool." },
                    { "parameters", { { "type", "object" }, { "properties", nlohmann::json::object() } } } };
            };
            cloud.execute = [](const std::string& name, const brain::ToolArguments&) -> Expected<std::string> { return name + " ran"; };
            return cloud;
        };
        // These four tool names are the ones the local-only test expects to disappear and come
        // back, so the two lists have to change together.
        return { { "webops", family({ "web_search", "web_fetch" }) }, { "music", family({ "generate_music" }) },
            { "runway", family({ "runway_generate_video" }) } };
    }

    // Brings a fresh start to the point where input reaches the pages: an app is active, the boot
    // guard is down, the splash is passed and the brain's start has ended. A startup error ends
    // the last wait too, so true means the brain has finished starting, not that it runs.
    static bool reachShell()
    {
        auto& program = *s_program;
        if (!waitFor([&] { return program.app->shell().parts().appHost.activeAppID().has_value(); }))
            return false;
        // The guard is timed by the program's own clock, which the test moves, so one second past
        // the hold lifts it without a real wait.
        program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        return waitFor([&] { return !program.app->shell().parts().appHost.bootGuardActive(); }) && program.passSplash()
            && waitFor([&] { return program.app->brainHost().isRunning() || program.app->brainHost().startupError(); });
    }

    static ShellProgram& program() { return *s_program; }
    static defaults::UserDefaults& settings() { return program().app->core().settings; }

    // Brings the Settings app forward and answers its page's model.
    static settings::SettingsPageModel* openSettings()
    {
        // Activating is asked for every time, so a test may call this whatever app the test before
        // left in front.
        program().app->shell().parts().appHost.activate("kiv.settings");
        QQuickItem* view = nullptr;
        if (!waitFor([&] { return (view = program().item("kiv.settings.view")) != nullptr; }))
            return nullptr;
        // The property arrives as a plain QObject, and the cast gives null if it is unset or of
        // another type. Callers therefore assert the model before using it.
        return qobject_cast<settings::SettingsPageModel*>(view->property("model").value<QObject*>());
    }

    // Null when the page has no such section at the moment, for example because a search filtered
    // it out. The listing below relies on that.
    static QQuickItem* section(const std::string& id) { return program().item(("kiv.settings.section." + id).c_str()); }

    // The ids the page lists, each checked to have its section on screen.
    static std::vector<std::string> listed(settings::SettingsPageModel& model)
    {
        std::vector<std::string> ids;
        for (const auto& entry : model.entries()) {
            auto id = entry.toMap().value("id").toString().toStdString();
            // The marker turns a missing section into a readable mismatch in the caller's
            // comparison: a test expecting "dock" would see "(not shown) dock".
            ids.push_back(section(id) ? id : "(not shown) " + id);
        }
        return ids;
    }

    // Answers the ids in the order the page lists them. An id marked as not shown finds no item
    // and is left out, so a test that cares about missing sections compares listed instead.
    static std::vector<std::string> openSections(settings::SettingsPageModel& model)
    {
        std::vector<std::string> open;
        for (const auto& id : listed(model))
            if (auto* item = section(id); item && item->property("expanded").toBool())
                open.push_back(id);
        return open;
    }

    // Presses the middle of the item with a real mouse event, so an item that is covered or
    // outside the window does not get the press. A failed assertion returns from this helper alone
    // and the calling test goes on with the failure recorded.
    static void click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        // A search's filtering and a section's opening move what is below.
        ASSERT_TRUE(waitForStill(program().mainWindow(), item));
        // Bringing the item into view can scroll the page, so its position is taken only after it
        // has come to rest a second time. A centre worked out earlier could land on a neighbour.
        reveal(item);
        ASSERT_TRUE(waitForStill(program().mainWindow(), item));
        auto centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(program().mainWindow(), Qt::LeftButton, {}, centre);
    }

    // Adds to what the search field already holds, so a test clears the search before typing the
    // next query. Keys are sent as Latin-1, and a character outside it would become a zero key.
    static void type(const QString& keys)
    {
        auto* window = program().mainWindow();
        window->requestActivate();
        // Focus inside a window only takes key events once the window itself is active, so this
        // wait comes before forceActiveFocus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, kActiveLimitMs));
        program().item("kiv.settings.search")->forceActiveFocus();
        for (auto key : keys)
            QTest::keyClick(window, key.toLatin1());
    }

    // Takes the road the assistant's own calls take, an HTTP request to the running brain, so the
    // tool's registration and its argument checks are part of what is tested.
    static std::string tool(const std::string& name, const nlohmann::json& arguments)
    {
        return forgeToolText(fetch(forgeToolRequest(program().app->brainHost().port(), name, arguments)));
    }

    // Parsing is told not to throw, so an answer that is plain text, such as a refusal, gives null
    // instead of ending the test. An object without a state gives null too.
    static nlohmann::json stateOf(const std::string& answer)
    {
        auto parsed = nlohmann::json::parse(answer, nullptr, false);
        return parsed.is_object() ? parsed.value("state", nlohmann::json()) : nlohmann::json();
    }

    // Searches for the section (by its id unless `query` is given), opens it
    // and waits until `item` is on screen.
    static QQuickItem* openSection(const std::string& id, const char* item, const QString& query = {})
    {
        // Searching first leaves few sections on the page, which keeps the wanted header and its
        // controls within the window. A query is passed where the id is not what a person would
        // type, as with "recording" for screenRecording.
        type(query.isEmpty() ? QString::fromStdString(id) : query);
        // The header is a toggle, so this helper is for sections that start closed; one that is
        // open already, such as profile, would be closed by the press.
        click(program().item(("kiv.settings.section." + id + ".header").c_str()));
        QQuickItem* found = nullptr;
        // The item can exist while the section is still growing, and a press would then miss it,
        // so both the item and the settled state are waited for.
        if (!waitFor([&] { return (found = program().item(item)) && section(id)->property("settled").toBool(); }))
            return nullptr;
        return found;
    }

    // Undoes openSection. The header goes first, while the search still keeps it in view, and the
    // stored state is removed last because the header's press has just written it. With the key
    // gone the section follows the page's default again.
    static void closeSection(const std::string& id)
    {
        click(program().item(("kiv.settings.section." + id + ".header").c_str()));
        click(program().item("kiv.settings.clearSearch"));
        ASSERT_TRUE(settings().removeObject("kiv.settings.section." + id));
    }

    // Types `text` into the field in place of what it held and presses Return.
    static void enter(QQuickItem* field, const QString& text)
    {
        ASSERT_TRUE(field);
        // The old text is dropped through the property and not by keys, so the field starts empty
        // whatever it showed. With an empty text the loop sends nothing and Return alone confirms
        // the empty field.
        field->setProperty("text", QString());
        field->forceActiveFocus();
        for (auto key : text)
            QTest::keyClick(program().mainWindow(), key.toLatin1());
        QTest::keyClick(program().mainWindow(), Qt::Key_Return);
    }

    // For items already on the page: callers wait for the item, or for its section to open, before
    // asking.
    static QString textOf(const char* item) { return program().item(item)->property("text").toString(); }

    // Asks the brain over HTTP which tools it offers at this moment. An answer that is missing or
    // not 200 gives an empty list, so a caller checking that a tool is gone must first check that
    // the list is not empty.
    static std::vector<std::string> toolNames(const std::string& origin = {})
    {
        http::HttpRequest request { .url = localURL(program().app->brainHost().port(), "/v1/tools") };
        // With no origin the request looks like one from a program and not from a web page, so the
        // origin check does not come into play.
        if (!origin.empty())
            request.headers.add("Origin", origin);
        auto answer = fetch(request);
        std::vector<std::string> names;
        if (!answer || answer->status != 200)
            return names;
        for (const auto& tool : nlohmann::json::parse(answer->body, nullptr, false))
            names.push_back(tool.value("id", ""));
        return names;
    }

    // Gives the bare status so a refused origin can be told from one let in. No answer at all
    // counts as 0, which is different from 200 as well.
    static int toolsStatus(const std::string& origin)
    {
        http::HttpRequest request { .url = localURL(program().app->brainHost().port(), "/v1/tools") };
        request.headers.add("Origin", origin);
        auto answer = fetch(request);
        return answer ? answer->status : 0;
    }

    // The settings file without the sections' open states.
    static nlohmann::json storedSettings()
    {
        // A settings file that cannot be read counts as an empty object, so the comparison before
        // and after still works on a profile that has stored nothing.
        auto stored = nlohmann::json::parse(base::readFile(settings().filePath()).value_or("{}"), nullptr, false);
        // Erasing ends the iterator it is given, so the loop goes on from the one erase returns
        // and steps forward by itself only when the key stays.
        for (auto key = stored.begin(); key != stored.end();)
            key = key.key().starts_with("kiv.settings.section.") ? stored.erase(key) : std::next(key);
        return stored;
    }

    // The configuration object the running brain reads, so a value seen here has passed from the
    // page to where it is used and not just into the settings file.
    static config::AppConfig& appConfig() { return *program().app->core().shared->appConfig; }

    // Inline statics keep the objects alive from one test to the next, where ordinary fixture
    // members would be built anew for each. They are reset by hand at the end because their order
    // of destruction matters.
    static inline std::unique_ptr<kiv::test::TempDir> s_browser;
    static inline std::unique_ptr<kiv::test::ScopedEnv> s_browserPath;
    static inline std::unique_ptr<kiv::test::TestHttpServer> s_releases;
    static inline std::unique_ptr<ShellProgram> s_program;
};

// Expects the page as a new profile has it, with no search and no stored open states. An earlier
// test that left its section key behind would show up here as a fifth open section or a missing
// one.
TEST_F(SettingsAppTest, ThePageShowsEverySectionWithTheFourOfAFreshProfileOpenInEachMode)
{
    auto* model = openSettings();
    ASSERT_TRUE(model);
    EXPECT_EQ(program().app->shell().parts().appHost.activeAppID(), "kiv.settings");
    // listed has looked each section up, but a missing one keeps its place in the list under a
    // marked name, so the count alone does not show that all are on screen.
    ASSERT_EQ(listed(*model).size(), 23u);
    EXPECT_EQ(listed(*model).front(), "about");
    EXPECT_EQ(openSections(*model), (std::vector<std::string> { "appearance", "devices", "liveStatus", "profile" }));
    QQuickItem* devices = nullptr;
    // The card is searched for inside the section and not in the whole window, which shows that it
    // belongs there. It has to have a height too, since an item can be visible and still take up
    // no room.
    ASSERT_TRUE(waitFor([&] { return (devices = findItem(section("devices"), "kiv.settings.devices.card")) != nullptr; }));
    EXPECT_TRUE(waitFor([&] { return devices->isVisible() && devices->height() > 0; })) << "laid out in the open section";
    EXPECT_FALSE(program().item("kiv.settings.clearSearch")->isVisible());

    auto& theme = program().app->shell().parts().theme;
    QDir().mkpath("screenshots");
    // Walks through the four theme modes by the names they are stored under and keeps a picture of
    // each; a picture that cannot be written is a failure.
    for (const auto* mode : { "white", "glass", "black", "jetBlack" }) {
        theme.setModeName(mode);
        EXPECT_TRUE(program().mainWindow()->grabWindow().save(QString("screenshots/settings-%1.png").arg(mode))) << mode;
    }
    // Black is the mode the other tests start from; the profile test expects its swatch to be the
    // selected one.
    theme.setModeName("black");
}

TEST_F(SettingsAppTest, TypedKeysNarrowTheListAndTheClearButtonRestoresIt)
{
    auto* model = openSettings();
    ASSERT_TRUE(model);
    auto* clear = program().item("kiv.settings.clearSearch");
    struct Case {
        const char* keys;
        std::vector<std::string> ids;
    };
    // The full list is taken before anything is typed, so the query "e" can be compared with the
    // page's own order and not with a second copy of it.
    const auto every = listed(*model);
    const std::vector<Case> cases {
        { "tcc", { "devices", "security" } },
        // Keywords, and rows that speak of keys.
        { "key", { "shortcuts", "security", "usage", "webHosting" } },
        { "e", every },
        { "mesh voice", {} },
        // Found by the texts of their rows alone.
        { "sandbox", { "security" } },
        { "magnification", { "dock" } },
    };
    // Each round ends with the search cleared, so the keys of the next case start from an empty
    // field. The "no match" note has to be visible exactly when the expected list is empty.
    for (const auto& [keys, ids] : cases) {
        type(keys);
        EXPECT_EQ(model->query(), keys);
        EXPECT_EQ(listed(*model), ids) << keys;
        EXPECT_EQ(program().item("kiv.settings.noMatch")->isVisible(), ids.empty()) << keys;
        // The button has to show even when nothing matches, as it is then the quick way back to
        // the full page.
        ASSERT_TRUE(clear->isVisible()) << keys;
        click(clear);
        ASSERT_EQ(model->query(), "");
        // The model's query and the text in the field are separate values, so both are checked:
        // clearing only one would leave the field showing a search that is no longer applied.
        EXPECT_EQ(program().item("kiv.settings.search")->property("text").toString(), "");
        EXPECT_EQ(listed(*model).size(), 23u);
    }

    // The words are not looked up one by one. "mesh" alone finds a section, while "mesh voice" as
    // a whole finds none, and the message quotes it as typed.
    type("mesh voice");
    EXPECT_EQ(program().item("kiv.settings.noMatchMessage")->property("text").toString(), QString::fromUtf8("No settings match \u201Cmesh voice\u201D"));
    EXPECT_EQ(program().item("kiv.settings.noMatchHint")->property("text").toString(),
        "Try a category name (Mesh, Voice, Messaging) or a keyword (pairing, keys, theme).");
    click(clear);

    // Spaces alone filter nothing, yet the clear button still shows, because it follows the text
    // in the field and not the number of sections found.
    type("   ");
    EXPECT_EQ(listed(*model).size(), 23u);
    EXPECT_TRUE(clear->isVisible()) << "a query of spaces is not empty";
    click(clear);
}

// A patch is applied whole or not at all, and the page and the assistant work on the same stored
// values in both directions. The refusals are checked by their text and by what the settings hold
// afterwards.
TEST_F(SettingsAppTest, TheAssistantsPatchesAreCheckedWholeAndReachTheOpenPage)
{
    auto* model = openSettings();
    ASSERT_TRUE(model);
    auto set = [](const nlohmann::json& patch) { return tool("app_set", { { "app_id", "kiv.settings" }, { "patch", patch } }); };

    // The answer to a set carries the new state, so the value is checked there first and then in
    // the settings, where it has to be stored as a number.
    EXPECT_EQ(stateOf(set({ { "ai.qavo.kiv.general.port", 8080 } })).value("ai.qavo.kiv.general.port", nlohmann::json()), 8080);
    EXPECT_EQ(settings().objectForKey("ai.qavo.kiv.general.port"), nlohmann::json(8080));
    // JSON keeps 8080.0 as a floating-point number although its value is whole, and the check goes
    // by the kind of number, so it is refused where 8080 was taken.
    EXPECT_NE(set({ { "ai.qavo.kiv.general.port", 8080.0 } }).find("Param 'ai.qavo.kiv.general.port' expected int."), std::string::npos);
    // The icon size alone would be accepted, but the port is above 65535, so neither is stored:
    // the dock key stays absent and the port stays 8080 from the earlier patch.
    auto refused = set({ { "kiv.dock.iconSize", 40 }, { "ai.qavo.kiv.general.port", 70000 } });
    EXPECT_NE(refused.find("Param 'ai.qavo.kiv.general.port' is out of range."), std::string::npos) << refused;
    EXPECT_FALSE(settings().objectForKey("kiv.dock.iconSize"));
    EXPECT_EQ(settings().objectForKey("ai.qavo.kiv.general.port"), nlohmann::json(8080));
    // The open states lie in the same settings file but are not offered to the assistant, so their
    // keys are answered as unknown.
    EXPECT_NE(set({ { "kiv.settings.section.about", true } }).find("Unknown param 'kiv.settings.section.about'."), std::string::npos);

    // What the assistant writes shows on the page's own preferences at once,
    // and what the page writes is what the assistant reads.
    auto* view = program().item("kiv.settings.view");
    settings::Pref* position = nullptr;
    settings::Pref* autoHide = nullptr;
    // The page holds one preference object for each setting it binds, so the two that matter are
    // picked out by key. Both must be found before they are used below.
    for (auto* pref : view->findChildren<settings::Pref*>()) {
        if (pref->key() == "kiv.dock.position")
            position = pref;
        if (pref->key() == "kiv.dock.autoHide")
            autoHide = pref;
    }
    ASSERT_TRUE(position && autoHide);
    set({ { "kiv.dock.position", "right" } });
    EXPECT_TRUE(waitFor([&] { return position->value() == "right"; }));
    // The page's own property is checked as well as the preference, since the controls are drawn
    // from it.
    EXPECT_EQ(program().item("kiv.settings.page")->property("dockPosition").toString(), "right");
    // The other direction: this is written through the page's preference, and the assistant's next
    // read has to give it back along with the position it set itself.
    autoHide->setValue(true);
    auto read = stateOf(tool("app_get", { { "app_id", "kiv.settings" } }));
    EXPECT_EQ(read.value("kiv.dock.autoHide", nlohmann::json()), true);
    EXPECT_EQ(read.value("kiv.dock.position", nlohmann::json()), "right");

    std::vector<appcontrol::KivAppStateChange> changes;
    // The list is declared before the observer, so it is destroyed after it and the callback has a
    // list to write to for as long as it is registered.
    auto watching = program().app->core().controls.observeStateChanges([&](const auto& change) { changes.push_back(change); });
    auto restored = tool("app_invoke", { { "app_id", "kiv.settings" }, { "action", "restore_defaults" } });
    // With its key removed the port reads as 0 in the assistant's state, which stands for no port
    // chosen.
    EXPECT_EQ(stateOf(restored).value("ai.qavo.kiv.general.port", nlohmann::json()), 0) << restored;
    for (const auto& key : settings::SettingsAppControl::restoredKeys())
        EXPECT_FALSE(settings().objectForKey(key)) << key;
    // Restoring removes several keys but is announced as one change, so a watcher does not see the
    // steps in between.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].appId, "kiv.settings");
    // The preferences are not given new values; they fall back because their keys are gone.
    // Position goes from right to left, and auto-hide is on by default.
    EXPECT_TRUE(waitFor([&] { return position->value() == "left" && autoHide->value() == true; })) << "the page falls back to its defaults";
    EXPECT_EQ(openSections(*model), (std::vector<std::string> { "appearance", "devices", "liveStatus", "profile" }));
    // With the key removed the dock would hide itself, so the off state is stored again for the
    // tests that follow.
    ASSERT_TRUE(settings().setBool("kiv.dock.autoHide", false));
}

// The token is made when the node becomes primary, goes into the keychain and must not show up in
// the settings file, which is plain text.
TEST_F(SettingsAppTest, BecomingPrimaryThroughTheSettingsKeepsTheTokenInTheKeychainOnly)
{
    auto* model = openSettings();
    ASSERT_TRUE(model);
    // No token may exist beforehand, or the one found below could be an old one and not one made
    // by this switch.
    ASSERT_EQ(model->config()->serverToken(), "");
    // The setter answers with an error text, so an empty string means that it worked.
    EXPECT_EQ(model->config()->setIsPrimaryNode(true), "");
    auto stored = program().app->core().shared->keychain->get(config::secretAccounts::service, config::secretAccounts::serverToken);
    // There are two layers to check: the keychain could be read, and it held an entry. Only then
    // is the double dereference below allowed.
    ASSERT_TRUE(stored && stored->has_value());
    const auto& token = **stored;
    // 64 hexadecimal digits carry 32 bytes. The length and the alphabet are checked separately, so
    // a failure tells which of them is wrong.
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(model->config()->serverToken().toStdString(), token);
    EXPECT_TRUE(model->config()->isPrimaryNode());
    // The whole file is searched for the token as text, so it would be found under whatever key it
    // had been stored.
    EXPECT_EQ(base::readFile(settings().filePath()).value_or("").find(token), std::string::npos);
}

TEST_F(SettingsAppTest, TheDockSectionShowsTheStoredValuesAndTheDockFollowsItsPicks)
{
    // Other tests leave auto-hide stored as off. The key has to be absent here for the switch to
    // show its default, which is on.
    ASSERT_TRUE(settings().removeObject("kiv.dock.autoHide"));
    auto* model = openSettings();
    ASSERT_TRUE(model);
    // Alone on the page, the section's controls are inside the window
    // ("dock" finds Mesh too, whose row speaks of World in the dock).
    type("magnification");
    // The rest of the test counts on the section being alone on the page, so this is asserted
    // before anything is pressed.
    ASSERT_EQ(listed(*model), (std::vector<std::string> { "dock" }));
    click(program().item("kiv.settings.section.dock.header"));
    QQuickItem* sizeText = nullptr;
    ASSERT_TRUE(waitFor([&] { return (sizeText = program().item("kiv.settings.dock.iconSizeText")) != nullptr; }));
    auto text = [](const char* name) { return program().item(name)->property("text").toString(); };
    // None of these values is stored yet, so what the controls show are the defaults: left, 20pt,
    // auto-hide on and 1.6×.
    EXPECT_TRUE(program().item("kiv.settings.dock.position.left")->property("checked").toBool());
    EXPECT_EQ(text("kiv.settings.dock.iconSizeText"), "20pt");
    EXPECT_TRUE(program().item("kiv.settings.dock.autoHide")->property("checked").toBool());
    EXPECT_EQ(text("kiv.settings.dock.magnificationText"), QString::fromUtf8("1.6×"));
    EXPECT_FALSE(settings().objectForKey("kiv.dock.position")) << "nothing is written until a pick";

    auto* dock = program().item("kiv.shell.dock");
    ASSERT_TRUE(dock);
    // The text was found while the section may still be opening, so the position buttons are
    // pressed only once it has stopped moving.
    ASSERT_TRUE(waitFor([&] { return section("dock")->property("settled").toBool(); }));
    click(program().item("kiv.settings.dock.position.right"));
    EXPECT_EQ(settings().stringForKey("kiv.dock.position"), "right");
    // The setting is written at once, but the dock follows it a little later, hence a wait here
    // and a plain comparison above.
    EXPECT_TRUE(waitFor([&] { return dock->property("edge").toString() == "right"; }));
    EXPECT_TRUE(program().mainWindow()->grabWindow().save("screenshots/settings-dock-right.png"));
    click(program().item("kiv.settings.dock.position.hidden"));
    EXPECT_EQ(settings().stringForKey("kiv.dock.position"), "hidden");
    // Hidden is a value of the position and not a switch of its own, so choosing left again
    // further down is what brings the dock back.
    EXPECT_TRUE(waitFor([&] { return !dock->isVisible(); }));

    auto set = [](const nlohmann::json& patch) { return tool("app_set", { { "app_id", "kiv.settings" }, { "patch", patch } }); };
    set({ { "kiv.dock.magnificationLevel", 1.04 }, { "kiv.dock.position", "left" } });
    // The text has one decimal, so 1.04 reads as 1.0×. That is still a magnification and not
    // "Off", which stands for values such as 0.8 below.
    EXPECT_TRUE(waitFor([&] { return text("kiv.settings.dock.magnificationText") == QString::fromUtf8("1.0×"); }));
    EXPECT_TRUE(waitFor([&] { return dock->isVisible() && dock->property("edge").toString() == "left"; }));
    // The icon size is cut and not rounded for display, so 37.9 shows as 37pt.
    ASSERT_TRUE(settings().setDouble("kiv.dock.iconSize", 37.9));
    ASSERT_TRUE(settings().setDouble("kiv.dock.magnificationLevel", 0.8));
    EXPECT_TRUE(waitFor([&] { return text("kiv.settings.dock.iconSizeText") == "37pt" && text("kiv.settings.dock.magnificationText") == "Off"; }));
    // Showing a value must not change it: the slider cannot stand at 0.8, yet the settings and the
    // dock both keep exactly that number.
    EXPECT_EQ(settings().doubleForKey("kiv.dock.magnificationLevel"), 0.8) << "a value outside the slider is shown, not rewritten";
    EXPECT_EQ(program().app->shell().parts().dockSettings.magnification(), 0.8);

    click(program().item("kiv.settings.clearSearch"));
    // The section was opened through its header, so its open state is among the keys to remove
    // along with the two values stored above.
    for (const char* key : { "kiv.dock.iconSize", "kiv.dock.magnificationLevel", "kiv.settings.section.dock" })
        ASSERT_TRUE(settings().removeObject(key));
    ASSERT_TRUE(settings().setBool("kiv.dock.autoHide", false));
}

// Ctrl+, opens Settings from the main window and from the workbench's
// message row, and its shortcut list names exactly the keys the
// application binds, from the table it binds them from.
TEST_F(SettingsAppTest, CtrlCommaOpensSettingsWhoseShortcutListNamesTheKeysTheApplicationBinds)
{
    auto& appHost = program().app->shell().parts().appHost;
    auto* window = program().mainWindow();
    auto* workbench = program().app->workbench().panelWindow();
    // The main window and the workbench are separate windows, so a shortcut bound in only one of
    // them would do nothing in the other. Each is tried from the Agents app, where an arrival at
    // Settings can be told apart.
    for (auto* pressedIn : { static_cast<QWindow*>(window), static_cast<QWindow*>(workbench) }) {
        appHost.activate("kiv.agents");
        ASSERT_TRUE(waitFor([&] { return appHost.activeAppID() == "kiv.agents"; }));
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, kActiveLimitMs));
        // The key goes straight to the window under test, while the main window is the active one
        // in both rounds.
        QTest::keyClick(pressedIn, ',', Qt::ControlModifier);
        ASSERT_TRUE(waitFor([&] { return appHost.activeAppID() == "kiv.settings"; })) << pressedIn->objectName().toStdString();
    }

    auto* model = openSettings();
    ASSERT_TRUE(model);
    type("shortcut");
    ASSERT_EQ(listed(*model), (std::vector<std::string> { "shortcuts" }));
    click(program().item("kiv.settings.section.shortcuts.header"));
    // Row 8 is the last of the nine, so once it exists the rows before it can be looked up as
    // well.
    ASSERT_TRUE(waitFor([&] { return program().item("kiv.settings.shortcut.8") && section("shortcuts")->property("settled").toBool(); }));
    QStringList rows;
    int dividers = 0;
    for (int index = 0; index < 9; ++index) {
        auto* row = findItem(program().mainWindow(), QString("kiv.settings.shortcut.%1").arg(index));
        ASSERT_TRUE(row) << index;
        // The first child of a row holds the keys and the second what they do, which joined gives
        // a line such as "Ctrl+Q Quit Kiv".
        rows << row->childItems().at(0)->property("text").toString() + " " + row->childItems().at(1)->property("text").toString();
        dividers += findItem(program().mainWindow(), QString("kiv.settings.shortcutDivider.%1").arg(index))->isVisible() ? 1 : 0;
    }
    // Exactly the keys the application binds, from the table it binds them from.
    EXPECT_EQ(rows, (QStringList { "Ctrl+, Settings", "Ctrl+N New Note, Canvas or Window", "Ctrl+Shift+N New Chat",
                        "Ctrl+Shift+T Show or Hide the Workbench", "Ctrl+Shift+W Walkie-Talkie", "Ctrl+Shift+A Modules", "Ctrl+Shift+L Show Logs",
                        "Ctrl+Q Quit Kiv", "Esc Cancel / Close" }));
    // Each of the nine rows has a divider item, but the one under the last row is hidden, so eight
    // are visible.
    EXPECT_EQ(dividers, 8);
    EXPECT_FALSE(program().item("kiv.settings.shortcutDivider.8")->isVisible());
    auto& theme = program().app->shell().parts().theme;
    auto* divider = program().item("kiv.settings.shortcutDivider.0");
    theme.setModeName("white");
    // The divider has to change with the mode to stay visible: a faint black at 6 percent on
    // white, and a white at 12 percent on black.
    EXPECT_EQ(divider->property("color").value<QColor>(), QColor::fromRgbF(0, 0, 0, 0.06f));
    theme.setModeName("jetBlack");
    EXPECT_EQ(divider->property("color").value<QColor>(), QColor::fromRgbF(1, 1, 1, 0.12f));
    theme.setModeName("black");

    // The header closes the section while the search still shows it, and the state this press
    // stores is then removed so later tests see the default.
    click(program().item("kiv.settings.section.shortcuts.header"));
    click(program().item("kiv.settings.clearSearch"));
    ASSERT_TRUE(settings().removeObject("kiv.settings.section.shortcuts"));
}

TEST_F(SettingsAppTest, ProfileStoresTheNameAsTypedAndASwatchSetsTheThemeMode)
{
    auto* model = openSettings();
    ASSERT_TRUE(model);
    // Profile is open on a fresh page, so the test types the search and waits for the field
    // without pressing the header, which would close it.
    type("profile");
    QQuickItem* name = nullptr;
    ASSERT_TRUE(waitFor([&] { return (name = program().item("kiv.settings.profile.name")) && section("profile")->property("settled").toBool(); }));
    name->forceActiveFocus();
    // A single key is enough to see that the name is written while typing and does not wait for
    // Return or a loss of focus.
    QTest::keyClick(program().mainWindow(), 'A');
    EXPECT_EQ(settings().stringForKey("kiv.user.displayName"), "A") << "stored at every keystroke";
    for (char key : std::string("da "))
        QTest::keyClick(program().mainWindow(), key);
    // The space at the end has to stay, because trimming during typing would make it impossible to
    // enter a name of two words.
    EXPECT_EQ(settings().stringForKey("kiv.user.displayName"), "Ada ") << "stored exactly as typed";
    // "Ada " has four characters, so four presses empty the field.
    for (int count = 0; count < 4; ++count)
        QTest::keyClick(program().mainWindow(), Qt::Key_Backspace);
    EXPECT_EQ(settings().stringForKey("kiv.user.displayName"), "") << "an empty field stores the empty text";
    click(program().item("kiv.settings.clearSearch"));

    type("appearance");
    ASSERT_TRUE(waitFor([&] { return program().item("kiv.settings.appearance.glass") && section("appearance")->property("settled").toBool(); }));
    auto& theme = program().app->shell().parts().theme;
    auto selected = [](const char* mode) { return program().item((std::string("kiv.settings.appearance.") + mode).c_str())->property("selected").toBool(); };
    // The stored mode names and the labels on the swatches do not match: black is labelled Gray
    // and jetBlack is labelled Black. Code has to go by the mode name.
    EXPECT_TRUE(selected("black")) << "the mode named black is the swatch labelled Gray";
    EXPECT_EQ(program().item("kiv.settings.appearance.black.label")->property("text").toString(), "Gray");
    // The mode is changed from outside the page first, to show that the selected swatch follows
    // the theme and not just the last press.
    theme.setModeName("jetBlack");
    EXPECT_TRUE(selected("jetBlack"));
    EXPECT_EQ(program().item("kiv.settings.appearance.jetBlack.label")->property("text").toString(), "Black");
    click(program().item("kiv.settings.appearance.glass"));
    EXPECT_EQ(theme.modeName(), "glass");
    // The theme takes the new mode at once, while the stored value is waited for.
    EXPECT_TRUE(waitFor([] { return settings().stringForKey("kiv.theme.mode") == "glass"; }));
    // Only one swatch may be selected, so the old one has to let go when the new one takes over.
    EXPECT_TRUE(selected("glass") && !selected("jetBlack"));
    EXPECT_TRUE(program().mainWindow()->grabWindow().save("screenshots/settings-appearance-glass.png"));
    theme.setModeName("black");
    click(program().item("kiv.settings.clearSearch"));
}

TEST_F(SettingsAppTest, TheAgentsSectionAndTheAgentTheWindowTalksToAreOneChoice)
{
    auto& services = program().app->hosts().parts().services;
    auto& active = services.activeAgent();
    // The brain knows the default agent; the other built-in rows name
    // agents the user makes in the Agents app.
    for (const auto* name : { "Tulla", "Yarrick" }) {
        // The id is the name in lower case, so Tulla becomes tulla, the id under which the
        // settings row is looked up later.
        http::HttpRequest create { .method = "POST", .url = localURL(program().app->brainHost().port(), "/v1/agents"),
            .body = nlohmann::json { { "id", text::asciiLowercased(name) }, { "displayName", name }, { "description", "Creative assistant" },
                { "voice", "vadi" }, { "preferredModel", "gemma4:26b" } }.dump() };
        create.headers.add("Content-Type", "application/json");
        // The header is added only when a gateway token exists; without one the request goes out
        // as it is.
        if (auto token = brain::BrainConfig::gatewayToken())
            create.headers.add("Authorization", "Bearer " + *token);
        auto created = fetch(create);
        // Dividing by 100 keeps the first digit, so 200 and 201 both pass. On failure the message
        // is the reply's body, or the transport error when there was no reply.
        ASSERT_TRUE(created && created->status / 100 == 2) << (created ? created->body : created.error().message);
    }
    // The agents were made behind the desktop's back, directly at the brain, so its own list has
    // to be fetched again before the rows can appear.
    services.agentRegistry().refresh();
    auto listed = [&](std::string_view id) {
        const auto& agents = services.agentRegistry().agents();
        return std::any_of(agents.begin(), agents.end(), [&](const Agent& agent) { return agent.id == id; });
    };
    ASSERT_TRUE(waitFor([&] { return listed("tulla") && listed("yarrick"); }));
    // The key has to be absent at this point, which also shows that creating agents and refreshing
    // the list do not choose one.
    EXPECT_FALSE(settings().objectForKey("ai.qavo.kiv.activeAgent")) << "a fresh profile writes nothing until a pick";

    auto* model = openSettings();
    ASSERT_TRUE(model);
    type("agents");
    click(program().item("kiv.settings.section.agents.header"));
    ASSERT_TRUE(waitFor([&] { return program().item("kiv.settings.agents.tulla") && section("agents")->property("settled").toBool(); }));
    // The rows are the agents that exist, the one in use checked: none the
    // brain does not list.
    auto selectedRows = [] {
        // Collects every selected row among the three and not just the first, so two rows checked
        // at the same time would fail the comparison.
        QStringList rows;
        for (const auto* id : { "vello", "yarrick", "tulla" })
            if (program().item((std::string("kiv.settings.agents.") + id).c_str())->property("selected").toBool())
                rows << id;
        return rows;
    };
    EXPECT_EQ(program().item("kiv.settings.agents.cc"), nullptr) << "an agent the brain does not list";
    // Compared with the active agent itself and not with a fixed name, since both sides have to
    // come from the same choice.
    EXPECT_EQ(selectedRows(), QStringList { QString::fromStdString(active.selectedAgentID()) });

    // A pick is the one choice the bar and the turns follow.
    click(program().item("kiv.settings.agents.tulla"));
    EXPECT_TRUE(waitFor([&] { return active.selectedAgentID() == "tulla"; }));
    EXPECT_TRUE(waitFor([&] { return selectedRows() == QStringList { "tulla" }; }));
    // The bar shows the display name and not the id, so Tulla with a capital here means the agent
    // was looked up in the list.
    EXPECT_TRUE(waitFor([&] { return program().app->workbench().bar()->cluster().agentLabel() == "Tulla"; }));

    // The next message from the window goes to the picked agent.
    auto& app = *program().app;
    // The brain is used directly below, so its pointer has to be there and not just its port.
    ASSERT_TRUE(waitFor([&app] { return app.brainHost().brain() != nullptr; }));
    auto session = app.windows().chatSession();
    const std::string sentence = "Which of you picked the colours for the new poster?";
    // The message goes through the window's own send path, which has to pick up the agent by
    // itself: nothing in this call names one.
    app.windows().sendPath()->handleSend(sentence, {});
    // Reads what was stored through a store opened from the brain's chat services and not from the
    // window, so the agent checked is the one the turn was saved with.
    auto store = chat::chatTurnServices(*app.brainHost().brain()).openConversationStore();
    ASSERT_TRUE(store);
    auto turns = (*store)->turns(session->conversationId());
    ASSERT_TRUE(turns);
    // The turn is found by its text, because the conversation may hold other turns from this or
    // earlier tests.
    auto sent = std::find_if(turns->begin(), turns->end(), [&](const conversation::Turn& turn) { return turn.content == sentence; });
    ASSERT_NE(sent, turns->end());
    EXPECT_EQ(sent->agentId, "tulla");
    // The answer has to be finished before the agent is changed below, so the running turn does
    // not overlap the next picks.
    ASSERT_TRUE(waitFor([&] { return !session->isStreaming(); }));

    // A pick made elsewhere shows here.
    tool("app_set", { { "app_id", "kiv.agents" }, { "patch", { { "active_agent", "vello" } } } });
    // The Agents app's control surface and the active agent's setter are two further ways to
    // choose, and the rows have to follow both without the page being opened again.
    EXPECT_TRUE(waitFor([&] { return selectedRows() == QStringList { "vello" }; }));
    EXPECT_EQ(active.selectedAgentID(), "vello");
    active.setSelectedAgentID("yarrick");
    EXPECT_TRUE(waitFor([&] { return selectedRows() == QStringList { "yarrick" }; }));

    // The agent is set back before the key is removed, because the setter may store its choice and
    // would bring the key back if it came second.
    active.setSelectedAgentID("vello");
    ASSERT_TRUE(settings().removeObject("ai.qavo.kiv.activeAgent"));
    click(program().item("kiv.settings.section.agents.header"));
    click(program().item("kiv.settings.clearSearch"));
    ASSERT_TRUE(settings().removeObject("kiv.settings.section.agents"));
}

TEST_F(SettingsAppTest, AboutOpensItsPagesInTheBrowserAndLeavesThePageAsItWas)
{
    const auto opened = openedFile();
    // An earlier test may have left an address behind, and the wait below would then end at once
    // with the old one.
    std::filesystem::remove(opened);

    auto* model = openSettings();
    ASSERT_TRUE(model);
    type("about");
    click(program().item("kiv.settings.section.about.header"));
    // Waiting for row 3 makes sure that the rows before it, of which 2 is pressed, are there too.
    ASSERT_TRUE(waitFor([&] { return program().item("kiv.settings.about.3") && section("about")->property("settled").toBool(); }));
    auto* privacy = program().item("kiv.settings.about.2");
    // Taken while the search is applied, so the comparison after the press covers the filtered
    // list and not the full page.
    const auto before = listed(*model);
    click(privacy);
    // The file appears when the browser script has run, in a process of its own, so there is no
    // signal to wait for other than the file.
    ASSERT_TRUE(waitFor([&] { return base::fileExists(opened); }));
    EXPECT_EQ(base::readFile(opened).value_or(""), "https://qavo.ai/legal/privacy-policy.html");
    EXPECT_EQ(listed(*model), before);
    EXPECT_EQ(model->query(), "about");
    EXPECT_EQ(program().app->shell().parts().appHost.activeAppID(), "kiv.settings");
    // The answer is an error text, and finding it at position 0 means the message starts with the
    // rule. A file address is refused before it reaches the browser.
    EXPECT_EQ(model->openURL("file:///etc/passwd").toStdString().find("Only https"), 0u) << "only https pages are handed on";

    click(program().item("kiv.settings.section.about.header"));
    click(program().item("kiv.settings.clearSearch"));
    ASSERT_TRUE(settings().removeObject("kiv.settings.section.about"));
}

// One button is pressed in two states: with the mesh not allowed it has to say so, and once it is
// allowed the same press has to bring up the node and show its invite.
TEST_F(SettingsAppTest, MintingSaysWhenTheMeshIsOffAndOnceOnTheNodeMintsItsOwnInvite)
{
    ASSERT_TRUE(openSettings());
    auto* mint = openSection("mesh", "kiv.settings.mesh.invite.mint");
    ASSERT_TRUE(mint);
    EXPECT_EQ(textOf("kiv.settings.mesh.invite.mint.label"), "Mint invite");
    click(mint);
    ASSERT_TRUE(waitFor([&] { return program().item("kiv.settings.mesh.invite.status")->isVisible(); }));
    EXPECT_EQ(textOf("kiv.settings.mesh.invite.status"), "Could not mint invite. Make sure mesh networking is started.");
    // The button has to stay usable after a failure, since the second half of the test presses it
    // again.
    EXPECT_TRUE(mint->isEnabled());
    EXPECT_FALSE(program().item("kiv.settings.mesh.invite.minted")->isVisible());

    // With the mesh allowed, the press starts the brain's node, which mints
    // an invite of its own that another node's codec verifies.
    ASSERT_TRUE(settings().setBool("kiv.mesh.runtimeEnabled", true));
    // No relaunch lies between the change of the setting and this press, so the setting is read
    // when the button is pressed.
    click(mint);
    ASSERT_TRUE(waitFor([&] { return program().item("kiv.settings.mesh.invite.minted")->isVisible(); }));
    // The code is taken from the text on screen, so what is verified is exactly what a person
    // would copy and pass on.
    auto code = mesh::InviteCodec::decode(textOf("kiv.settings.mesh.invite.text").toStdString());
    ASSERT_TRUE(code);
    auto payload = mesh::InviteCodec::verify(*code, mesh::InviteCodec::nowEpochSeconds());
    ASSERT_TRUE(payload);
    const auto& node = *program().app->brainHost().brain()->context().mesh->runtime;
    // A valid signature alone could belong to another key, so the node named in the invite is
    // compared with the one running in this brain.
    EXPECT_EQ(payload->nodeID, node.myNodeID());
    // The invite must have more than 1790 seconds left when it is read here.
    EXPECT_GT(payload->expiresAtEpoch, mesh::InviteCodec::nowEpochSeconds() + 1790);
    // The page shows the first 20 characters of the node's id followed by a single ellipsis
    // character, U+2026, and not three dots.
    EXPECT_EQ(textOf("kiv.settings.mesh.invite.node"), QString::fromStdString("Node: " + payload->nodeID.substr(0, 20)) + QChar(0x2026));
    // The permission is taken back so that later tests start with the mesh setting as a fresh
    // profile has it.
    ASSERT_TRUE(settings().removeObject("kiv.mesh.runtimeEnabled"));
    closeSection("mesh");
}

TEST_F(SettingsAppTest, MediaStoresAChosenWritableFolderAndRefusesAReadOnlyOne)
{
    auto* model = openSettings();
    ASSERT_TRUE(model);
    type("media");
    click(program().item("kiv.settings.section.media.header"));
    QQuickItem* pathText = nullptr;
    ASSERT_TRUE(waitFor([&] { return (pathText = program().item("kiv.settings.media.path")) && section("media")->property("settled").toBool(); }));
    const auto home = program().app->core().homeDirectory();
    const auto videos = program().app->core().videosDirectory();
    // The expected caption is built with the program's own path shortening, so the test does not
    // depend on where the home folder lies.
    const settings::PlatformText places({ .home = home, .dataDirectory = {}, .videosDirectory = videos });
    EXPECT_EQ(program().item("kiv.settings.media.caption")->property("text").toString().toStdString(),
        "Generated videos (runway_generate_video) are saved here. Default: " + places.abbreviated(videos + "/Kiv") + "/");

    // "Choose…" opens the folder dialog, over the main window, with the
    // workbench standing aside until it closes; confirming a folder answers it.
    auto* dialog = program().item("kiv.settings.media.picker")->findChild<QObject*>("kiv.settings.folderDialog");
    // The dialog is not an item in the window's scene, so it is looked up as a plain object below
    // its picker.
    ASSERT_TRUE(dialog);
    auto* workbench = program().app->workbench().panelWindow();
    ASSERT_TRUE(workbench && workbench->isVisible());
    // Does one round through the dialog for a given folder and leaves the judging of the result to
    // the caller, so the accepted folder and the refused ones take the same path.
    auto choose = [&](const std::string& folder) {
        click(program().item("kiv.settings.media.choose"));
        ASSERT_TRUE(waitFor([&] { return dialog->property("visible").toBool(); }));
        EXPECT_EQ(dialog->property("parentWindow").value<QObject*>(), program().mainWindow());
        EXPECT_TRUE(waitFor([&] { return !workbench->isVisible(); })) << "the workbench stays over the folder dialog";
        EXPECT_EQ(dialog->property("title").toString(), "Choose where Kiv saves generated videos");
        // The folder is set on the dialog and then accepted from code, which stands in for a
        // person picking it in the file browser.
        dialog->setProperty("selectedFolder", QUrl::fromLocalFile(QString::fromStdString(folder)));
        QMetaObject::invokeMethod(dialog, "accept");
        ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
        EXPECT_TRUE(waitFor([&] { return workbench->isVisible(); })) << "the workbench does not come back";
    };
    // Long enough that it cannot fit in the field, which the checks on shortening below depend on.
    const auto deep = program().home.path() + "/a folder with a rather long name/that holds another long-named folder/and then the videos";
    ASSERT_TRUE(base::createDirectories(deep));
    choose(deep);
    EXPECT_EQ(program().app->core().shared->appConfig->videoSavePath(), deep);
    // The text property keeps the whole path even when less of it is drawn, so it can be compared
    // with the stored one.
    EXPECT_EQ(pathText->property("text").toString().toStdString(), deep) << "shown in full, as stored";
    EXPECT_EQ(section("media")->property("status").toString(), "");
    // The implicit width is the room the full text would need. If the field is narrower the text
    // does not fit, and the next check asks whether it was shortened.
    EXPECT_LT(pathText->width(), pathText->property("implicitWidth").toReal()) << "too long for the field";
    EXPECT_TRUE(pathText->property("truncated").toBool()) << "shortened in the middle";
    EXPECT_TRUE(program().mainWindow()->grabWindow().save("screenshots/settings-media.png"));
    // The brain reads the same configuration the page wrote.
    EXPECT_EQ(config::AppConfig(settings(), *program().app->core().shared->keychain, program().app->core().center).videoSavePath(), deep);

    // Mode bits do not bind root, whom a read-only mount still refuses.
    const auto readOnly = ::geteuid() == 0 ? std::string("/proc/sys") : program().home.path() + "/read-only";
    if (::geteuid() != 0) {
        // Mode 0555 allows reading and entering the folder but not making files in it.
        ASSERT_TRUE(base::createDirectories(readOnly, 0555));
    }
    const auto plainFile = program().home.path() + "/not-a-folder";
    ASSERT_TRUE(base::writeFileAtomically(plainFile, "x"));
    // Three ways in which a folder cannot be used: no permission to write, a file in its place,
    // and nothing there. Each one gets the same message.
    for (const auto& refused : { readOnly, plainFile, program().home.path() + "/no such folder" }) {
        choose(refused);
        EXPECT_EQ(section("media")->property("status").toString(), "Folder is not writable") << refused;
        // A refusal must not lose the earlier choice, so both the stored path and the one on
        // screen are still the long folder after each round.
        EXPECT_EQ(program().app->core().shared->appConfig->videoSavePath(), deep) << refused;
        EXPECT_EQ(pathText->property("text").toString().toStdString(), deep) << refused;
    }

    click(program().item("kiv.settings.section.media.header"));
    click(program().item("kiv.settings.clearSearch"));
    ASSERT_TRUE(settings().removeObject("kiv.settings.section.media"));
}

TEST_F(SettingsAppTest, GeneralStoresAPortTypedInRangeAndTheProgramsNextLaunchListensThere)
{
    ASSERT_TRUE(openSettings());
    auto* field = openSection("general", "kiv.settings.general.port");
    ASSERT_TRUE(field);
    // The port shown when none is stored.
    EXPECT_EQ(field->property("text").toString(), "1984") << "a fresh profile";
    EXPECT_FALSE(program().item("kiv.settings.general.launchAtLogin")->property("checked").toBool());
    EXPECT_EQ(textOf("kiv.settings.general.portCaption"), "Takes effect at next launch.");
    EXPECT_EQ(textOf("kiv.settings.general.version"), "Version: 1.9.9 (built from source)");
    const settings::PlatformText places({ .home = program().app->core().homeDirectory(), .dataDirectory = program().app->core().layout.data, .videosDirectory = {} });
    // The page adds a slash to the shortened data folder, so one is added here too.
    EXPECT_EQ(textOf("kiv.settings.general.storage").toStdString(), places.abbreviated(program().app->core().layout.data) + "/");

    struct Case {
        QString typed;
        std::int64_t stored;
        QString shown;
    };
    // The rows build on each other. 1024 and 65535 are the ends of the range; "+2000" is read as
    // 2000 while the field keeps it as typed. Each later entry is refused, so the field goes back
    // to 2000 and the stored value stays: 1023 is one too low, 65536 one too high, and blanks or
    // letters do not count as a number.
    for (const auto& [typed, stored, shown] : std::vector<Case> { { "1024", 1024, "1024" }, { "65535", 65535, "65535" }, { "+2000", 2000, "+2000" },
             { "1023", 2000, "2000" }, { "65536", 2000, "2000" }, { "-1", 2000, "2000" }, { "", 2000, "2000" }, { " 1", 2000, "2000" },
             { "20 00", 2000, "2000" }, { "abc", 2000, "2000" } }) {
        enter(field, typed);
        EXPECT_TRUE(waitFor([&] { return field->property("text").toString() == shown; })) << typed.toStdString() << " shows " << field->property("text").toString().toStdString();
        // The settings and the configuration the server reads are compared separately, because the
        // port is kept under two keys and both have to agree.
        EXPECT_EQ(settings().objectForKey(settings::ServerPortSetting::kKey), nlohmann::json(stored)) << typed.toStdString();
        EXPECT_EQ(appConfig().serverPort(), stored) << typed.toStdString();
    }

    // The person's next launch: the Kiv program on these settings, told no port.
    const auto port = freePort();
    enter(field, QString::number(port));
    // The settings file is copied below, so the new port has to be stored before the copy is made.
    ASSERT_TRUE(waitFor([&] { return appConfig().serverPort() == port; }));
    kiv::test::TempDir next;
    ASSERT_TRUE(base::createDirectories(next.path() + "/config/ai.qavo.Kiv"));
    // The next program gets a copy of the settings in a home of its own and so does not share
    // files with the suite's program, which is still running.
    ASSERT_TRUE(base::writeFileAtomically(next.path() + "/config/ai.qavo.Kiv/ai.qavo.Kiv.json", base::readFile(settings().filePath()).value_or("")));
    // The argument list is empty, so the port can only come from the copied settings.
    auto run = runUntilHealthy(next, {}, port);
    EXPECT_TRUE(run.answeredHealth) << run.result.standardError;
    EXPECT_NE(run.result.standardOutput.find(std::to_string(port)), std::string::npos) << run.result.standardOutput;

    closeSection("general");
    // Both keys that hold the port are removed, or a later read would still find the last free
    // port in one of them.
    ASSERT_TRUE(settings().removeObject(settings::ServerPortSetting::kKey));
    ASSERT_TRUE(settings().removeObject(config::keys::serverPort));
}

TEST_F(SettingsAppTest, LaunchAtLoginShowsWhetherTheAutostartEntryReallyExists)
{
    ASSERT_TRUE(openSettings());
    auto* launch = openSection("general", "kiv.settings.general.launchAtLogin");
    ASSERT_TRUE(launch);
    // The autostart folder is shared by all programs of a user, so it lies beside the program's
    // own configuration folder and not inside it.
    const auto folder = base::parentDirectory(program().app->core().layout.config) + "/autostart";
    const auto entry = folder + "/ai.qavo.Kiv.desktop";
    click(launch);
    ASSERT_TRUE(waitFor([&] { return base::fileExists(entry); }));
    EXPECT_TRUE(launch->property("checked").toBool());
    // The line is searched with a line break on both sides, so it has to be the complete Exec
    // line. The path goes through execArgument, as desktop entries have quoting rules of their
    // own.
    EXPECT_NE(base::readFile(entry).value_or("").find("\nExec=" + settings::LoginItem::execArgument(QCoreApplication::applicationFilePath().toStdString()) + "\n"), std::string::npos);
    EXPECT_EQ(settings().objectForKey(settings::SettingsAppControl::kLaunchAtLoginKey), nlohmann::json(true));
    click(launch);
    // Switching off removes the entry itself, which is what the session looks at; a changed
    // setting alone would leave the program starting at login.
    ASSERT_TRUE(waitFor([&] { return !base::fileExists(entry); }));
    EXPECT_FALSE(launch->property("checked").toBool());

    // A file where the folder should be: no user, root included, can make the entry.
    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    // rmdir only removes an empty folder, so its success also shows that switching off left
    // nothing behind. A plain file then takes the folder's name.
    ASSERT_TRUE(base::writeFileAtomically(folder, "not a folder"));
    click(launch);
    // The failure is told in the section's status line, and the switch and the stored value are
    // then checked to still say off.
    EXPECT_TRUE(waitFor([&] { return section("general")->property("status").toString() == "Could not change launch at login."; }));
    EXPECT_FALSE(launch->property("checked").toBool()) << "the switch returns";
    EXPECT_EQ(settings().objectForKey(settings::SettingsAppControl::kLaunchAtLoginKey), nlohmann::json(false));
    // The file in the folder's place is removed, so the entry could be made again.
    ASSERT_EQ(::unlink(folder.c_str()), 0);

    // The message stays in the section until something replaces it, so it is emptied by hand
    // before the section is closed.
    section("general")->setProperty("status", QString());
    closeSection("general");
    ASSERT_TRUE(settings().removeObject(settings::SettingsAppControl::kLaunchAtLoginKey));
}

TEST_F(SettingsAppTest, TheReleaseCheckOffersOnlyANewerReleaseAndSaysWhenItCouldNotCheck)
{
    const auto opened = openedFile();
    // Without this the wait for the browser further down could be met by an address an earlier
    // test had opened.
    std::filesystem::remove(opened);
    // Sends the check to the suite's own TLS server in place of the public host. The program
    // accepts its certificate because the suite passed the matching CA file at launch.
    ASSERT_TRUE(settings().setString(settings::ReleaseSource::kAPIHostKey, "127.0.0.1:" + std::to_string(s_releases->port())));
    constexpr const char* latest = "/repos/qavo-ai/kiv/releases/latest";

    ASSERT_TRUE(openSettings());
    auto* button = openSection("general", "kiv.settings.general.update");
    ASSERT_TRUE(button);
    EXPECT_EQ(textOf("kiv.settings.general.updateLabel"), "Check for Updates");
    // Scripts the server's answer before the press, so the request cannot arrive ahead of it. The
    // button has to be enabled again as well, since the next call presses it.
    auto check = [&](kiv::test::ScriptedReply reply, const QString& message) {
        s_releases->reply("GET", latest, std::move(reply));
        click(button);
        EXPECT_TRUE(waitFor([&] { return textOf("kiv.settings.general.updateMessage") == message && button->isEnabled(); }))
            << message.toStdString() << " but " << textOf("kiv.settings.general.updateMessage").toStdString();
    };

    // A reply that never ends: the button waits disabled until the clock passes 20 s.
    const auto asked = s_releases->requests().size();
    s_releases->reply("GET", latest, { .body = R"({"tag_name":"v2.0.0"})", .ending = kiv::test::ReplyEnding::stall });
    click(button);
    // Once the request has arrived the check is certain to be running, and the states below can be
    // read without racing its start.
    ASSERT_TRUE(waitFor([&] { return s_releases->requests().size() == asked + 1; }));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(program().item("kiv.settings.general.checking")->isVisible());
    EXPECT_FALSE(program().item("kiv.settings.general.updateMessage")->isVisible());
    // The limit of 20 seconds is measured on the program's clock, so moving it on by 21 ends the
    // check while hardly any real time passes.
    program().clock.advance(std::chrono::seconds(21));
    EXPECT_TRUE(waitFor([&] { return textOf("kiv.settings.general.updateMessage") == "Could not check for updates." && button->isEnabled(); }));
    EXPECT_FALSE(program().item("kiv.settings.general.checking")->isVisible());

    // A tag that is not a version and a 404 get the same message as a timeout, because in none of
    // these cases is it known whether a newer release exists.
    check({ .body = R"({"tag_name":"rev2"})" }, "Could not check for updates.");
    check({ .status = 404, .body = R"({"message":"Not Found"})" }, "Could not check for updates.");
    // The leading v is not part of the version, so v1.9.9 equals the running 1.9.9 and no update
    // is offered.
    check({ .body = R"({"tag_name":"v1.9.9"})" }, "You're up to date.");
    EXPECT_EQ(textOf("kiv.settings.general.updateLabel"), "Check for Updates");
    // This is the one answer in the test with a newer release. The v is dropped from the message,
    // and the button's label changes with its task.
    check({ .body = R"({"tag_name":"v2.0.0"})" }, "2.0.0 available");
    EXPECT_TRUE(showsHueOf(program().item("kiv.settings.general.updateMessage")->property("color").value<QColor>(), QColor("orange")));
    EXPECT_EQ(textOf("kiv.settings.general.updateLabel"), "Download Update");
    EXPECT_TRUE(program().mainWindow()->grabWindow().save("screenshots/settings-general.png"));

    // Now the button opens the release page, and asks the code host nothing more.
    const auto before = s_releases->requests().size();
    click(button);
    ASSERT_TRUE(waitFor([&] { return base::fileExists(opened); }));
    EXPECT_EQ(base::readFile(opened).value_or(""), "https://github.com/qavo-ai/kiv/releases/latest");
    EXPECT_EQ(s_releases->requests().size(), before);
    // back() is the last check made, as the download press added no request after it.
    EXPECT_EQ(s_releases->requests().back().header("Accept"), "application/vnd.github+json");

    // Shown anew, the section starts idle.
    click(program().item("kiv.settings.section.general.header"));
    // Closing the section takes its items away, so opening it again builds new ones. Waiting for
    // them to go keeps the next press from landing while the section is still closing.
    ASSERT_TRUE(waitFor([&] { return !program().item("kiv.settings.general.update"); }));
    click(program().item("kiv.settings.section.general.header"));
    ASSERT_TRUE(waitFor([&] { return program().item("kiv.settings.general.update") && section("general")->property("settled").toBool(); }));
    // The offered update belongs to the view that was closed, so the new one begins again with the
    // first label and no message.
    EXPECT_EQ(textOf("kiv.settings.general.updateLabel"), "Check for Updates");
    EXPECT_FALSE(program().item("kiv.settings.general.updateMessage")->isVisible());

    closeSection("general");
    // Without this key the check would go back to its usual host, so it is removed once the tests
    // against the local server are done.
    ASSERT_TRUE(settings().removeObject(settings::ReleaseSource::kAPIHostKey));
}

TEST_F(SettingsAppTest, LocalOnlyModeTakesTheCloudToolsAwayAndAListedOriginIsLetIn)
{
    std::vector<nlohmann::json> notices;
    // The callback fills the list declared just above, which outlives the observer because locals
    // are destroyed in reverse order.
    auto watching = program().app->core().center.addObserver(config::AppConfig::localOnlyModeDidChange,
        [&](const notify::Notification& notice) { notices.push_back(notice.userInfo); });
    const std::vector<std::string> cloud { "web_search", "web_fetch", "generate_music", "runway_generate_video" };
    // An empty list is what toolNames gives when the request fails, so it must not count as the
    // cloud tools being gone.
    auto listsNone = [&] {
        auto names = toolNames();
        return !names.empty() && std::none_of(cloud.begin(), cloud.end(), [&](const std::string& tool) { return holds(names, tool); });
    };
    auto listsAll = [&] {
        auto names = toolNames();
        return std::all_of(cloud.begin(), cloud.end(), [&](const std::string& tool) { return holds(names, tool); });
    };
    // Shows that the four tools are offered to begin with; without it their absence later would
    // prove nothing.
    ASSERT_TRUE(listsAll());

    ASSERT_TRUE(openSettings());
    // The sections' open states are left out of this copy, since opening the section is about to
    // write one.
    const auto before = storedSettings();
    auto* localOnly = openSection("security", "kiv.settings.security.localOnly");
    ASSERT_TRUE(localOnly);
    EXPECT_EQ(storedSettings(), before) << "opening the section writes nothing";
    EXPECT_TRUE(program().item("kiv.settings.security.sandboxPaths.field")->isVisible()) << "Sandbox Paths opens first";
    EXPECT_FALSE(program().item("kiv.settings.security.corsOrigins.field")->isVisible());
    EXPECT_FALSE(program().item("kiv.settings.security.allowedCommands.field")->isVisible());
    auto* ssrf = program().item("kiv.settings.security.ssrf");
    // This switch is shown for information: it is on and cannot be pressed.
    EXPECT_TRUE(ssrf->property("checked").toBool());
    EXPECT_FALSE(ssrf->isEnabled());
    EXPECT_EQ(textOf("kiv.settings.security.ssrfCaption"), "Always on.");

    click(localOnly);
    // The tools are asked for anew over HTTP in each try, so the change has to reach the brain
    // while it runs, without a restart.
    ASSERT_TRUE(waitFor([&] { return appConfig().localOnlyMode() && listsNone(); }));
    // One switch gives exactly one notice with the new value. The press back makes it two in all.
    EXPECT_EQ(notices, (std::vector<nlohmann::json> { { { "enabled", true } } }));
    click(localOnly);
    ASSERT_TRUE(waitFor([&] { return !appConfig().localOnlyMode() && listsAll(); }));
    EXPECT_EQ(notices.size(), 2u);

    // A page on this machine is refused until its origin is listed.
    const std::string page = "http://localhost:5173";
    // The same request is made before and after the origin is listed, so the listing is the only
    // thing that differs.
    EXPECT_NE(toolsStatus(page), 200);
    click(program().item("kiv.settings.security.corsOrigins.header"));
    auto* origin = program().item("kiv.settings.security.corsOrigins.field");
    ASSERT_TRUE(waitFor([&] { return origin->isVisible(); }));
    // The section's body grows with each entry, and a press lands only once
    // it has finished growing.
    auto settled = [&] { ASSERT_TRUE(waitFor([&] { return section("security")->property("settled").toBool(); })); };
    // Puts the text into the list's field and presses its button. The wait lies between the two
    // because filling the field can also move the section.
    auto add = [&](const char* list, const QString& typed) {
        auto* field = program().item((std::string("kiv.settings.security.") + list + ".field").c_str());
        field->setProperty("text", typed);
        settled();
        click(program().item((std::string("kiv.settings.security.") + list + ".add").c_str()));
    };
    // A wildcard, the word null and an address with a path are not origins of one page, so they
    // are refused and the field keeps them.
    for (const auto* refused : { "*", "null", "http://localhost:5173/app" }) {
        add("corsOrigins", refused);
        EXPECT_TRUE(waitFor([&] { return section("security")->property("status").toString() == "Origin must look like https://host:port."; })) << refused;
        EXPECT_EQ(origin->property("text").toString(), refused) << "kept to be mended";
        EXPECT_TRUE(appConfig().allowedCORSOrigins().empty()) << refused;
    }
    // The spaces around it are cut before it is checked and stored, so the list holds exactly the
    // origin a browser would send.
    add("corsOrigins", " http://localhost:5173 ");
    ASSERT_TRUE(waitFor([&] { return appConfig().allowedCORSOrigins() == std::vector<std::string> { page }; }));
    EXPECT_EQ(origin->property("text").toString(), "");
    // An accepted entry also takes away the message left by the refused ones.
    EXPECT_EQ(section("security")->property("status").toString(), "");
    EXPECT_EQ(toolsStatus(page), 200);
    // The port is part of an origin, so listing 5173 does not let in a page from 5174 on the same
    // machine.
    EXPECT_NE(toolsStatus("http://localhost:5174"), 200);
    add("corsOrigins", "http://localhost:5173");
    EXPECT_TRUE(waitFor([&] { return origin->property("text").toString() == ""; })) << "a duplicate empties the field";
    EXPECT_EQ(appConfig().allowedCORSOrigins(), std::vector<std::string> { page });

    // Paths may repeat and go together; a command is listed once.
    for (const auto* path : { "/srv/projects", "/srv/projects", "/home/me/art" }) {
        // The same path is given twice on purpose. An emptied field is the sign that the entry was
        // taken.
        add("sandboxPaths", path);
        ASSERT_TRUE(waitFor([&] { return textOf("kiv.settings.security.sandboxPaths.field") == ""; })) << path;
    }
    ASSERT_TRUE(waitFor([&] { return appConfig().sandboxPaths() == std::vector<std::string> { "/srv/projects", "/srv/projects", "/home/me/art" }; }));
    // The rows are built after the list changes, so the last button is waited for before one of
    // them is pressed.
    ASSERT_TRUE(waitFor([&] { return program().item("kiv.settings.security.sandboxPaths.remove.2"); }));
    add("sandboxPaths", "relative/path");
    EXPECT_TRUE(waitFor([&] { return section("security")->property("status").toString() == "Path must be absolute, starting with /."; }));
    settled();
    // Removal goes by the path and not by the row: pressing the button at index 1 takes both
    // copies of /srv/projects and leaves /home/me/art.
    click(program().item("kiv.settings.security.sandboxPaths.remove.1"));
    ASSERT_TRUE(waitFor([&] { return appConfig().sandboxPaths() == std::vector<std::string> { "/home/me/art" }; }));
    settled();
    click(program().item("kiv.settings.security.allowedCommands.header"));
    ASSERT_TRUE(waitFor([&] { return program().item("kiv.settings.security.allowedCommands.field")->isVisible(); }));
    add("allowedCommands", "git status");
    ASSERT_TRUE(waitFor([&] { return program().item("kiv.settings.security.allowedCommands.entry.0"); }));
    // With the space at the end cut off, this equals the entry already listed, so the field is
    // emptied and the list keeps one command.
    add("allowedCommands", "git status ");
    EXPECT_TRUE(waitFor([&] { return textOf("kiv.settings.security.allowedCommands.field") == ""; })) << "listed already once trimmed";
    EXPECT_EQ(appConfig().allowedCommands(), std::vector<std::string> { "git status" });
    ASSERT_TRUE(waitFor([&] { return section("security")->property("settled").toBool(); }));
    EXPECT_TRUE(program().mainWindow()->grabWindow().save("screenshots/settings-security.png"));

    settled();
    click(program().item("kiv.settings.security.corsOrigins.remove.0"));
    ASSERT_TRUE(waitFor([&] { return appConfig().allowedCORSOrigins().empty(); }));
    // The first origin test is repeated after the removal, which shows that the list is read for
    // each request and not just at the start.
    EXPECT_NE(toolsStatus(page), 200) << "a removed origin counts at once";
    // The remaining entries are removed through the configuration and not by presses, as removing
    // through the page has been shown above.
    ASSERT_TRUE(appConfig().setSandboxPaths({}));
    ASSERT_TRUE(appConfig().setAllowedCommands({}));
    // The message about the relative path may still stand in the section, so it is emptied before
    // the section closes.
    section("security")->setProperty("status", QString());
    closeSection("security");
}

TEST_F(SettingsAppTest, SkillsAndScreenRecordingStoreTheirChoicesForTheirReaders)
{
    ASSERT_TRUE(openSettings());
    // Stored before the section opens, so the page meets a value it does not know and has to
    // choose what to show for it.
    ASSERT_TRUE(settings().setString(skills::SkillLearningConsentSetting::storageKey, "AlwaysAllow"));
    auto* ask = openSection("skills", "kiv.settings.skills.askEachTime");
    ASSERT_TRUE(ask);
    EXPECT_TRUE(ask->property("selected").toBool()) << "another capitalisation reads as the default";
    EXPECT_FALSE(program().item("kiv.settings.skills.alwaysAllow")->property("selected").toBool());
    EXPECT_EQ(settings().stringForKey(skills::SkillLearningConsentSetting::storageKey), "AlwaysAllow") << "shown, not rewritten";
    click(program().item("kiv.settings.skills.off"));
    ASSERT_TRUE(waitFor([&] { return settings().stringForKey(skills::SkillLearningConsentSetting::storageKey) == "off"; }));
    // The reader used by the skills code is asked as well, since the page and that reader have to
    // understand the same stored word.
    EXPECT_EQ(skills::SkillLearningConsentSetting::current(settings()), skills::SkillLearningConsent::off);
    EXPECT_TRUE(waitFor([&] { return program().item("kiv.settings.skills.off")->property("selected").toBool(); }));
    // The choices exclude each other, so picking one has to release the one that was shown as the
    // default.
    EXPECT_FALSE(ask->property("selected").toBool());
    EXPECT_TRUE(program().mainWindow()->grabWindow().save("screenshots/settings-skills.png"));
    closeSection("skills");
    ASSERT_TRUE(settings().removeObject(skills::SkillLearningConsentSetting::storageKey));

    // The section is found by the word "recording", while its items and its stored key go by the
    // id screenRecording or the prefix rec.
    auto* cursor = openSection("screenRecording", "kiv.settings.rec.showCursor", "recording");
    ASSERT_TRUE(cursor);
    EXPECT_TRUE(cursor->property("checked").toBool());
    EXPECT_TRUE(program().item("kiv.settings.rec.hideChrome")->property("checked").toBool());
    EXPECT_FALSE(settings().objectForKey("kiv.rec.showCursor")) << "nothing is written until a flip";
    click(cursor);
    // The value has to be a stored false and not a missing key, because a missing one reads as on.
    ASSERT_TRUE(waitFor([&] { return settings().objectForKey("kiv.rec.showCursor") == nlohmann::json(false); }));
    // Flipping one switch must not write the other one's default, so that key is still absent.
    EXPECT_FALSE(settings().objectForKey("kiv.rec.hideChrome"));
    EXPECT_TRUE(program().mainWindow()->grabWindow().save("screenshots/settings-recording.png"));
    closeSection("screenRecording");
    ASSERT_TRUE(settings().removeObject("kiv.rec.showCursor"));
}

// Last: it quits the suite's program and starts the next one.
TEST_F(SettingsAppTest, AClosedSectionStaysClosedWhileItMatchesASearchAndAfterARelaunch)
{
    auto* model = openSettings();
    ASSERT_TRUE(model);
    // Devices is open by default, so the press below closes it and false is what has to be stored.
    ASSERT_TRUE(section("devices")->property("expanded").toBool());
    click(program().item("kiv.settings.section.devices.header"));
    ASSERT_TRUE(waitFor([] { return settings().objectForKey("kiv.settings.section.devices") == nlohmann::json(false); }));
    EXPECT_FALSE(section("devices")->property("expanded").toBool());
    type("tcc");
    EXPECT_EQ(listed(*model), (std::vector<std::string> { "devices", "security" }));
    // A match brings the section into the list but does not open it, so the person's choice to
    // close it holds during a search.
    EXPECT_FALSE(section("devices")->property("expanded").toBool());

    click(program().item("kiv.settings.clearSearch"));
    type("appearance");
    ASSERT_TRUE(waitFor([&] { return program().item("kiv.settings.appearance.glass") && section("appearance")->property("settled").toBool(); }));
    // A second choice is made before the quit, so the relaunch is tested for the theme as well as
    // for the closed section.
    click(program().item("kiv.settings.appearance.glass"));
    // Both values must be in the settings before the program goes, or the relaunch would have
    // nothing to restore.
    ASSERT_TRUE(waitFor([] { return settings().stringForKey("kiv.theme.mode") == "glass"; }));

    program().relaunch();
    // The new program goes through the same start as the first, with boot guard and splash, before
    // its page can be used.
    ASSERT_TRUE(reachShell());
    // The old model belonged to the window that has been closed, so the pointer is replaced before
    // it is used again.
    model = openSettings();
    ASSERT_TRUE(model);
    QQuickItem* glass = nullptr;
    ASSERT_TRUE(waitFor([&] { return (glass = program().item("kiv.settings.appearance.glass")) != nullptr; }));
    EXPECT_TRUE(glass->property("selected").toBool()) << "the picked mode survives a relaunch";
    EXPECT_EQ(model->query(), "") << "a new page starts with an empty search";
    // Devices is the only one missing from the four of a fresh profile, so the closed state was
    // kept and the others still follow the default.
    EXPECT_EQ(openSections(*model), (std::vector<std::string> { "appearance", "liveStatus", "profile" }));
    // The activation registers the app's control surface on the main queue.
    EXPECT_TRUE(waitFor([] { return program().app->core().controls.get("kiv.settings") != nullptr; }));
}

} // namespace
} // namespace kiv::desktop::test
