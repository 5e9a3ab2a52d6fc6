// The desktop shell: its layout rules, the canvas chrome bar over a real
// canvas store, the canvas avatar against a real HTTP gateway on 127.0.0.1,
// and all of it composed in the running desktop under Xvfb.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"

#include "KivBrain/CodingAgents/CodingAgentSettings.h"
#include "KivAgents/ActiveAgentState.h"
#include "KivBrain/BrainConfig.h"
#include "KivChat/ChatViewModel.h"
#include "KivAgents/AgentConfig.h"
#include "KivAppKit/KivApp.h"
#include "KivAppKitQt/QtMainQueue.h"
#include "KivBase/Files.h"
#include "KivCanvas/CanvasStore.h"
#include "KivDesktop/Canvas/ActiveAgentAvatarModel.h"
#include "KivDesktop/Canvas/CanvasChromeBarModel.h"
#include "KivDesktop/Shell/DesktopShellModel.h"
#include "RunningDesktop.h"
#include "KivDesktop/Hosts/ModelSwitchCoordinator.h"
#include "KivDesktop/Chat/ModelSwitchPrompts.h"
#include "KivDesktop/Shell/MessageSendPath.h"
#include "KivDesktop/Shell/DrawerDrop.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivChat/WorkbenchChatBridge.h"
#include "KivConversation/ConversationStore.h"
#include "KivDesktop/Shell/ShellController.h"
#include "KivDesktop/Shell/ShellLayout.h"
#include "KivDesktop/Voice/VoiceStatusPillModel.h"
#include "KivDockQt/DockSettings.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivTheme/AgentOrbView.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

namespace kiv::canvas {

// Puts a store-only field into the state the store's own operations leave.
struct CanvasPropertyTestAccess {
    // Tests use this for the attachment path and the current image's data and type, while title
    // and content go through the fields' own set(). The property is taken by reference and changed
    // in place, so it must outlive only this call.
    template <typename Property, typename Value>
    static void assign(Property& property, Value value)
    {
        property.assign(std::move(value));
    }
};

} // namespace kiv::canvas

namespace kiv::desktop::test {
namespace {

using shell::EdgeInsets;

// These rules are plain functions of their arguments, so the cases need no window, store or
// running program.
TEST(ShellLayoutTest, DrawerHeightZoneIdentityAndPageLayoutFollowTheirRules)
{
    // The drawer may take the window's height less 100, but the limit itself does not fall below
    // 100. A 900 high window gives 800; 120 would give 20 and 150 would give 50, and both are
    // raised to 100.
    EXPECT_EQ(shell::maxDrawerHeight(120), 100);
    EXPECT_EQ(shell::maxDrawerHeight(900), 800);
    EXPECT_EQ(shell::maxDrawerHeight(150), 100);

    // The identity joins the app id with a reload count, so it changes when the same app is
    // reloaded as well as when another app comes forward. With no app in front the word "empty"
    // takes the place of the id.
    EXPECT_EQ(shell::canvasZoneIdentity(std::nullopt, 0), "empty#0");
    EXPECT_EQ(shell::canvasZoneIdentity("kiv.models", 3), "kiv.models#3");

    // These apps get no page layout. The match is on the whole id and not on a prefix: one named
    // draft is in this list, while another draft in the list below keeps the layout.
    for (const auto* id : { "ai.qavo.apps.canvas", "kiv.world", "kiv.kairos", "kiv.draft.particle_stage", "kiv.chats", "kiv.memory",
             "kiv.agents", "kiv.settings", "kiv.activity" })
        EXPECT_FALSE(shell::pageLayoutEnabled(id)) << id;
    for (const auto* id : { "kiv.models", "kiv.draft.other", "ai.qavo.apps.creations" })
        EXPECT_TRUE(shell::pageLayoutEnabled(id)) << id;

    // The id must match in full. An id that merely starts with the canvas id, such as the one
    // ending in "canvas2", gets no bar, and neither does an empty one.
    EXPECT_TRUE(shell::showsCanvasChromeBar("ai.qavo.apps.canvas"));
    EXPECT_FALSE(shell::showsCanvasChromeBar("ai.qavo.apps.canvas2"));
    EXPECT_FALSE(shell::showsCanvasChromeBar(""));
}

TEST(ShellLayoutTest, APinnedDockInsetsTheCanvasOnItsEdgeOnly)
{
    // The expected insets are written in the order top, leading, bottom, trailing, so { 0, 72.6,
    // 0, 0 } keeps the canvas clear of a dock on the left.
    struct Case {
        const char* position;
        double iconSize;
        bool autoHide;
        EdgeInsets expected;
    };
    // The position is compared without regard to case, and an empty one counts as left. The inset
    // grows with the icons: from size 20 to 40 the bottom one goes from 64 to 89, which is 1.25
    // for one unit of icon size. An auto-hiding dock takes no room, whatever its edge or icon
    // size.
    const Case cases[] = {
        { "left", 20, false, { 0, 72.6, 0, 0 } },
        { "Left", 20, false, { 0, 72.6, 0, 0 } },
        { "", 20, false, { 0, 72.6, 0, 0 } },
        { "right", 20, false, { 0, 0, 0, 72.6 } },
        { "bottom", 20, false, { 0, 0, 64, 0 } },
        { "bottom", 40, false, { 0, 0, 89, 0 } },
        { "top", 20, false, { 64, 0, 0, 0 } },
        { "left", 20, true, {} },
        { "bottom", 40, true, {} },
        { "hidden", 20, false, {} },
    };
    for (const auto& c : cases) {
        // The insets are floating-point results and 72.6 has no exact binary form, so they are
        // compared with a small tolerance and not for equality.
        auto insets = shell::canvasDockInsets(c.position, c.iconSize, c.autoHide);
        EXPECT_NEAR(insets.top, c.expected.top, 1e-9) << c.position << " " << c.iconSize;
        EXPECT_NEAR(insets.leading, c.expected.leading, 1e-9) << c.position << " " << c.iconSize;
        EXPECT_NEAR(insets.bottom, c.expected.bottom, 1e-9) << c.position << " " << c.iconSize;
        EXPECT_NEAR(insets.trailing, c.expected.trailing, 1e-9) << c.position << " " << c.iconSize;
    }
}

TEST(ShellLayoutTest, TheDockKeepsDefaultAppsAndDraftsUnlessDeveloperModeShowsAll)
{
    // Without developer mode the world and exercise apps drop out and the three that stay keep
    // their installed order. A draft stays although it is no default app. With developer mode the
    // list comes back unchanged.
    const std::vector<std::string> installed { "kiv.world", "ai.qavo.apps.canvas", "kiv.draft.x", "kiv.exercise", "kiv.chats" };
    EXPECT_EQ(shell::dockAppIDs(installed, false), (std::vector<std::string> { "ai.qavo.apps.canvas", "kiv.draft.x", "kiv.chats" }));
    EXPECT_EQ(shell::dockAppIDs(installed, true), installed);
}

TEST(ModelSwitchTest, ShortNamesAndPoliciesFollowTheirTables)
{
    // The short name is the last non-empty piece between dashes. "gpt-4o-" ends in an empty piece,
    // so "4o" is taken, and "a--b" gives "b". An id without a dash, or one made of dashes alone,
    // has no such piece to cut out and is shown whole.
    const std::pair<const char*, const char*> names[] = { { "claude-sonnet-4", "4" }, { "qwen2.5:7b", "qwen2.5:7b" }, { "gpt-4o-", "4o" },
        { "", "" }, { "--", "--" }, { "a--b", "b" } };
    for (const auto& [id, expected] : names)
        EXPECT_EQ(shortModel(id), expected) << id;

    // The result is wrapped in an optional because the policy is also asked for when there is no
    // agent at all, which is the first case below.
    auto agentWith = [](std::optional<std::string> policy) {
        Agent agent;
        agent.id = "a";
        agent.modelSwitchPolicy = std::move(policy);
        return std::optional(agent);
    };
    // Whatever is not one of the known words ends as askAlways: no agent, no policy, an unknown
    // word, or a known word in other letter case such as "AutoAll". So a damaged setting leads to
    // a question and not to a silent switch.
    EXPECT_EQ(modelSwitchPolicyOf(std::nullopt), ModelSwitchPolicy::askAlways);
    EXPECT_EQ(modelSwitchPolicyOf(agentWith(std::nullopt)), ModelSwitchPolicy::askAlways);
    EXPECT_EQ(modelSwitchPolicyOf(agentWith("askAlways")), ModelSwitchPolicy::askAlways);
    EXPECT_EQ(modelSwitchPolicyOf(agentWith("autoDowngrade")), ModelSwitchPolicy::autoDowngrade);
    EXPECT_EQ(modelSwitchPolicyOf(agentWith("autoAll")), ModelSwitchPolicy::autoAll);
    EXPECT_EQ(modelSwitchPolicyOf(agentWith("AutoAll")), ModelSwitchPolicy::askAlways);
    EXPECT_EQ(modelSwitchPolicyOf(agentWith("later")), ModelSwitchPolicy::askAlways);
}

TEST(VoicePillTest, TheLabelFollowsTheFirstStateThatHoldsAndTheTailIsTheTrimmedEnd)
{
    // The model is driven through its setters alone, with no voice code behind it. Its state flags
    // are independent and may hold together, which is why the label needs an order of precedence.
    VoiceStatusPillModel pill;
    EXPECT_EQ(pill.label(), "");
    pill.setSpeaking(true);
    // Speaking and thinking now both hold and speaking wins. Once speaking is cleared, thinking
    // shows through without being set again.
    pill.setThinking(true);
    EXPECT_EQ(pill.label(), "Speaking");
    EXPECT_EQ(QColor(pill.labelColor()).blue(), 255);
    pill.setSpeaking(false);
    EXPECT_EQ(pill.label(), "Thinking");
    pill.setThinking(false);
    pill.setListening(true);
    EXPECT_EQ(pill.label(), "Listening");
    // Until an utterance has been set the tail is an empty string, even while a state label is
    // showing.
    EXPECT_EQ(pill.speakingTail(), "");

    pill.setLastAssistantUtterance("  word\n");
    EXPECT_EQ(pill.speakingTail(), "word");
    EXPECT_EQ(pill.shownTail(), "word");

    // The text is 221 characters long, one more than the tail keeps, so exactly the leading "a" is
    // lost and the 220 that follow it remain.
    QString reply = QStringLiteral("a") + QString(220, 'b');
    pill.setLastAssistantUtterance(reply);
    EXPECT_EQ(pill.speakingTail(), QString(220, 'b'));
    // Combining marks count with their base letter.
    QString accented;
    for (int i = 0; i < 221; ++i)
        accented += QStringLiteral("e\u0301");
    // The string holds 221 accented letters of two UTF-16 units each, 442 units in all. Keeping
    // 220 whole letters leaves 440 units; a cut that counted units would keep just 110 letters and
    // could part an accent from its base.
    EXPECT_EQ(shell::speakingTail(accented)->size(), 440);
}

TEST(VoicePillTest, ALongTailIsCutAtTheHeadToTwoLines)
{
    QFont font;
    // The text is measured with the font it is cut for, so the pixel size must be the pill's own.
    // With another size the same words would break at other places and the two-line limit would
    // not match what is drawn.
    font.setPixelSize(VoiceStatusPillModel::kTailFontSize);
    QString words;
    // Numbered words show which end survived the cut: "word59" can stand only at the end of the
    // text.
    for (int i = 0; i < 60; ++i)
        words += QStringLiteral("word%1 ").arg(i);
    words = words.trimmed();
    auto shown = shell::headTruncated(words, font, VoiceStatusPillModel::kTailTextWidth, 2);
    // The cut is made at the start because the tail follows speech, where the newest words are the
    // ones to keep. The ellipsis marks the side on which text is missing.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("word59")));
    EXPECT_LT(shown.size(), words.size());
    // One word more would need a third line.
    EXPECT_EQ(shell::headTruncated(QStringLiteral("short reply"), font, VoiceStatusPillModel::kTailTextWidth, 2), "short reply");
}

TEST(CanvasShareTest, ShareTextFollowsTheTitleAndWhatTheContentIs)
{
    // The expected text is optional so that "nothing to share" can be told apart from an empty
    // string.
    struct Case {
        const char* title;
        const char* content;
        std::optional<QString> expected;
    };
    // Title and content are trimmed first, and an empty title or "Untitled" counts as none. HTML
    // pages and content holding an image or video data URL are not shared as text, in whatever
    // letter case they are written, so only the title is left of them. If neither part remains
    // there is no share text.
    const Case cases[] = {
        { "Poem", "roses are red", QStringLiteral("Poem\n\nroses are red") },
        { " Poem ", "\n roses \n", QStringLiteral("Poem\n\nroses") },
        { "Untitled", "roses are red", QStringLiteral("roses are red") },
        { "", "roses are red", QStringLiteral("roses are red") },
        { "Poem", "", QStringLiteral("Poem") },
        { "", "  ", std::nullopt },
        { "Page", "<!DOCTYPE html><p>x</p>", QStringLiteral("Page") },
        { "Untitled", "<!DOCTYPE html><p>x</p>", std::nullopt },
        { "Untitled", "<HTML>x</HTML>", std::nullopt },
        { "Untitled", "see DATA:IMAGE/png;base64,AAA", std::nullopt },
        { "Pic", "see data:image/png;base64,AAA", QStringLiteral("Pic") },
        { "Clip", "data:video/mp4;base64,AAA", QStringLiteral("Clip") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::canvasShareText(c.title, c.content), c.expected) << c.title << " / " << c.content;
}

TEST(CanvasChromeBarTest, ActionsChangeTheCanvasAndPostOnlyWithContent)
{
    // Both the store and the notification center are local to the test, so the posts counted here
    // can come only from this bar and no other suite's observers hear them.
    canvas::CanvasStore store;
    notify::NotificationCenter center;
    std::vector<std::string> posted;
    auto makeModule = center.addObserver(CanvasChromeBarModel::kMakeModule, [&](const auto& n) { posted.push_back(n.name); });
    auto save = center.addObserver(CanvasChromeBarModel::kSave, [&](const auto& n) { posted.push_back(n.name); });
    CanvasChromeBarModel bar(store, center);

    // On an empty canvas share() reports false, while makeModule() and save() return nothing and
    // simply do not post. The empty list below is the only sign of that.
    EXPECT_FALSE(bar.hasContent());
    EXPECT_FALSE(bar.canShare());
    EXPECT_FALSE(bar.share());
    bar.makeModule();
    bar.save();
    EXPECT_TRUE(posted.empty());
    // The store calls an unnamed canvas "Untitled", but the title editor starts empty, so the user
    // need not delete the placeholder before typing.
    EXPECT_EQ(bar.editingStartTitle(), "");

    store.content.set("roses are red");
    // A title of blanks is dropped and the old one stays; any other title is trimmed before it is
    // stored. "  Poem " therefore ends up as "Poem".
    bar.commitTitle("   ");
    EXPECT_EQ(store.title.get(), "Untitled");
    bar.commitTitle("  Poem ");
    EXPECT_EQ(store.title.get(), "Poem");
    EXPECT_EQ(bar.editingStartTitle(), "Poem");
    // Sharing puts the text on the system clipboard, so this part needs the running
    // QGuiApplication. The text is the title, a blank line and the content, as in the share-text
    // rules.
    ASSERT_TRUE(bar.share());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Poem\n\nroses are red");
    bar.makeModule();
    bar.save();
    EXPECT_EQ(posted, (std::vector<std::string> { "kiv.canvas.makeModule", "kiv.canvas.save" }));

    // Full screen and the history popover are flags in the store and not in the bar, so other
    // views on the same store can follow them.
    bar.toggleFullScreen();
    EXPECT_TRUE(store.isFullScreen.get());
    bar.toggleRecentCreations();
    EXPECT_TRUE(store.showHistoryPopover.get());

    // An attachment that exists is shared as its path, whatever the text.
    kiv::test::TempDir folder;
    ASSERT_TRUE(base::writeFileAtomically(folder.file("song.mp3"), "ID3"));
    // A path whose file is gone counts as no attachment. That is why the missing file is tried
    // first: the empty answer must come from the check on disk, as a path is set in both cases.
    canvas::CanvasPropertyTestAccess::assign(store.attachmentPath, std::optional<std::string>(folder.file("missing.mp3")));
    EXPECT_EQ(bar.shareFilePath(), "");
    canvas::CanvasPropertyTestAccess::assign(store.attachmentPath, std::optional<std::string>(folder.file("song.mp3")));
    EXPECT_EQ(bar.shareFilePath().toStdString(), folder.file("song.mp3"));
    // The title and content are still set from above, so finding the path on the clipboard shows
    // that the file takes precedence over them.
    ASSERT_TRUE(bar.share());
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), folder.file("song.mp3"));

    // A New while a piece is being made ends its creative process too.
    store.writeStage("Poem", "roses are red, violets are blue", 3);
    // This must hold before the reset is tried. Were nothing streaming here, the later check that
    // streaming has ended would pass without newCanvas() doing anything.
    ASSERT_TRUE(store.isStreaming.get());
    bar.newCanvas();
    EXPECT_EQ(store.content.get(), "");
    EXPECT_EQ(store.title.get(), "Untitled");
    EXPECT_FALSE(store.isPresented.get());
    EXPECT_FALSE(bar.hasContent());
    EXPECT_FALSE(store.isStreaming.get());
    EXPECT_EQ(store.currentStage.get(), 0);
    EXPECT_EQ(store.currentStageName.get(), "");
    EXPECT_TRUE(store.processTimeline.get().empty());
}

// An avatar of a fresh active agent ("vello"), its gateway a real server.
struct AvatarFixture {
    AvatarFixture()
        : queue(context)
        , state(defaults::UserDefaults(home.file("settings.json")))
    {
    }
    // The avatar works on the fixture's own state, so a test can change the agent or the orb
    // through that state after the avatar exists and see it react. Tests name the gateway
    // themselves, which lets one of them point at an address where nobody answers.
    std::unique_ptr<ActiveAgentAvatarModel> avatar(const std::string& baseURL)
    {
        return std::make_unique<ActiveAgentAvatarModel>(state, baseURL, queue);
    }
    // Targets are compared as they arrived, with their percent-encoding, so an id with a space
    // must be asked for with "%20".
    std::size_t requestsFor(const std::string& target) const
    {
        std::size_t count = 0;
        for (const auto& request : gateway.requests())
            count += request.target == target ? 1 : 0;
        return count;
    }

    // Members are built in the order they are declared and destroyed in reverse. The state reads
    // its settings file inside the temporary folder and the queue is built on the context object,
    // so the folder and the context must come before them.
    kiv::test::TempDir home;
    QObject context;
    appkit::QtMainQueue queue;
    agents::ActiveAgentState state;
    kiv::test::TestHttpServer gateway;
};

TEST(CanvasAvatarTest, AStoredStyleMakesNoRequestAndAnOfflineGatewayLeavesTheDefaultLook)
{
    AvatarFixture fixture;
    // The style is stored before the avatar is made, so polling has all it needs to know how the
    // orb looks and leaves the gateway alone.
    fixture.state.setSelectedOrbAvatar("silk");
    auto stored = fixture.avatar(fixture.gateway.baseUrl());
    stored->startPolling();
    EXPECT_EQ(stored->styleID(), "silk");
    EXPECT_EQ(stored->fetchCount(), 0);
    stored->stopPolling();
    stored.reset();
    // fetchCount() is the model's own tally, so the server's request list is checked as well. The
    // avatar is destroyed first, which leaves nothing that could still send a request.
    EXPECT_TRUE(fixture.gateway.requests().empty());

    // With the stored style removed, the model has to ask the gateway again, which is the
    // precondition for the offline half of the test.
    fixture.state.setSelectedOrbAvatar(std::nullopt);
    // Hue and saturation without a brightness: the colour is the id's own.
    fixture.state.setSelectedOrbHue(0.5);
    fixture.state.setSelectedOrbSaturation(0.5);
    HeldPort offline;
    auto avatar = fixture.avatar(localURL(offline.port(), ""));
    avatar->startPolling();
    // The count covers fetches that were started, not those that were answered, so it is 1 at once
    // although no profile arrives.
    EXPECT_EQ(avatar->fetchCount(), 1);
    auto derived = agents::colorForAgentID("vello");
    EXPECT_EQ(avatar->styleID(), theme::defaultStyle("vello"));
    // Had the stored hue and saturation been used, both would read 0.5. The tolerance covers
    // QColor, which keeps its channels as 16-bit integers and so rounds what it is given.
    EXPECT_NEAR(avatar->color().hsvHueF(), derived.hue, 0.01);
    EXPECT_NEAR(avatar->color().hsvSaturationF(), derived.saturation, 0.01);
    avatar->stopPolling();
}

TEST(CanvasAvatarTest, SwitchingTheAgentRedrawsWithinASecondAndFetchesItsProfileOnce)
{
    AvatarFixture fixture;
    // An agent the gateway does not know is answered with 404. This leaves the avatar on the
    // default style for its id, the same look as with no gateway.
    fixture.gateway.reply("GET", "/v1/agents/vello", { .status = 404, .body = R"({"error":"not_found"})" });
    fixture.gateway.reply("GET", "/v1/agents/ada%20lovelace",
        { .body = R"({"id":"ada lovelace","orbAvatar":"helix","orbColorHue":0.25,"orbColorSaturation":0.5,"orbColorBrightness":0.75})" });
    auto avatar = fixture.avatar(fixture.gateway.baseUrl());
    avatar->startPolling();
    // The request is awaited before the agent changes. Otherwise the switch could overtake the
    // first fetch and the counts at the end would not be certain.
    ASSERT_TRUE(waitFor([&] { return fixture.requestsFor("/v1/agents/vello") == 1; }));
    EXPECT_EQ(avatar->styleID(), theme::defaultStyle("vello"));

    fixture.state.setSelectedAgentID("ada lovelace");
    // The test only changes the stored agent id and then waits; the polling avatar has to notice
    // the new id, fetch the profile and take its style without being told.
    ASSERT_TRUE(waitFor([&] { return avatar->styleID() == "helix"; }));
    EXPECT_EQ(avatar->agentID(), "ada lovelace");
    EXPECT_NEAR(avatar->color().hsvHueF(), 0.25, 0.01);
    EXPECT_NEAR(avatar->color().valueF(), 0.75, 0.01);
    EXPECT_EQ(fixture.requestsFor("/v1/agents/ada%20lovelace"), 1U);
    // The total is one fetch for the first agent and one for the second, so the polls in between
    // did not fetch the same profile again.
    EXPECT_EQ(avatar->fetchCount(), 2);
    avatar->stopPolling();
}

// The smallest app the registry can hold: name and icon are fixed and only the id varies, since
// the id is what the dock's rules look at.
class DraftApp : public appkit::KivApp {
public:
    explicit DraftApp(std::string id)
        : m_id(std::move(id))
    {
    }
    std::string id() const override { return m_id; }
    std::string displayName() const override { return "Draft"; }
    std::string icon() const override { return "hammer"; }

private:
    std::string m_id;
};

// Starting the whole desktop is slow, so its tests share one program. Whatever one test changes is
// seen by the next, so they put back the app in front, the settings and the texts they touched,
// and compare message counts with a baseline and not with zero.
class RunningShellTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The program runs on a clock the tests move by hand, so the boot guard's hold passes
        // without real waiting. Its effects still need the event loop, which is why the steps here
        // are separated by waits.
        s_program = std::make_unique<ShellProgram>();
        ASSERT_TRUE(waitFor([] { return s_program->app->shell().parts().appHost.activeAppID().has_value(); }));
        // Past the boot guard, so any app may come forward.
        s_program->clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([] { return !s_program->app->shell().parts().appHost.bootGuardActive(); }));
        ASSERT_TRUE(waitFor([] { return s_program->item("kiv.shell.view") != nullptr; }));
        ASSERT_TRUE(s_program->passSplash());
    }
    // The program is torn down here, while the Qt application still exists. Left to the static
    // pointer, it would go only during process exit.
    static void TearDownTestSuite() { s_program.reset(); }
    ShellProgram& program() { return *s_program; }

    static std::unique_ptr<ShellProgram> s_program;
};

std::unique_ptr<ShellProgram> RunningShellTest::s_program;

TEST_F(RunningShellTest, TheWindowIsTheDesktopWithItsLayersInOrderAndTheDockOnTheLeft)
{
    // The numbers are the stacking order and a higher one is drawn on top. The splash at 100
    // covers the onboarding at 99, and both cover the floating panels, which share 30 and so rank
    // equally among themselves.
    const std::vector<std::pair<const char*, double>> layers { { "kiv.shell.switcher", 3 }, { "kiv.shell.panelOverlay", 4 },
        { "kiv.shell.fullScreenCanvas", 20 }, { "kiv.shell.floating.chats", 30 }, { "kiv.shell.floating.notes", 30 },
        { "kiv.shell.floating.modules", 30 }, { "kiv.shell.onboarding", 99 }, { "kiv.shell.splash", 100 } };
    for (const auto& [name, z] : layers) {
        auto* layer = program().item(name);
        ASSERT_NE(layer, nullptr) << name;
        EXPECT_EQ(layer->z(), z) << name;
    }
    auto* view = program().item("kiv.shell.view");
    EXPECT_EQ(program().shell().windowHeight(), view->height());
    // This is the same rule as shell::maxDrawerHeight, here fed by the real height of the view:
    // the height less 100, but at least 100.
    EXPECT_EQ(program().shell().maxDrawerHeight(), std::max(view->height() - 100, 100.0));
    EXPECT_TRUE(program().item("kiv.shell.bottomScrim")->isVisible());
    EXPECT_TRUE(program().item("kiv.shell.topScrim")->isVisible());

    auto* dock = program().item("kiv.shell.dock");
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->property("edge").toString(), "left");
    // The dock's apps arrive after the window is up, so their number is awaited and not read at
    // once.
    ASSERT_TRUE(waitFor([this] { return program().shell().dockApps()->count() > 0; }));
    auto* zone = program().item("kiv.shell.canvasZone");
    // The value is the inset of a left dock with icon size 20 from the layout rules, so the zone
    // begins where the dock's room ends.
    EXPECT_NEAR(zone->x(), 72.6, 1e-6);
    EXPECT_EQ(zone->property("identity").toString(), "ai.qavo.apps.canvas#0");
    // The canvas fills its zone and shows the agent's orb in its middle.
    ASSERT_TRUE(waitFor([this] { return program().item("kiv.shell.pageLayout") != nullptr; }));
    // The layout element exists but is inactive, because the canvas is one of the apps without a
    // page layout. Its absence would not show that, so the element is awaited first.
    EXPECT_FALSE(program().item("kiv.shell.pageLayout")->property("active").toBool());
    EXPECT_TRUE(program().item("kiv.shell.canvasAvatar")->property("active").toBool());
    EXPECT_TRUE(program().app->canvas().avatar().isPolling());
    EXPECT_EQ(program().item("kiv.shell.appNameChip")->property("text").toString(), "Canvas");
    EXPECT_TRUE(program().item("kiv.shell.chromeBar")->property("active").toBool());

    // The splash handed over (the onboarding was done before this launch);
    // whatever first message it seeded is "Ready.".
    for (const auto& seed : program().seedMessages)
        EXPECT_EQ(seed, (nlohmann::json { { "seedMessage", "Ready." } }));
    // A trace line goes to the debug log in the program's home. The file is read right after the
    // call, so the line has to be written before bootGateDbg() returns.
    program().shell().bootGateDbg("shell trace");
    // A log that cannot be read becomes an empty string, so the search below fails as an ordinary
    // expectation.
    auto trace = base::readFile(program().home.path() + "/state/kiv-debug.log").value_or("");
    EXPECT_NE(trace.find("] [BootGate] shell trace\n"), std::string::npos);

    // The wait runs the event loop for a moment so the scene can be drawn before it is grabbed.
    // The picture goes to a folder below the working directory.
    QTest::qWait(100);
    QDir().mkpath("screenshots");
    EXPECT_TRUE(program().mainWindow()->grabWindow().save("screenshots/desktop-shell-black.png"));
}

TEST_F(RunningShellTest, DeveloperModeDecidesWhetherEveryInstalledAppJoinsTheDock)
{
    auto& registry = program().app->shell().parts().registry;
    // An app must be registered before it can be installed. The draft stands for an app that the
    // dock shows without developer mode, and the world app for one that it hides.
    registry.registerApp(std::make_shared<DraftApp>("kiv.draft.x"));
    ASSERT_TRUE(registry.install("kiv.draft.x"));
    (void)registry.install("kiv.world");
    ASSERT_TRUE(registry.isInstalled("kiv.world"));
    program().shell().refreshDockApps();
    auto ids = program().shell().dockAppIDs();
    EXPECT_NE(std::find(ids.begin(), ids.end(), "kiv.draft.x"), ids.end());
    EXPECT_EQ(std::find(ids.begin(), ids.end(), "kiv.world"), ids.end());

    // The test sets up developer mode with both an unlock file in the home folder and a setting.
    // The dock list is a snapshot, so it shows the change only after the refresh.
    ASSERT_TRUE(base::writeFileAtomically(program().home.file(".kiv-dev-unlock"), ""));
    (void)program().app->core().settings.setBool("kiv.dev.unshippedApps", true);
    program().shell().refreshDockApps();
    ids = program().shell().dockAppIDs();
    EXPECT_NE(std::find(ids.begin(), ids.end(), "kiv.draft.x"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "kiv.world"), ids.end());

    (void)program().app->core().settings.setBool("kiv.dev.unshippedApps", false);
    // The dock is computed once more with the setting off, so later tests find the short list
    // again. The two installed apps stay in the registry.
    program().shell().refreshDockApps();
}

TEST_F(RunningShellTest, DockActionsStoreTheOrderAndOpenTheStoreForASubmission)
{
    auto& shell = program().shell();
    auto& registry = program().app->shell().parts().registry;
    // The tester watches the model for the rest of the test and aborts the run if a change breaks
    // the item model's contract, for example rows that move without the matching signals.
    QAbstractItemModelTester tester(shell.dockApps(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // With more than two apps in the dock, a move from the first place to the last is a real
    // change of order.
    ASSERT_TRUE(waitFor([&] { return shell.dockAppIDs().size() > 2; }));
    auto first = QString::fromStdString(shell.dockAppIDs().front());
    // Despite its name this does not uninstall anything: the app leaves the stored order, stays
    // installed and so falls to the end of the dock.
    shell.removeApp(first);
    // The registry puts the installed apps the order leaves out after it.
    ASSERT_TRUE(waitFor([&] { return shell.dockAppIDs().back() == first.toStdString(); }));
    auto tile = "dockTile_" + first.toStdString();
    EXPECT_NE(program().item(tile.c_str()), nullptr) << "the dock draws the moved app's tile";
    auto stored = registry.dockOrder();
    // An id that is missing from the stored order gets the position just past the end: with five
    // stored ids that is 5. So the comparison below holds whether the moved app is stored last or
    // left out altogether.
    auto positionOf = [&stored](const std::string& id) { return std::find(stored.begin(), stored.end(), id) - stored.begin(); };
    for (const auto& id : shell.dockAppIDs())
        EXPECT_LE(positionOf(id), positionOf(first.toStdString())) << id;
    EXPECT_TRUE(registry.isInstalled(first.toStdString()));

    std::vector<nlohmann::json> submissions;
    std::optional<std::string> frontAtPost;
    // The observer notes which app is in front at the moment of the post. Reading it after the
    // wait would also pass if the store came forward only later, when the submission had already
    // gone by unheard.
    auto observer = notify::NotificationCenter::defaultCenter().addObserver(DesktopShellModel::kSubmitRequest,
        [&](const notify::Notification& n) {
            submissions.push_back(n.userInfo);
            frontAtPost = program().app->shell().parts().appHost.activeAppID();
        });
    shell.submitToStore("kiv.draft.mine");
    ASSERT_TRUE(waitFor([&] { return !submissions.empty(); }));
    EXPECT_EQ(submissions.front(), (nlohmann::json { { "appID", "kiv.draft.mine" } }));
    // submitToStore() has to bring the store forward first and post afterwards, so that the store
    // is there to hear the request.
    EXPECT_EQ(frontAtPost, std::optional<std::string>("kiv.virurodo"));

    // The canvas comes back to the front because the tests that follow share this program.
    shell.selectApp("ai.qavo.apps.canvas");
    ASSERT_TRUE(waitFor([&] { return program().app->shell().parts().appHost.activeAppID() == "ai.qavo.apps.canvas"; }));
}

TEST_F(RunningShellTest, AnotherAppDropsTheChromeBarAndAReloadRebuildsTheZone)
{
    auto& host = program().app->shell().parts().appHost;
    // The models app is chosen because it has a page layout and no canvas parts, so both kinds of
    // switch can be seen at once.
    host.activate("kiv.models");
    ASSERT_TRUE(waitFor([&] { return host.activeAppID() == "kiv.models"; }));
    auto* zone = program().item("kiv.shell.canvasZone");
    EXPECT_EQ(zone->property("identity").toString(), "kiv.models#0");
    EXPECT_FALSE(program().item("kiv.shell.chromeBar")->property("active").toBool());
    EXPECT_FALSE(program().item("kiv.shell.canvasAvatar")->property("active").toBool());
    // The page layout for the new app may be loaded later than the app comes forward, so both its
    // existence and its app id are awaited.
    ASSERT_TRUE(waitFor([this] {
        auto* page = program().item("kiv.shell.pageLayout");
        return page && page->property("appID").toString() == "kiv.models";
    }));
    EXPECT_TRUE(program().item("kiv.shell.pageLayout")->property("active").toBool());
    // The app stays the same and only the count after the "#" goes from 0 to 1. That change of
    // identity is what makes the zone rebuild its content.
    program().shell().reloadModuleInFront();
    EXPECT_EQ(zone->property("identity").toString(), "kiv.models#1");

    // The full-screen canvas stays clear of another app.
    program().app->canvas().chromeBar().toggleFullScreen();
    auto* fullScreen = program().item("kiv.shell.fullScreenCanvas");
    // The store's full-screen flag is on at this point, yet the layer stays disabled, because it
    // also requires the canvas to be the app in front.
    EXPECT_FALSE(fullScreen->isEnabled());
    // The flag is switched off again before the canvas returns. Otherwise the canvas would come
    // forward in full screen and the shortcut checks below would start from the wrong side.
    program().app->canvas().chromeBar().toggleFullScreen();

    host.activate("ai.qavo.apps.canvas");
    ASSERT_TRUE(waitFor([&] { return host.activeAppID() == "ai.qavo.apps.canvas"; }));
    // With the canvas in front its bar's Ctrl+Shift+F is live outside full
    // screen, and the full-screen canvas's Escape inside it.
    auto& canvas = *program().app->core().canvasStore;
    // The chrome bar and the full-screen canvas are created by loaders, so the loader's "item" has
    // to be taken first and searched for the shortcut by its object name.
    auto* bar = program().item("kiv.shell.chromeBar")->property("item").value<QQuickItem*>();
    ASSERT_NE(bar, nullptr);
    auto* enter = bar->findChild<QObject*>("kiv.chromeBar.fullScreenShortcut");
    auto* overlay = fullScreen->property("item").value<QQuickItem*>();
    ASSERT_NE(overlay, nullptr);
    auto* leave = overlay->findChild<QObject*>("kiv.fullScreen.escapeShortcut");
    ASSERT_TRUE(enter && leave);
    EXPECT_TRUE(enter->property("enabled").toBool());
    EXPECT_FALSE(leave->property("enabled").toBool());
    // Emitting the signal runs the shortcut's handler directly, without key events or keyboard
    // focus. It would run even if the shortcut were disabled, so the enabled state is checked
    // separately before and after.
    QMetaObject::invokeMethod(enter, "activated");
    ASSERT_TRUE(canvas.isFullScreen.get());
    // The layer fades in, so waiting for full opacity means the change has come to rest before the
    // shortcuts are compared. Only one of the two may be live at a time.
    ASSERT_TRUE(waitFor([fullScreen] { return fullScreen->isEnabled() && fullScreen->opacity() == 1; }));
    EXPECT_FALSE(enter->property("enabled").toBool());
    EXPECT_TRUE(leave->property("enabled").toBool());
    QMetaObject::invokeMethod(leave, "activated");
    EXPECT_FALSE(canvas.isFullScreen.get());
}

TEST_F(RunningShellTest, TheShellHearsItsNotificationsAndStateChangesInOneStream)
{
    auto* controller = program().app->windows().shellController();
    ASSERT_NE(controller, nullptr);
    // The spy must be connected before the first post, since signals emitted earlier are not
    // recorded.
    QSignalSpy events(controller, &ShellController::handled);
    notify::NotificationCenter::defaultCenter().post("kiv.mod.reload", nlohmann::json { { "id", "kiv.draft.x" } });
    // This name is a negative control and is posted before the state changes. Had the shell
    // observed it, it would have come in ahead of or among the events awaited below.
    notify::NotificationCenter::defaultCenter().post("kiv.not.observed");
    auto* desktop = program().mainWindow()->property("desktop").value<QObject*>();
    ASSERT_NE(desktop, nullptr);
    // The property goes on and off again, which produces the change events and leaves the
    // launchpad as it was.
    desktop->setProperty("showLaunchpad", true);
    desktop->setProperty("showLaunchpad", false);
    std::vector<std::string> triggers;
    // The list is rebuilt from the spy at each call, because the wait calls this again and again.
    // After a successful wait it holds what had been heard by then, and the checks that follow
    // read that same list.
    auto heard = [&events, &triggers](const char* trigger) {
        triggers.clear();
        for (const auto& event : events)
            triggers.push_back(event.at(0).toString().toStdString());
        return std::find(triggers.begin(), triggers.end(), trigger) != triggers.end();
    };
    // Notifications arrive through the main queue, after the posts return.
    ASSERT_TRUE(waitFor([&heard] { return heard("kiv.mod.reload"); }));
    EXPECT_NE(std::find(triggers.begin(), triggers.end(), "kiv.mod.reload"), triggers.end());
    EXPECT_NE(std::find(triggers.begin(), triggers.end(), "workbench.showLaunchpad"), triggers.end());
    EXPECT_EQ(std::find(triggers.begin(), triggers.end(), "kiv.not.observed"), triggers.end());
    // The first argument of the signal names the trigger and the second is a map with the
    // notification's user info, so the payload has to survive the way through the queue.
    for (const auto& event : events) {
        if (event.at(0).toString() == "kiv.mod.reload") {
            EXPECT_EQ(event.at(1).toMap().value("id").toString(), "kiv.draft.x");
        }
    }
}

TEST_F(RunningShellTest, TheVoiceStateReachesThePill)
{
    auto& pill = program().app->voice().parts().pill;
    // The values are set on the model the running desktop uses and read back from the drawn items,
    // which tests the bindings between them. The padded text shows that the item receives the
    // trimmed tail.
    pill.setListening(true);
    pill.setLastAssistantUtterance("  word\n");
    auto* label = program().item("kiv.shell.voicePill.label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("text").toString(), "Listening");
    EXPECT_EQ(program().item("kiv.shell.voicePill.tailText")->property("text").toString(), "word");

    // The pill belongs to the shared program, so it is emptied again for the tests that follow.
    pill.setListening(false);
    pill.setLastAssistantUtterance("");
}

} // namespace
} // namespace kiv::desktop::test

namespace kiv::desktop::test {
namespace {

// Only the fields that drive the prompt vary; the current model is the same throughout and no cost
// ratio is given.
chat::ModelSuggestion suggestion(chat::ModelSuggestion::Decision decision, std::string model, std::string tier, std::string reason)
{
    return { .decision = decision, .currentModelID = "gemma3:4b", .suggestedModelID = std::move(model), .suggestedTier = std::move(tier),
        .reason = std::move(reason), .costRatio = std::nullopt };
}

TEST_F(RunningShellTest, ModelSuggestionsFollowTheAgentsPolicyAndNoticesHoldThreeAndAHalfSeconds)
{
    auto& registry = program().app->hosts().parts().services.agentRegistry();
    auto& coordinator = program().app->hosts().parts().services.modelSwitchCoordinator();
    auto* prompts = program().app->windows().modelSwitchPrompts();
    ASSERT_NE(prompts, nullptr);
    ASSERT_TRUE(waitFor([&registry] { return registry.selected().has_value(); }));
    const auto agentID = registry.selected()->id;
    auto agentURL = fmt::format("{}/v1/agents/{}", program().app->core().baseURL(), agentID);
    // Changes an agent through the gateway and then refreshes the registry, waiting for it to
    // finish. The prompts take the policy from the registry's copy, so a suggestion routed before
    // the refresh would still follow the old one. The token is added only if one is configured.
    auto patchAgent = [&](const nlohmann::json& patch) {
        http::HttpRequest put { .method = "PUT", .url = agentURL, .body = patch.dump() };
        put.headers.add("Content-Type", "application/json");
        if (auto token = brain::BrainConfig::gatewayToken())
            put.headers.add("Authorization", fmt::format("Bearer {}", *token));
        auto answer = fetch(put);
        ASSERT_TRUE(answer && answer->status == 200) << (answer ? answer->body : answer.error().message);
        bool refreshed = false;
        registry.refresh([&refreshed] { refreshed = true; });
        ASSERT_TRUE(waitFor([&refreshed] { return refreshed; }));
    };
    auto setPolicy = [&](const char* policy) {
        patchAgent(nlohmann::json { { "modelSwitchPolicy", policy } });
        ASSERT_EQ(registry.selected()->modelSwitchPolicy, std::optional<std::string>(policy));
    };
    // Asks the gateway and not the registry, so it sees what was really stored. The two failure
    // words are no model ids, so a failed comparison tells at once what went wrong. The return
    // type is spelled out because the branches return different string types.
    auto preferredModel = [&]() -> std::string {
        http::HttpRequest get { .url = fmt::format("{}/v1/agents", program().app->core().baseURL()) };
        if (auto token = brain::BrainConfig::gatewayToken())
            get.headers.add("Authorization", fmt::format("Bearer {}", *token));
        auto answer = fetch(get);
        if (!answer)
            return "unreachable";
        for (const auto& agent : nlohmann::json::parse(answer->body))
            if (agent.value("id", "") == agentID)
                return agent.value("preferredModel", "");
        return "unlisted";
    };
    using Decision = chat::ModelSuggestion::Decision;
    // The model is remembered because the switches below are real changes to the shared agent; the
    // last line of the test puts it back.
    const auto originalModel = preferredModel();

    setPolicy("autoDowngrade");
    // An upgrade asks.
    EXPECT_EQ(prompts->alertTitle(), "Switch model?");
    // autoDowngrade covers one direction only, so an upgrade still has to be confirmed. The button
    // uses the short name, which makes "claude-sonnet-4" a plain "4".
    prompts->routeModelSuggestion(suggestion(Decision::upgrade, "claude-sonnet-4", "pro", "harder question"));
    EXPECT_TRUE(prompts->alertShown());
    EXPECT_EQ(prompts->alertTitle(), "Upgrade to pro?");
    EXPECT_EQ(prompts->alertMessage(), "harder question");
    EXPECT_EQ(prompts->acceptLabel(), "Switch to 4");
    EXPECT_EQ(prompts->promptAgentID(), agentID);
    EXPECT_FALSE(program().app->windows().chatSession()->pendingModelSuggestion());
    // Declining closes the prompt and applies nothing, so the coordinator has no recent switch to
    // report.
    prompts->keepCurrent();
    EXPECT_FALSE(prompts->alertShown());
    EXPECT_FALSE(coordinator.recentApplied());

    // A downgrade switches at once and the notice holds 3.5 s from its own arrival.
    prompts->routeModelSuggestion(suggestion(Decision::downgrade, "qwen2.5:7b", "local", "easy turn"));
    EXPECT_FALSE(prompts->alertShown());
    // The switch goes through the gateway, so the notice is awaited. Once it shows, the gateway
    // already has the new model, as the next check but one confirms.
    ASSERT_TRUE(waitFor([&] { return !prompts->noticeText().isEmpty(); }));
    EXPECT_EQ(prompts->noticeText(), QStringLiteral("Switched to qwen2.5:7b \u2014 easy turn"));
    EXPECT_EQ(preferredModel(), "qwen2.5:7b");
    // The second notice arrives 3.0 s after the first. One second later the first would have run
    // out, at 3.5 s, but the second is only 1.0 s old and must stay. After 2.6 s more it is 3.6 s
    // old and gone. A timer left over from the first notice would clear the second too early.
    program().clock.advance(std::chrono::milliseconds(3000));
    prompts->routeModelSuggestion(suggestion(Decision::downgrade, "gpt-4o-", "small", "cheaper"));
    ASSERT_TRUE(waitFor([&] { return prompts->noticeText().startsWith("Switched to 4o"); }));
    program().clock.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(prompts->noticeText(), QStringLiteral("Switched to 4o \u2014 cheaper"));
    program().clock.advance(std::chrono::milliseconds(2600));
    EXPECT_TRUE(prompts->noticeText().isEmpty());

    // Asked always: closing through the binding clears the prompt and applies
    // nothing.
    setPolicy("askAlways");
    prompts->routeModelSuggestion(suggestion(Decision::downgrade, "tiny-1", "", "why"));
    // An empty tier leaves a gap in the title and nothing is put in its place.
    EXPECT_EQ(prompts->alertTitle(), "Downgrade to ?");
    prompts->setAlertShown(true);
    EXPECT_TRUE(prompts->alertShown());
    prompts->setAlertShown(false);
    EXPECT_FALSE(prompts->alertShown());
    // The prompt was closed, so no suggestion is left to accept. The model stays at the one from
    // the last automatic switch.
    prompts->acceptModelSwitch();
    EXPECT_FALSE(coordinator.recentApplied());
    EXPECT_EQ(preferredModel(), "gpt-4o-");

    // Accepting applies the suggestion to the agent it was raised for.
    prompts->routeModelSuggestion(suggestion(Decision::upgrade, "claude-opus-5", "max", "deep"));
    // The policy is still askAlways, so the switch happens only through this call; routing the
    // suggestion alone raised the prompt and changed nothing.
    prompts->acceptModelSwitch();
    ASSERT_TRUE(waitFor([&] { return !prompts->noticeText().isEmpty(); }));
    EXPECT_EQ(prompts->noticeText(), QStringLiteral("Switched to 5 \u2014 deep"));
    EXPECT_FALSE(prompts->alertShown());
    EXPECT_EQ(preferredModel(), "claude-opus-5");
    // Moving the clock by exactly the hold time is enough, so the notice ends at 3.5 s and not
    // just after it.
    program().clock.advance(ModelSwitchPrompts::kNoticeHold);
    EXPECT_FALSE(coordinator.recentApplied());
    patchAgent(nlohmann::json { { "preferredModel", originalModel } });
}

} // namespace
} // namespace kiv::desktop::test

namespace kiv::desktop::test {
namespace {

// The content type is the same generic one for all of them, so the results below depend on the
// kind and the name alone.
chat::Attachment bytesAttachment(std::string name, chat::Attachment::Kind kind, std::string data)
{
    chat::Attachment attachment;
    attachment.filename = std::move(name);
    attachment.kind = kind;
    attachment.payload = chat::Attachment::Bytes { std::move(data), "application/octet-stream" };
    return attachment;
}

// lstat looks at the entry itself and does not follow a symbolic link. The mask keeps the nine
// permission bits and drops the file type. A missing path gives 0, which matches neither of the
// modes expected below.
mode_t permissions(const std::string& path)
{
    struct stat info { };
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

TEST(SendPathTest, SnapshotExtensionsAndTheModulePreambleFollowTheirRules)
{
    // The extension is the last non-empty part between slashes, with "jpeg" shortened to "jpg". So
    // "image/" gives "image", while an empty type or a bare slash has no part at all and falls
    // back to "png".
    const std::pair<const char*, const char*> extensions[] = { { "image/jpeg", "jpg" }, { "image/png", "png" }, { "image/svg+xml", "svg+xml" },
        { "", "png" }, { "/", "png" }, { "image/", "image" } };
    for (const auto& [mime, expected] : extensions)
        EXPECT_EQ(canvasSnapshotExtension(mime), expected) << mime;

    // The text ends in a blank line, which sets it apart from the message that follows. A missing
    // id drops only its parentheses; a missing or empty name drops the whole preamble, since the
    // id alone does not make one.
    EXPECT_EQ(activeModulePreamble("Canvas", "ai.qavo.apps.canvas"),
        "[Kiv context] The user currently has the \"Canvas\" (id: ai.qavo.apps.canvas) module open and on screen.\n\n");
    EXPECT_EQ(activeModulePreamble("Notes", std::nullopt), "[Kiv context] The user currently has the \"Notes\" module open and on screen.\n\n");
    EXPECT_EQ(activeModulePreamble("", "x"), "");
    EXPECT_EQ(activeModulePreamble(std::nullopt, "x"), "");
}

TEST(SendPathTest, TheAppendixListsPrivateFilesAndReferencesAndRemovesDayOldFiles)
{
    kiv::test::TempDir home;
    auto folder = std::filesystem::path(home.path()) / "run" / "cc-attachments";
    EXPECT_EQ(ccAttachmentAppendix({}, folder), "");
    EXPECT_FALSE(std::filesystem::exists(folder)) << "nothing to write, no folder";

    // The folder is made beforehand with wider permissions, to show that the call narrows an
    // existing folder and not only one it creates itself.
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    auto stale = folder / "OLD-a.png";
    base::writeFileAtomically(stale.string(), "old").value();
    // The time is set back 25 hours, one hour past the day for which files are kept, so the old
    // file has to go when new ones are written.
    std::filesystem::last_write_time(stale, std::filesystem::file_time_type::clock::now() - std::chrono::hours(25));

    // A reference carries a path and no bytes. It is listed under its own path and not copied into
    // the folder.
    chat::Attachment video;
    video.filename = "clip.mov";
    video.kind = chat::Attachment::Kind::video;
    video.payload = chat::Attachment::Reference { "/home/me/clip.mov" };
    auto appendix = ccAttachmentAppendix({ bytesAttachment("a.png", chat::Attachment::Kind::image, "PNG"),
                                             bytesAttachment("", chat::Attachment::Kind::document, "DOC"), video,
                                             bytesAttachment("../escape", chat::Attachment::Kind::other, "X") },
        folder);
    EXPECT_EQ(permissions(folder.string()), 0700u);
    EXPECT_FALSE(std::filesystem::exists(stale));

    // The number counts both the files written here and the one that is only referred to.
    const std::string head = "\n\n[The user attached 4 file(s). Read them from disk before responding:]\n";
    ASSERT_EQ(appendix.substr(0, head.size()), head);
    std::vector<std::string> lines;
    std::istringstream listed(appendix.substr(head.size()));
    for (std::string line; std::getline(listed, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u) << appendix;
    // A line has the form "- path  (name, kind: k)". The first two characters are skipped and the
    // path runs up to the two spaces before the parenthesis: in "- /a  (b" these are found at 4,
    // and 4 less 2 leaves the two characters of "/a".
    auto pathOf = [](const std::string& line) { return line.substr(2, line.find("  (") - 2); };
    auto first = pathOf(lines[0]);
    auto second = pathOf(lines[1]);
    EXPECT_EQ(lines[0], fmt::format("- {}  (a.png, kind: image)", first));
    EXPECT_EQ(lines[1], fmt::format("- {}  (, kind: document)", second));
    EXPECT_EQ(lines[2], "- /home/me/clip.mov  (clip.mov, kind: video)");
    // A written file is named by eight characters, a dash and the attachment's name, so "a.png"
    // gives a name 14 characters long. An attachment without a name is stored as "attachment",
    // while its line keeps the empty name.
    for (const auto& [path, suffix, content] : { std::tuple { first, std::string("-a.png"), "PNG" }, std::tuple { second, std::string("-attachment"), "DOC" } }) {
        auto name = std::filesystem::path(path).filename().string();
        EXPECT_EQ(std::filesystem::path(path).parent_path(), folder);
        EXPECT_EQ(name.size(), 8 + suffix.size()) << name;
        EXPECT_EQ(name.substr(8), suffix);
        // Only the owner may read the copies, since they hold what the user attached.
        EXPECT_EQ(permissions(path), 0600u) << path;
        EXPECT_EQ(base::readFile(path).value_or(""), content);
    }
    EXPECT_EQ(std::filesystem::path(pathOf(lines[3])).parent_path(), folder) << "a name with a slash stays in the folder";

    // A folder that cannot be made leaves the written files out; references stay.
    auto blocked = std::filesystem::path(home.path()) / "file";
    // A regular file stands where the parent folder would have to be, so creating "sub" below it
    // must fail.
    base::writeFileAtomically(blocked.string(), "x").value();
    EXPECT_EQ(ccAttachmentAppendix({ bytesAttachment("a.png", chat::Attachment::Kind::image, "PNG"), video }, blocked / "sub"),
        "\n\n[The user attached 1 file(s). Read them from disk before responding:]\n- /home/me/clip.mov  (clip.mov, kind: video)");
    // With nothing left to list there is no heading either, so the message does not announce files
    // that cannot be read.
    EXPECT_EQ(ccAttachmentAppendix({ bytesAttachment("a.png", chat::Attachment::Kind::image, "PNG") }, blocked / "sub"), "");
}

TEST_F(RunningShellTest, TheSendHandlerTalksToTheChatSessionAndOpensAClosedDrawer)
{
    constexpr std::string_view model = "llama3.2:3b";
    auto& app = *program().app;
    program().ollama.reply("GET", "/api/tags",
        { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", model } } } } }.dump() });
    // The reply is one complete object marked as done, so a turn finishes with a single answer. It
    // repeats the model name from the request.
    program().ollama.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
        // Parsing runs with exceptions turned off: a body that is no JSON gives a discarded value,
        // which is not an object, so the name stays empty and the handler still answers.
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        const std::string name = body.is_object() ? body.value("model", "") : "";
        nlohmann::json last = { { "model", name }, { "message", { { "role", "assistant" }, { "content", "Hello back." } } }, { "done", true } };
        return { 200, { { "Content-Type", "application/json" } }, last.dump() };
    });
    ASSERT_TRUE(waitFor([&app] { return app.brainHost().brain() != nullptr; }));
    // The model must carry the name that the tag list above offers. The brain starts in its own
    // time, so it has to be awaited before it can be told.
    app.brainHost().brain()->setActiveLocalModel(std::string(model));
    auto* send = app.windows().sendPath();
    ASSERT_NE(send, nullptr);
    auto session = app.windows().chatSession();
    auto* state = qobject_cast<DesktopState*>(program().mainWindow()->property("desktop").value<QObject*>());
    ASSERT_NE(state, nullptr);
    // Both heights are cleared: the first closes the drawer, and the second removes the remembered
    // height, so the drawer has to open at its default.
    state->setDrawerHeight(0);
    state->setLastOpenHeight(0);
    const auto before = session->messages().size();

    // With neither text nor attachments nothing is sent, and the drawer is not opened for it
    // either.
    send->handleSend("", {});
    EXPECT_EQ(session->messages().size(), before);
    EXPECT_EQ(state->drawerHeight(), 0);

    send->handleSend("hello", {});
    // The drawer is open as soon as handleSend() returns, before any answer arrives. Its height is
    // 280, or the window's limit if that is lower.
    EXPECT_EQ(state->drawerHeight(), std::min(280.0, program().shell().maxDrawerHeight()));
    // A finished turn adds two messages, the user's and the assistant's. The streaming check is
    // needed too, because the assistant's message may already be in the list while it is still
    // being written.
    ASSERT_TRUE(waitFor([&] { return session->messages().size() == before + 2 && !session->isStreaming(); }));
    EXPECT_EQ(session->messages().back().content, "Hello back.") << session->errorMessage().value_or("");

    // Routing on with no coding agent ready still reaches the chat session;
    // a short window caps the drawer.
    (void)app.core().settings.setBool(brain::routeToCCKey, true);
    state->setDrawerHeight(0);
    const auto height = program().shell().windowHeight();
    // A height of 250 allows a drawer of 250 less 100, so 150, which is below the 280 it would
    // otherwise take.
    program().shell().setWindowHeight(250);
    send->handleSend("again", {});
    EXPECT_EQ(state->drawerHeight(), 150);
    ASSERT_TRUE(waitFor([&] { return session->messages().size() == before + 4 && !session->isStreaming(); }));
    EXPECT_EQ(session->messages()[before + 2].content, "again");
    (void)app.core().settings.setBool(brain::routeToCCKey, false);
    program().shell().setWindowHeight(height);

    // The Chats app suppresses the drawer's auto-open.
    state->setDrawerHeight(0);
    // The bridge is shared by the whole process, so the flag is raised only around this one call.
    // That suffices because the drawer's part is decided inside handleSend() and not when the
    // answer comes.
    chat::WorkbenchChatBridge::shared().setSuppressDrawerAutoOpen(true);
    send->handleSend("quiet", {});
    chat::WorkbenchChatBridge::shared().setSuppressDrawerAutoOpen(false);
    EXPECT_EQ(state->drawerHeight(), 0);
    // Only the drawer is held back; the message itself goes out and is answered like the others.
    ASSERT_TRUE(waitFor([&] { return session->messages().size() == before + 6 && !session->isStreaming(); }));

    // Both turns are recorded as desktop turns (the session opens its store
    // once the brain runs, so the first turn of a fresh window may be missed).
    auto store = app.brainHost().brain()->conversationStore();
    ASSERT_TRUE(store);
    // Three sends make six turns. If the first pair was missed, four remain, and that is the
    // number awaited. The turns may be stored later than the messages appear in the session.
    ASSERT_TRUE(waitFor([&] {
        auto turns = store->turns(session->conversationId());
        return turns && turns->size() >= 4;
    }));
    auto turns = store->turns(session->conversationId());
    ASSERT_TRUE(turns);
    for (const auto& turn : *turns)
        EXPECT_EQ(turn.surface, "desktop");
}

} // namespace
} // namespace kiv::desktop::test

namespace kiv::desktop::test {
namespace {

TEST(DrawerDropTest, URLsFromItemsAndWhatADropOffers)
{
    // A drop item may hold a QUrl, bytes or a string, and all three lead to the same local path
    // with "%20" turned back into a space. An https string and a value of another type give
    // nothing, as only local files can be attached.
    EXPECT_EQ(urlFromDropItem(QVariant()), std::nullopt);
    EXPECT_EQ(urlFromDropItem(QUrl::fromLocalFile("/tmp/a b.pdf"))->toLocalFile(), "/tmp/a b.pdf");
    EXPECT_EQ(urlFromDropItem(QByteArray("file:///tmp/a%20b.pdf"))->toLocalFile(), "/tmp/a b.pdf");
    EXPECT_EQ(urlFromDropItem(QStringLiteral("file:///tmp/x.png"))->toLocalFile(), "/tmp/x.png");
    EXPECT_EQ(urlFromDropItem(QStringLiteral("https://example.com/x.png")), std::nullopt);
    EXPECT_EQ(urlFromDropItem(42), std::nullopt);

    struct Case {
        const char* format;
        const char* extension;
    };
    // The extension follows from the offered format. An image type without a known one still
    // delivers its bytes, with the extension left empty for the caller to fill.
    for (const auto& c : { Case { "image/png", "png" }, Case { "image/jpeg", "jpeg" }, Case { "image/tiff", "tiff" },
             Case { "image/x-icon", "" }, Case { "application/pdf", "pdf" } }) {
        QMimeData mime;
        mime.setData(c.format, "DATA");
        auto items = droppedItems(mime);
        ASSERT_TRUE(items.data) << c.format;
        EXPECT_EQ(items.data->extension, c.extension) << c.format;
        EXPECT_EQ(items.data->bytes, "DATA");
    }
    // A drag can offer the same picture both as a file and as data. Taking both would attach it
    // twice.
    QMimeData both;
    both.setData("image/png", "PNG");
    both.setUrls({ QUrl::fromLocalFile("/tmp/a.png") });
    auto items = droppedItems(both);
    EXPECT_EQ(items.filePaths, (std::vector<std::string> { "/tmp/a.png" }));
    EXPECT_FALSE(items.data) << "a file URL wins over data";
}

TEST(DrawerDropTest, DropsBecomeOneMessageOfAttachments)
{
    QObject context;
    appkit::QtMainQueue queue(context);
    std::vector<std::vector<chat::Attachment>> sent;
    kiv::test::TempDir kept;
    // The callback stands in for the chat's send path and keeps one entry for each message, so the
    // size of the list counts messages and not files.
    DrawerDrop drop(queue, kept.path(), [&sent](const std::string& text, const std::vector<chat::Attachment>& attachments) {
        EXPECT_EQ(text, "");
        sent.push_back(attachments);
    });

    QMimeData empty;
    // The return value tells whether the drop was taken, not whether a message follows: an empty
    // drag is refused, while one with only text is taken and still sends nothing.
    EXPECT_FALSE(drop.handleDrawerDrop(empty));
    QMimeData textOnly;
    textOnly.setText("just words");
    EXPECT_TRUE(drop.handleDrawerDrop(textOnly));

    QMimeData png;
    png.setData("image/png", "\x89PNG");
    ASSERT_TRUE(drop.handleDrawerDrop(png));
    ASSERT_TRUE(waitFor([&sent] { return sent.size() == 1; }));
    ASSERT_EQ(sent[0].size(), 1u);
    // Raw data has no file name, so one is made up from "drop-", six upper-case hex digits and the
    // extension.
    EXPECT_TRUE(QRegularExpression("^drop-[0-9A-F]{6}\\.png$").match(QString::fromStdString(sent[0][0].filename)).hasMatch())
        << sent[0][0].filename;
    QMimeData generic;
    generic.setData("image/x-icon", "ICO");
    ASSERT_TRUE(drop.handleDrawerDrop(generic));
    ASSERT_TRUE(waitFor([&sent] { return sent.size() == 2; }));
    // This type came with an empty extension, and the drop falls back to ".bin".
    EXPECT_TRUE(sent[1][0].filename.ends_with(".bin")) << sent[1][0].filename;

    kiv::test::TempDir home;
    base::writeFileAtomically(home.path() + "/a.txt", "alpha").value();
    base::writeFileAtomically(home.path() + "/b.txt", "beta").value();
    QMimeData files;
    // The missing file stands between the two real ones, so the test also shows that a gap neither
    // stops the rest nor changes their order. The three URLs end as one message with two
    // attachments.
    files.setUrls({ QUrl::fromLocalFile(QString::fromStdString(home.path() + "/a.txt")),
        QUrl::fromLocalFile(QString::fromStdString(home.path() + "/missing.txt")), QUrl::fromLocalFile(QString::fromStdString(home.path() + "/b.txt")) });
    ASSERT_TRUE(drop.handleDrawerDrop(files));
    ASSERT_TRUE(waitFor([&sent] { return sent.size() == 3; }));
    ASSERT_EQ(sent[2].size(), 2u);
    EXPECT_EQ(sent[2][0].filename, "a.txt");
    EXPECT_EQ(sent[2][1].filename, "b.txt");
    // The text-only drag sent nothing.
    EXPECT_EQ(sent.size(), 3u);
}

// A drag from a file manager, delivered to the window as the platform
// delivers it: it enters at `at`, moves there and drops, offering a copy
// or a move. Answers whether the drop was taken, and as what.
std::optional<Qt::DropAction> dropOnWindow(QQuickWindow& window, QPoint at, QMimeData& mime)
{
    // Qt Quick passes a drop to the item that accepted the drag before, so the enter and move
    // events have to come first. A drop sent alone would reach no item.
    const auto offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, offered, &mime, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QDragMoveEvent move(at, offered, &mime, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &move);
    QDropEvent drop(QPointF(at), offered, &mime, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    // The events are delivered synchronously, so the answer can be read from the event right after
    // sendEvent().
    return drop.isAccepted() ? std::optional(drop.dropAction()) : std::nullopt;
}

TEST_F(RunningShellTest, AFileDroppedOnTheCanvasIsSentToTheModelAsAnAttachment)
{
    constexpr std::string_view model = "llama3.2:3b";
    auto& app = *program().app;
    program().ollama.reply("GET", "/api/tags",
        { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", model } } } } }.dump() });
    program().ollama.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        const std::string name = body.is_object() ? body.value("model", "") : "";
        nlohmann::json last = { { "model", name }, { "message", { { "role", "assistant" }, { "content", "Read it." } } }, { "done", true } };
        return { 200, { { "Content-Type", "application/json" } }, last.dump() };
    });
    ASSERT_TRUE(waitFor([&app] { return app.brainHost().brain() != nullptr; }));
    app.brainHost().brain()->setActiveLocalModel(std::string(model));
    app.shell().parts().appHost.activate("ai.qavo.apps.canvas");
    ASSERT_TRUE(waitFor([&app] { return app.shell().parts().appHost.activeAppID() == "ai.qavo.apps.canvas"; }));
    auto session = app.windows().chatSession();
    // An answer still running from an earlier test would add to the messages and spoil the
    // baselines taken next.
    ASSERT_TRUE(waitFor([&] { return !session->isStreaming(); }));
    // Session and model server are shared with earlier tests, so both are measured from their
    // present length and not from zero.
    const auto before = session->messages().size();
    const auto requestsBefore = program().ollama.requests().size();

    auto* window = program().mainWindow();
    auto* zone = program().item("kiv.shell.canvasZone");
    ASSERT_NE(zone, nullptr);
    // Events sent to a window use its own coordinates, so the middle of the zone is mapped from
    // the item to the scene.
    const auto middle = zone->mapToScene(QPointF(zone->width() / 2, zone->height() / 2)).toPoint();
    base::writeFileAtomically(program().home.path() + "/moons.txt", "Seven moons circle the dropped planet.").value();
    QMimeData files;
    files.setUrls({ QUrl::fromLocalFile(QString::fromStdString(program().home.path() + "/moons.txt")) });
    // This first drag only hovers and leaves again, so the highlight can be seen to go on and off
    // without a drop.
    QDragEnterEvent hover(middle, Qt::CopyAction, &files, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &hover);
    EXPECT_TRUE(zone->property("isDropTargeted").toBool()) << "a hovering drag lights the zone";
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(window, &leave);
    EXPECT_FALSE(zone->property("isDropTargeted").toBool());

    // Taken as a copy, so the file manager keeps its file.
    EXPECT_EQ(dropOnWindow(*window, middle, files), Qt::CopyAction);
    // A drop ends the drag without a leave event, so the highlight has to be cleared on this way
    // as well.
    EXPECT_FALSE(zone->property("isDropTargeted").toBool());
    EXPECT_TRUE(std::filesystem::exists(program().home.path() + "/moons.txt"));
    ASSERT_TRUE(waitFor([&] { return session->messages().size() >= before + 2 && !session->isStreaming(); }));
    const auto& user = session->messages()[before];
    // The session labels a message without text by its attachment.
    EXPECT_EQ(user.content, "[Attachment: moons.txt]");
    ASSERT_TRUE(user.attachments && user.attachments->size() == 1u);
    EXPECT_EQ(user.attachments->front().filename, "moons.txt");
    EXPECT_EQ(session->messages().back().content, "Read it.") << session->errorMessage().value_or("");

    // The model was asked with the file's words in the user's turn.
    auto requests = program().ollama.requests();
    std::string asked;
    // Only requests after the baseline count, and other targets, such as the model list, are
    // passed over. If there were several chat requests the last one is kept.
    for (auto index = requestsBefore; index < requests.size(); ++index)
        if (requests[index].target == "/api/chat")
            asked = requests[index].body;
    ASSERT_FALSE(asked.empty());
    auto body = nlohmann::json::parse(asked, nullptr, false);
    ASSERT_TRUE(body.is_object() && body["messages"].is_array()) << asked;
    // The newest turn stands last in the request. The file's text must be in that turn itself, as
    // the model cannot open the user's file.
    const auto& turn = body["messages"].back();
    EXPECT_EQ(turn.value("role", ""), "user") << asked;
    EXPECT_NE(turn.value("content", "").find("Seven moons circle the dropped planet."), std::string::npos) << asked;
}

} // namespace
} // namespace kiv::desktop::test

namespace kiv::desktop::test {
namespace {

TEST_F(RunningShellTest, ACanvasImageRidesAlongOnlyWhenAutoSeeIsOnTextIsTypedAndNoImageIsAttached)
{
    auto& app = *program().app;
    auto& canvas = *app.core().canvasStore;
    auto* send = app.windows().sendPath();
    // Content, a presented canvas and no dismissal by the user are set first, along with an image,
    // so that the switch is the only thing missing at the first check.
    canvas.content.set("<svg/>");
    canvas.isPresented.set(true);
    canvas.userDismissed.set(false);
    canvas::CanvasPropertyTestAccess::assign(canvas.currentImageData, std::optional<std::string>("IMG"));
    canvas::CanvasPropertyTestAccess::assign(canvas.currentImageMime, std::optional<std::string>("image/png"));
    EXPECT_TRUE(send->augmentedAttachments("look", {}).empty()) << "auto-see is off";

    (void)app.core().settings.setBool(MessageSendPath::kAutoSeeCanvasKey, true);
    // The names follow canvasSnapshotExtension: "image/jpeg" ends in "jpg", and a type that is set
    // but empty falls back to "png".
    for (const auto& [mime, name] : { std::pair { "image/jpeg", "canvas-current.jpg" }, std::pair { "image/png", "canvas-current.png" },
             std::pair { "image/svg+xml", "canvas-current.svg+xml" }, std::pair { "", "canvas-current.png" } }) {
        canvas::CanvasPropertyTestAccess::assign(canvas.currentImageMime, std::optional<std::string>(mime));
        auto doc = bytesAttachment("a.txt", chat::Attachment::Kind::text, "t");
        auto sent = send->augmentedAttachments("look", { doc });
        // The user's own attachment stays first and the canvas image is added behind it. A text
        // file does not keep the image away.
        ASSERT_EQ(sent.size(), 2u) << mime;
        EXPECT_EQ(sent[0], doc);
        EXPECT_EQ(sent[1].filename, name);
        EXPECT_EQ(sent[1].kind, chat::Attachment::Kind::image);
        // The content type is passed on as it was stored, even when empty; the fallback concerns
        // the file name alone. The size is the length of the data, 3 for "IMG".
        EXPECT_EQ(sent[1].payload, (chat::Attachment::Payload { chat::Attachment::Bytes { "IMG", mime } }));
        EXPECT_EQ(sent[1].originalSize, 3);
    }
    // An image chosen by the user takes precedence and the canvas adds none, so the count stays at
    // 1.
    EXPECT_EQ(send->augmentedAttachments("look", { bytesAttachment("p.png", chat::Attachment::Kind::image, "P") }).size(), 1u);
    EXPECT_TRUE(send->augmentedAttachments("", {}).empty());
    // A type that is not set at all is different from an empty one: here no image is sent, while
    // the empty string above still gave a "png".
    canvas::CanvasPropertyTestAccess::assign(canvas.currentImageMime, std::optional<std::string>());
    EXPECT_TRUE(send->augmentedAttachments("look", {}).empty());
    (void)app.core().settings.setBool(MessageSendPath::kAutoSeeCanvasKey, false);
    // The canvas and the switch are put back as the last step, since an image that still rode
    // along would change the messages of any test run after this one.
    canvas.isPresented.set(false);
    canvas.content.set("");
}

} // namespace
} // namespace kiv::desktop::test
