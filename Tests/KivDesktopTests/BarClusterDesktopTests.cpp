// The bar's right end and its record slot in the running desktop: the route
// toggle seen through the gateway, the walkie-talkie toggle following the
// bridge, the agent picker's label, the model menu waking Ollama, refusing
// an embedding model and switching the model the brain answers with, and a
// real recording of the window read back with ffprobe.

#include "ShellProgram.h"
#include "XScreen.h"

#include "../KivBrainTests/MessagesAPIWire.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Brain.h"
#include "KivBrain/Chat/Roads/CloudRoad.h"
#include "KivConfig/KeychainManager.h"

#include "KivBase/Files.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTestSupport/TempDir.h"
#include "KivBrain/CodingAgents/CodingAgentSettings.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Chrome/ChromeAssembly.h"
#include "KivDesktop/Chrome/StdStreamLogCapture.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Hosts/HostsAssembly.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivDesktop/Shell/MessageSendPath.h"
#include "KivDesktop/Voice/RecordingState.h"
#include "KivDesktop/Voice/VoiceAssembly.h"
#include "KivDesktop/WalkieTalkie/WalkieTalkieAssembly.h"
#include "KivDesktop/WalkieTalkie/WalkieTalkieController.h"
#include "KivDesktop/WalkieTalkie/WalkieTalkieWindow.h"
#include "KivDesktop/Workbench/BarCluster.h"
#include "KivDesktop/Workbench/ModelPickerMenu.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivDesktop/Workbench/WorkbenchBar.h"
#include "KivTheme/Theme.h"

#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <thread>

namespace kiv::desktop::test {
namespace {

namespace wire = brain::test::messages;

constexpr std::string_view kLocalModel = "qwen2.5:7b";
constexpr std::string_view kToken = "bar-cluster-test-token";
constexpr std::string_view kAnthropicKey = "sk-ant-bar-test";

class BarClusterDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_token = std::make_unique<kiv::test::ScopedEnv>("KIV_GATEWAY_TOKEN", std::string(kToken));
        s_noEnvironmentKey = std::make_unique<kiv::test::ScopedEnv>("ANTHROPIC_API_KEY", "");
        s_messages = std::make_unique<kiv::test::TestHttpServer>(kiv::test::Transport::tls);
        s_program = std::make_unique<ShellProgram>([](DesktopOptions& options) {
            options.modelEndpoints->messagesAPI = brain::AnthropicClientOptions { s_messages->url(wire::messagesPath), s_messages->caFile() };
        });
        // The suite's user has pasted an Anthropic key and no other.
        storeKeys({ { "ANTHROPIC_API_KEY", std::string(kAnthropicKey) } });
        auto& app = *s_program->app;
        ASSERT_TRUE(waitFor([&app] { return app.shell().parts().appHost.activeAppID().has_value(); }));
        s_program->clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&app] { return !app.shell().parts().appHost.bootGuardActive(); }));
        ASSERT_TRUE(s_program->passSplash());
        ASSERT_TRUE(waitFor([] { return panel() && panel()->isVisible() && item("kiv.bar.modelPicker"); }));
        ASSERT_TRUE(waitFor([] { return registry().selected().has_value(); }));
        // The bar reads the keys stored since it started before any case
        // opens its menu, or the rows change under the case's hands.
        ASSERT_TRUE(menuShowsKey(true));
    }
    static void TearDownTestSuite()
    {
        s_program.reset();
        s_messages.reset();
        s_noEnvironmentKey.reset();
        s_token.reset();
    }

    static void storeKeys(const std::map<std::string, std::string>& keys)
    {
        ASSERT_TRUE(s_program->app->core().shared->apiKeys->setAllAPIKeys(keys));
    }
    static std::map<std::string, QVariantMap> modelRows()
    {
        std::map<std::string, QVariantMap> rows;
        for (const auto& row : item("kiv.bar.modelPicker")->property("rows").toList())
            rows[row.toMap().value("text").toString().toStdString()] = row.toMap();
        return rows;
    }
    // The menu reads the keys as it opens; the rows follow a moment later.
    static bool menuShowsKey(bool keyed)
    {
        cluster().refreshModelMenu();
        return waitFor([keyed] { return modelRows()["Claude Sonnet 4.6"].value("enabled").toBool() == keyed; });
    }
    // The text the chat shows for the next reply to `text`.
    static std::string replyTo(const std::string& text)
    {
        auto session = program().app->windows().chatSession();
        const auto before = session->messages().size();
        program().app->windows().sendPath()->handleSend(text, {});
        if (!waitFor([&] { return session->messages().size() >= before + 2 && !session->isStreaming(); }))
            return "no reply";
        return session->messages().back().content;
    }

    static ShellProgram& program() { return *s_program; }
    static QQuickWindow* panel() { return s_program->app->workbench().panelWindow(); }
    static QQuickItem* item(const char* name) { return findItem(panel(), name); }
    static BarCluster& cluster() { return s_program->app->workbench().bar()->cluster(); }
    static AgentRegistryClient& registry() { return s_program->app->hosts().parts().services.agentRegistry(); }
    static LLMCatalog& catalog() { return s_program->app->hosts().parts().services.llmCatalog(); }
    static brain::DesktopModeBridge& bridge() { return s_program->app->core().desktopMode; }
    static QString help(const char* name) { return item(name)->property("help").toString(); }
    static void click(QQuickItem* target) { clickWhenPlaced(panel(), target); }
    static nlohmann::json gatewayGet(const std::string& path)
    {
        http::HttpRequest get { .url = s_program->app->core().baseURL() + path };
        get.headers.add("Authorization", "Bearer " + std::string(kToken));
        auto answer = fetch(get);
        return answer && answer->status == 200 ? nlohmann::json::parse(answer->body, nullptr, false) : nlohmann::json();
    }
    // Another client of the gateway stores the agent's preferred model.
    static void curlPut(const std::string& agent, const std::string& model)
    {
        QProcess curl;
        curl.start("curl", { "-sS", "-o", "/dev/null", "-w", "%{http_code}", "-X", "PUT", "-H", "Content-Type: application/json", "-H",
                               QString("Authorization: Bearer %1").arg(QString::fromStdString(std::string(kToken))), "--data",
                               QString::fromStdString(nlohmann::json { { "preferredModel", model } }.dump()),
                               QString::fromStdString(program().app->core().baseURL() + "/v1/agents/" + agent) });
        ASSERT_TRUE(waitFor([&curl] { return curl.state() == QProcess::NotRunning; }));
        ASSERT_EQ(curl.readAllStandardOutput().toStdString(), "200") << curl.readAllStandardError().toStdString();
    }
    static std::string storedModel()
    {
        for (const auto& agent : gatewayGet("/v1/agents"))
            if (agent.value("id", "") == registry().selected()->id)
                return agent.value("preferredModel", "");
        return "unlisted";
    }
    // Opens the model menu and picks the row with that text.
    static void pickFromModelMenu(const QString& text, const QString& screenshot = "screenshots/bar-model-menu.png")
    {
        auto* picker = item("kiv.bar.modelPicker");
        click(picker);
        auto* menu = picker->findChild<QObject*>("kiv.bar.modelMenu");
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
        // The rows as the menu holds them now: a busy machine may lay a row
        // out, or the catalogue's refresh build the rows anew, frames later.
        auto rowItem = [menu](int index) {
            QQuickItem* at = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, at), Q_ARG(int, index));
            return at;
        };
        auto rowsShown = [&] {
            QStringList shown;
            for (const auto& row : picker->property("rows").toList())
                shown.append(row.toMap().value("text").toString() + " (" + row.toMap().value("note").toString() + ")");
            return shown.join(" | ").toStdString();
        };
        // The rows are built anew when the agents change (an agent made or
        // deleted over HTTP), so the entry is found again if it went.
        QPointer<QQuickItem> entry;
        QList<QPair<QPointer<QQuickItem>, QString>> hints;
        const auto located = [&] {
            const auto rows = picker->property("rows").toList();
            if (menu->property("count").toInt() != rows.size())
                return false;
            entry = nullptr;
            hints.clear();
            for (int i = 0; i < rows.size(); ++i) {
                auto* at = rowItem(i);
                if (!at || at->height() <= 0 || at->property("label").toString() != rows[i].toMap().value("text").toString())
                    return false;
                if (at->property("label").toString() == text)
                    entry = at;
                const auto note = rows[i].toMap().value("note").toString();
                if (note.isEmpty())
                    continue;
                auto* hint = findTextItem(at, note);
                if (!hint)
                    return false;
                hints.append({ hint, note });
            }
            return entry && entry->mapToScene({ 0, 0 }).y() > 0;
        };
        ASSERT_TRUE(waitFor(located)) << text.toStdString() << " among " << rowsShown();
        // The menu lies whole in the bar's window, each hint whole within its row.
        auto* list = menu->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(list && waitForFrame(panel()));
        const auto listArea = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        EXPECT_TRUE(QRectF(0, 0, panel()->width(), panel()->height()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(listArea))
            << "menu at " << listArea.x() << "," << listArea.y() << " " << listArea.width() << "x" << listArea.height();
        for (const auto& [hint, note] : hints) {
            ASSERT_TRUE(hint) << "the rows were built anew: " << rowsShown();
            EXPECT_LE(hint->property("contentWidth").toReal(), hint->width() + 0.5) << "the hint is cut: " << note.toStdString();
            const auto hintArea = hint->mapRectToScene(QRectF(0, 0, hint->width(), hint->height()));
            EXPECT_TRUE(listArea.adjusted(-0.5, -0.5, 0.5, 0.5).contains(hintArea)) << note.toStdString();
        }
        QDir().mkpath("screenshots");
        (void)panel()->grabWindow().save(screenshot);
        if (!entry) {
            ASSERT_TRUE(waitFor(located)) << text.toStdString() << " among " << rowsShown();
        }
        click(entry);
        if (!entry->isEnabled()) {
            // A greyed row leaves the menu open; the person closes it.
            QMetaObject::invokeMethod(menu, "close");
        }
        ASSERT_TRUE(waitFor([&] { return !menu->property("opened").toBool(); }));
    }
    static QQuickItem* findTextItem(QQuickItem* root, const QString& text)
    {
        if (root->inherits("QQuickText") && root->property("text").toString() == text)
            return root;
        for (auto* child : root->childItems())
            if (auto* found = findTextItem(child, text))
                return found;
        return nullptr;
    }
    static QStringList modelRowTexts()
    {
        QStringList texts;
        for (const auto& row : item("kiv.bar.modelPicker")->property("rows").toList())
            texts.append(row.toMap().value("text").toString());
        return texts;
    }
    static bool logged(const QString& text)
    {
        const auto& entries = s_program->app->chrome().logCapture().entries();
        return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.text.contains(text); });
    }

    static inline std::unique_ptr<kiv::test::ScopedEnv> s_token;
    static inline std::unique_ptr<kiv::test::ScopedEnv> s_noEnvironmentKey;
    static inline std::unique_ptr<kiv::test::TestHttpServer> s_messages;
    static inline std::unique_ptr<ShellProgram> s_program;
};

TEST_F(BarClusterDesktopTest, TheRouteToggleReachesTheGatewayAndTheWalkieTalkieToggleFollowsTheBridge)
{
    auto& settings = program().app->core().settings;
    ASSERT_FALSE(settings.boolForKey(brain::routeToCCKey));
    EXPECT_EQ(help("kiv.bar.ccRouteToggle"), "Zuraziru OFF — prompts stay local. Click to route through Zuraziru.");
    EXPECT_EQ(help("kiv.bar.wtToggle"), "Phone mirror OFF. Click to echo your phone's chats into this transcript.");
    const auto version = bridge().companionModesVersion();

    click(item("kiv.bar.ccRouteToggle"));
    EXPECT_TRUE(settings.boolForKey(brain::routeToCCKey));
    EXPECT_EQ(gatewayGet("/v1/companion/modes").value("zuraziru", false), true);
    EXPECT_TRUE(item("kiv.bar.ccRouteToggle")->property("on").toBool());
    EXPECT_EQ(help("kiv.bar.ccRouteToggle"), "Zuraziru ON — prompts go to the terminal coder. Click to disable.");
    click(item("kiv.bar.ccRouteToggle"));
    EXPECT_FALSE(settings.boolForKey(brain::routeToCCKey));
    EXPECT_EQ(gatewayGet("/v1/companion/modes").value("zuraziru", true), false);
    EXPECT_EQ(bridge().companionModesVersion(), version + 2);
    click(item("kiv.bar.ccRouteToggle"));
    ASSERT_TRUE(waitFor([] { return item("kiv.bar.ccRouteToggle")->property("lit").toDouble() == 1; }));
    QDir().mkpath("screenshots");
    auto* cluster = item("kiv.bar.rightCluster");
    const auto area = cluster->mapRectToScene(QRectF(-300, -6, cluster->width() + 306, cluster->height() + 12)).toAlignedRect();
    EXPECT_TRUE(panel()->grabWindow().copy(area).save("screenshots/bar-right-cluster.png"));
    click(item("kiv.bar.ccRouteToggle"));

    // The walkie-talkie marks its window shown in the bridge from wherever
    // it was opened (its hot key, the gateway); the toggle follows.
    auto* walkie = item("kiv.bar.phoneMirrorToggle");
    EXPECT_EQ(walkie->property("symbol").toString(), "iphone");
    EXPECT_EQ(walkie->property("help").toString(), "Walkie-Talkie OFF — click to open the voice channel.");
    std::thread([] { bridge().setWalkieTalkieVisible(true); }).join();
    ASSERT_TRUE(waitFor([walkie] { return walkie->property("symbol").toString() == "iphone.radiowaves.left.and.right"; }));
    EXPECT_EQ(walkie->property("help").toString(), "Walkie-Talkie ON — voice channel to Vello. Click to close.");
    bridge().setWalkieTalkieVisible(false);
    ASSERT_TRUE(waitFor([walkie] { return walkie->property("symbol").toString() == "iphone"; }));
}

TEST_F(BarClusterDesktopTest, TheAgentPickerCapitalisesTheLabelAndKeepsTheStoredNameElsewhere)
{
    const auto id = registry().selected()->id;
    const auto original = registry().selected()->displayName;
    auto rename = [&](const std::string& name) {
        http::HttpRequest put { .method = "PUT", .url = program().app->core().baseURL() + "/v1/agents/" + id,
            .body = nlohmann::json { { "displayName", name } }.dump() };
        put.headers.add("Content-Type", "application/json");
        put.headers.add("Authorization", "Bearer " + std::string(kToken));
        auto answer = fetch(put);
        ASSERT_TRUE(answer && answer->status == 200) << (answer ? answer->body : answer.error().message);
        bool refreshed = false;
        registry().refresh([&refreshed] { refreshed = true; });
        ASSERT_TRUE(waitFor([&refreshed] { return refreshed; }));
    };
    rename("research bot");
    auto* picker = item("kiv.bar.agentPicker");
    EXPECT_EQ(picker->property("label").toString(), "Research Bot");
    EXPECT_EQ(picker->property("help").toString(), "Active agent — research bot. Click to switch.");
    bool listed = false;
    for (const auto& row : cluster().agentItems()) {
        auto map = row.toMap();
        if (map.value("text").toString() == "research bot") {
            listed = true;
            EXPECT_TRUE(map.value("checked").toBool());
        }
    }
    EXPECT_TRUE(listed);

    // Names of 36 and 60 characters end in "…" within the agent's slot,
    // and no slot of the bar's cluster lies over another.
    auto sceneRect = [](QQuickItem* at) { return at->mapRectToScene(QRectF(0, 0, at->width(), at->height())); };
    auto* label = findItem(picker, "kiv.bar.agentPicker.label");
    ASSERT_TRUE(label);
    for (const std::string name : { "Quarterly research assistant for Ada", "Quarterly research assistant for Ada and the whole sales team" }) {
        ASSERT_NO_FATAL_FAILURE(rename(name));
        ASSERT_TRUE(waitFor([&] { return waitForFrame(panel()) && picker->property("help").toString().contains(QString::fromStdString(name)); }));
        EXPECT_TRUE(label->property("truncated").toBool()) << name.size() << " characters";
        EXPECT_LE(sceneRect(label).right(), sceneRect(picker).right() + 0.5) << name.size() << " characters";
        std::vector<QQuickItem*> slots;
        for (auto* slot : picker->parentItem()->childItems())
            if (slot->isVisible() && slot->width() > 0)
                slots.push_back(slot);
        for (std::size_t i = 0; i < slots.size(); ++i)
            for (std::size_t j = i + 1; j < slots.size(); ++j)
                EXPECT_FALSE(sceneRect(slots[i]).intersects(sceneRect(slots[j])))
                    << slots[i]->objectName().toStdString() << " and " << slots[j]->objectName().toStdString() << " for a name of " << name.size() << " characters";
    }
    rename(original);
}

TEST_F(BarClusterDesktopTest, TheModelMenuWakesOllamaRefusesEmbeddingsAndSwitchesTheModelTheBrainAnswersWith)
{
    EXPECT_EQ(modelRowTexts().mid(0, 1), QStringList { "Anthropic" });
    QStringList headers;
    for (const auto& row : item("kiv.bar.modelPicker")->property("rows").toList())
        if (row.toMap().value("kind") == "header")
            headers.append(row.toMap().value("text").toString());
    EXPECT_EQ(headers, (QStringList { "Anthropic", "Local (Ollama)" })) << "only providers with a chat client here; no model file, no bundled section";

    // Ollama does not answer yet (what holds its port closes every
    // connection before its answer): the menu offers to start it.
    program().ollama.reply("GET", "/api/tags",
        { 200, { { "Content-Type", "application/json" } }, R"({"models":[]})", {}, kiv::test::ReplyEnding::hangUp });
    bool absent = false;
    catalog().refresh([&absent] { absent = true; });
    ASSERT_TRUE(waitFor([&absent] { return absent; }));
    ASSERT_FALSE(catalog().ollamaRunning());
    EXPECT_EQ(modelRowTexts().last(), "Start Ollama…");
    auto tagProbes = [] {
        auto requests = program().ollama.requests();
        return std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.target == "/api/tags"; });
    };
    pickFromModelMenu("Start Ollama…");
    for (int probe = 0; probe < LLMCatalog::kWakeProbes; ++probe) {
        auto before = tagProbes();
        program().clock.advance(LLMCatalog::kWakeProbeDelay);
        ASSERT_TRUE(waitFor([&] { return tagProbes() > before; })) << probe;
    }
    // The last probe's answer is read after its request has gone out.
    EXPECT_TRUE(waitFor([] { return modelRowTexts().last() == "Retry Ollama…"; })) << modelRowTexts().join(" | ").toStdString();

    program().ollama.reply("GET", "/api/tags",
        { 200, { { "Content-Type", "application/json" } },
            nlohmann::json { { "models", { { { "name", kLocalModel } }, { { "name", "nomic-embed-text" } } } } }.dump() });
    bool probed = false;
    catalog().refresh([&probed] { probed = true; });
    ASSERT_TRUE(waitFor([&probed] { return probed; }));
    ASSERT_TRUE(waitFor([] { return modelRowTexts().contains(QString::fromLatin1(kLocalModel)); }));

    // An embedding model is not offered, and a pick of one is refused by
    // the brain's model choice, its reason shown in the bar.
    EXPECT_FALSE(modelRowTexts().contains("nomic-embed-text"));
    const auto before = storedModel();
    cluster().pickModel("local", "nomic-embed-text");
    EXPECT_TRUE(waitFor([] { return cluster().modelNotice().startsWith("Couldn't switch model: nomic-embed-text is an embedding model"); }))
        << cluster().modelNotice().toStdString();
    EXPECT_EQ(storedModel(), before);

    pickFromModelMenu(QString::fromLatin1(kLocalModel));
    ASSERT_TRUE(waitFor([] { return storedModel() == kLocalModel; }));
    ASSERT_TRUE(waitFor([] { return item("kiv.bar.modelPicker")->property("label").toString() == "qwen"; }));
    EXPECT_EQ(help("kiv.bar.modelPicker"), "Active model — qwen2.5:7b. Click to switch (cloud + local).");

    // The next turn runs on the picked model.
    program().ollama.reply("POST", "/api/chat",
        { 200, { { "Content-Type", "application/x-ndjson" } },
            nlohmann::json { { "model", kLocalModel }, { "message", { { "role", "assistant" }, { "content", "I am Qwen." } } }, { "done", true } }
                    .dump()
                + "\n" });
    auto session = program().app->windows().chatSession();
    program().app->windows().sendPath()->handleSend("Which model is answering me right now?", {});
    ASSERT_TRUE(waitFor([&] { return session->messages().size() >= 2 && !session->isStreaming(); }));
    const auto requests = program().ollama.requests();
    auto chat = std::find_if(requests.rbegin(), requests.rend(), [](const auto& r) { return r.target == "/api/chat"; });
    ASSERT_NE(chat, requests.rend());
    EXPECT_EQ(nlohmann::json::parse(chat->body, nullptr, false).value("model", ""), kLocalModel);
    EXPECT_EQ(session->messages().back().content, "I am Qwen.");
}

// A link in a reply reads on the workbench's pane in every theme, as the X
// server shows it: rich text's default blue did not on the dark ones.
TEST_F(BarClusterDesktopTest, ALinkInAReplyReadsOnTheXScreenInEveryTheme)
{
    program().ollama.reply("GET", "/api/tags",
        { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kLocalModel } } } } }.dump() });
    cluster().setModel(std::string(kLocalModel));
    ASSERT_TRUE(waitFor([] { return storedModel() == kLocalModel; }));
    program().ollama.reply("POST", "/api/chat",
        { 200, { { "Content-Type", "application/x-ndjson" } },
            nlohmann::json { { "model", kLocalModel }, { "message", { { "role", "assistant" }, { "content", "[the tide tables](https://example.com/tides)" } } },
                { "done", true } }
                    .dump()
                + "\n" });
    ASSERT_EQ(replyTo("Where do I find the tide tables?"), "[the tide tables](https://example.com/tides)");
    auto& desktop = *qobject_cast<DesktopState*>(program().mainWindow()->property("desktop").value<QObject*>());
    desktop.setDrawerHeight(300);
    const auto closePane = qScopeGuard([&] { desktop.setDrawerHeight(0); });
    std::function<QQuickItem*(QQuickItem*)> linkLine = [&](QQuickItem* at) -> QQuickItem* {
        if (!at->isVisible())
            return nullptr;
        if (at->objectName() == "messageText" && at->property("text").toString().contains("example.com/tides"))
            return at;
        for (auto* child : at->childItems())
            if (auto* found = linkLine(child))
                return found;
        return nullptr;
    };
    auto& theme = program().app->shell().parts().theme;
    const auto before = theme.modeName();
    const auto restore = qScopeGuard([&] { theme.setModeName(before); });
    for (const char* mode : { "white", "glass", "black", "jetBlack" }) {
        theme.setModeName(mode);
        QQuickItem* line = nullptr;
        ASSERT_TRUE(waitFor([&] { return (line = linkLine(panel()->contentItem())) && line->width() > 0 && waitForFrame(panel()); })) << mode;
        // Once two shots in a row agree: the theme fades.
        const auto read = settledContrastOnX(panel(), line);
        ASSERT_FALSE(read.gone) << mode << ": " << kItemBuiltAnew;
        keepXScreen(read.shot, "x-screen-reply-link-" + theme.displayName());
        EXPECT_GE(read.contrast, 4.5) << "the link in the " << theme.displayName().toStdString() << " theme";
    }
}

TEST_F(BarClusterDesktopTest, ACloudModelIsOfferedOnlyWithItsKeyAndATurnReachesOnlyItsOwnProvider)
{
    const auto lead = registry().selected()->id;
    s_messages->reply("POST", std::string(wire::messagesPath),
        { 200, { { "Content-Type", "text/event-stream" } }, wire::messageStart(12) + wire::textBlock(0, { "Claude here." }) + wire::messageEnd("end_turn", 3) });
    auto cloudRequests = [] { return s_messages->requests().size(); };

    // No key: the Claude models are in sight but greyed, each saying where its key goes.
    storeKeys({});
    ASSERT_TRUE(menuShowsKey(false));
    auto rows = modelRows();
    EXPECT_FALSE(rows.contains("GPT-4o")) << "no OpenAI chat client in this build";
    EXPECT_FALSE(rows.contains("Grok 3"));
    EXPECT_FALSE(rows.contains("Gemini 2 Flash"));
    for (const char* claude : { "Claude Opus 4.8", "Claude Sonnet 4.6", "Claude Haiku 4.5" }) {
        EXPECT_FALSE(rows[claude].value("enabled").toBool()) << claude;
        EXPECT_EQ(rows[claude].value("note").toString(), "needs an Anthropic key: Models → Cloud API Keys") << claude;
    }
    pickFromModelMenu("Claude Sonnet 4.6", "screenshots/bar-model-menu-no-key.png");
    EXPECT_NE(storedModel(), "claude-sonnet-4-6") << "a greyed row takes no pick";

    // A Claude model picked while a key was stored, then the key removed: the
    // turn says where the key goes and asks no API.
    cluster().setModel("claude-sonnet-4-6");
    ASSERT_TRUE(waitFor([] { return storedModel() == "claude-sonnet-4-6"; }));
    EXPECT_NE(replyTo("hello gpt").find("Models → Cloud API Keys"), std::string::npos);
    EXPECT_EQ(cloudRequests(), 0U);

    // Only an Anthropic key: GPT-4o, stored by an older build, is refused
    // without a word to any API, the Messages API least of all.
    storeKeys({ { "ANTHROPIC_API_KEY", std::string(kAnthropicKey) } });
    ASSERT_TRUE(menuShowsKey(true));
    cluster().setModel("gpt-4o");
    ASSERT_TRUE(waitFor([] { return storedModel() == "gpt-4o"; }));
    EXPECT_NE(replyTo("hello gpt").find(brain::cloudModelWithoutClient("gpt-4o")), std::string::npos);
    EXPECT_EQ(cloudRequests(), 0U) << "neither turn reached the Messages API";
    const auto localRequests = program().ollama.requests();
    const auto ollamaChats = std::count_if(localRequests.begin(), localRequests.end(),
        [](const auto& r) { return r.target == "/api/chat" && r.body.find("hello gpt") != std::string::npos; });
    EXPECT_EQ(ollamaChats, 0) << "nor a local model in its place";

    // Its models are offered, and a pick reaches its API.
    EXPECT_EQ(modelRows()["Claude Sonnet 4.6"].value("note").toString(), "");
    pickFromModelMenu("Claude Sonnet 4.6", "screenshots/bar-model-menu.png");
    ASSERT_TRUE(waitFor([] { return storedModel() == "claude-sonnet-4-6"; }));
    EXPECT_EQ(replyTo("hello claude"), "Claude here.");
    ASSERT_EQ(cloudRequests(), 1U);
    const auto sent = nlohmann::json::parse(s_messages->requests().back().body, nullptr, false);
    EXPECT_EQ(sent.value("model", ""), "claude-sonnet-4-6");
    EXPECT_EQ(s_messages->requests().back().header("x-api-key").value_or(""), kAnthropicKey);
    ASSERT_EQ(registry().selected()->id, lead);
}

TEST_F(BarClusterDesktopTest, APickForAnAgentDeletedElsewhereSaysWhyForAMomentAndTheBarFollowsTheList)
{
    const auto lead = registry().selected()->id;
    auto call = [](const std::string& method, const std::string& path, std::string body) {
        http::HttpRequest request { .method = method, .url = program().app->core().baseURL() + path, .body = std::move(body) };
        request.headers.add("Content-Type", "application/json");
        request.headers.add("Authorization", "Bearer " + std::string(kToken));
        auto answer = fetch(request);
        ASSERT_TRUE(answer && answer->status == 200) << method << " " << path << ": " << (answer ? answer->body : answer.error().message);
    };
    auto selectListed = [](const std::string& id) {
        bool refreshed = false;
        registry().refresh([&refreshed] { refreshed = true; });
        ASSERT_TRUE(waitFor([&refreshed] { return refreshed; }));
        for (const auto& agent : registry().agents())
            if (agent.id == id)
                registry().select(agent);
        ASSERT_TRUE(registry().selected() && registry().selected()->id == id) << id;
    };
    call("POST", "/v1/agents",
        nlohmann::json { { "id", "scratch" }, { "displayName", "Scratch" }, { "description", "" }, { "voice", "" }, { "preferredModel", "gpt-4o" } }
            .dump());
    selectListed("scratch");
    ASSERT_EQ(item("kiv.bar.modelPicker")->property("label").toString(), "gpt-4o");
    // Deleted by another client as the person picks: the brain's word of
    // the delete waits on the main queue, which this test does not turn
    // until the pick is sent, so the pick names the agent that is gone.
    call("DELETE", "/v1/agents/scratch", "");
    cluster().setModel("claude-haiku-4-5");
    auto* notice = item("kiv.bar.modelNotice");
    ASSERT_TRUE(waitFor([] { return cluster().modelNotice() == "Couldn't switch model: agent not found"; })) << cluster().modelNotice().toStdString();
    EXPECT_TRUE(notice->isVisible());
    // Then the bar reads the list again and follows it: the deleted agent is
    // neither listed nor selected, and the label leaves its model.
    ASSERT_TRUE(waitFor([] {
        const auto agents = registry().agents();
        return std::none_of(agents.begin(), agents.end(), [](const auto& agent) { return agent.id == "scratch"; })
            && registry().selected() && registry().selected()->id != "scratch";
    }));
    EXPECT_TRUE(waitFor([] { return item("kiv.bar.modelPicker")->property("label").toString() != "gpt-4o"; }))
        << "the label still names the deleted agent's model";
    program().clock.advance(BarCluster::kNoticeDuration);
    EXPECT_FALSE(notice->isVisible());

    selectListed(lead);
}

// Another client of the gateway (curl here) sets the agent's model while the
// window runs: the bar's label names the new model on the X screen without
// the menu being opened, and again when it is set back.
TEST_F(BarClusterDesktopTest, TheLabelFollowsAModelThatAnotherClientSetsOverHTTPAndNamesTheModelThatAnswers)
{
    const auto lead = registry().selected()->id;
    const auto before = storedModel();
    auto curlPut = [&lead](const std::string& model) { BarClusterDesktopTest::curlPut(lead, model); };
    auto* picker = item("kiv.bar.modelPicker");
    auto expectOnX = [picker](const QString& label, const QString& shotName) {
        ASSERT_TRUE(waitFor([&] { return picker->property("label").toString() == label; })) << picker->property("label").toString().toStdString();
        ASSERT_TRUE(waitUntilPlaced(panel(), picker));
        keepXScreen(xScreenShowing(panel(), onXScreen(*panel(), *picker).adjusted(-4, -4, 4, 4), label.toStdString()), shotName);
    };

    // Two chat models installed, and the person made qwen2.5:7b the active
    // one, which the fallback list puts after gemma4:26b.
    program().ollama.reply("GET", "/api/tags",
        { 200, { { "Content-Type", "application/json" } },
            nlohmann::json { { "models", { { { "name", "gemma4:26b" } }, { { "name", kLocalModel } } } } }.dump() });
    program().app->brainHost().brain()->setActiveLocalModel(kLocalModel);
    program().ollama.reply("POST", "/api/chat",
        { 200, { { "Content-Type", "application/x-ndjson" } },
            nlohmann::json { { "model", kLocalModel }, { "message", { { "role", "assistant" }, { "content", "Here on the active model." } } }, { "done", true } }
                    .dump()
                + "\n" });

    // A model that is not installed: the bar and the wordmark menu name the
    // one that answers, with the warning beside it, and the next turn runs on it.
    ASSERT_NO_FATAL_FAILURE(curlPut("mistral-huge:99b"));
    ASSERT_NO_FATAL_FAILURE(expectOnX(QString::fromStdString(shortModelName(kLocalModel)), "bar-model-label-stand-in"));
    EXPECT_EQ(registry().selected()->preferredModel, "mistral-huge:99b");
    EXPECT_TRUE(item("kiv.bar.modelPicker.warning")->isVisible());
    EXPECT_TRUE(help("kiv.bar.modelPicker").contains("the next chat runs qwen2.5:7b instead")) << help("kiv.bar.modelPicker").toStdString();
    auto* main = program().mainWindow();
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "windowraise", std::to_string(main->winId()), "windowfocus", "--sync", std::to_string(main->winId()) }));
    ASSERT_TRUE(waitFor([main] { return main->isActive(); }));
    ASSERT_NO_FATAL_FAILURE(clickOnX(main, findItem(main, "kiv.titlebar.wordmark")));
    const QString modelLine = "Model: qwen2.5:7b (in place of mistral-huge:99b)";
    QQuickItem* entry = nullptr;
    const bool menuShown = waitFor([&] { return (entry = shownMenuEntry(main, modelLine)) != nullptr && entry->height() > 0; });
    if (!menuShown)
        keepXScreen(grabXScreen(), "wordmark-menu-without-the-model-line");
    ASSERT_TRUE(menuShown) << "the wordmark menu does not read " << modelLine.toStdString();
    keepXScreen(xScreenShowing(main, onXScreen(*main, *entry), "qwen2.5:7b"), "wordmark-menu-model-stand-in");
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "Escape" }));
    ASSERT_TRUE(waitFor([&] { return shownMenuEntry(main, modelLine) == nullptr; }));
    EXPECT_EQ(replyTo("Which model is this?"), "Here on the active model.");
    const auto requests = program().ollama.requests();
    auto chat = std::find_if(requests.rbegin(), requests.rend(), [](const auto& r) { return r.target == "/api/chat"; });
    ASSERT_NE(chat, requests.rend());
    EXPECT_EQ(nlohmann::json::parse(chat->body, nullptr, false).value("model", ""), kLocalModel);

    ASSERT_NO_FATAL_FAILURE(curlPut(before));
    ASSERT_NO_FATAL_FAILURE(expectOnX(QString::fromStdString(shortModelName(before)), "bar-model-label-set-back-over-http"));
    EXPECT_EQ(registry().selected()->id, lead);
}

// The issue's own order: the agent prefers a model the server does not
// have, qwen2.5:7b is the active model and answers; then the server lists
// it no more and refuses it, as Ollama does. The next turn runs on the model
// that stands in, and the bar names that model, not the one taken away.
TEST_F(BarClusterDesktopTest, AModelTakenOffTheServersListLeavesTheBarOnceTheNextTurnRunsOnAnother)
{
    const auto lead = registry().selected()->id;
    const auto before = storedModel();
    auto qwenListed = std::make_shared<std::atomic<bool>>(true);
    program().ollama.handle("GET", "/api/tags", [qwenListed](const kiv::test::ReceivedRequest&) {
        return *qwenListed ? kiv::test::ollama::tags({ "gemma4:26b", std::string(kLocalModel) }) : kiv::test::ollama::tags({ "gemma4:26b" });
    });
    program().ollama.handle("POST", "/api/chat", [qwenListed](const kiv::test::ReceivedRequest& request) {
        const auto model = nlohmann::json::parse(request.body, nullptr, false).value("model", "");
        if (model == kLocalModel && !*qwenListed)
            return kiv::test::ollama::errorReply(404, "model \"qwen2.5:7b\" not found, try pulling it first");
        return kiv::test::ollama::wholeStream(model, { "Here on " + model + "." });
    });
    auto lastChatModel = [] {
        const auto requests = program().ollama.requests();
        auto chat = std::find_if(requests.rbegin(), requests.rend(), [](const auto& r) { return r.target == "/api/chat"; });
        return chat == requests.rend() ? std::string() : nlohmann::json::parse(chat->body, nullptr, false).value("model", "");
    };
    auto* picker = item("kiv.bar.modelPicker");
    auto barNames = [picker](std::string_view model) {
        return waitFor([&] { return picker->property("label").toString() == QString::fromStdString(shortModelName(std::string(model))); },
            std::chrono::seconds(30));
    };
    program().app->brainHost().brain()->setActiveLocalModel(kLocalModel);
    ASSERT_NO_FATAL_FAILURE(curlPut(lead, "mistral-huge:99b"));
    ASSERT_TRUE(barNames(kLocalModel)) << picker->property("label").toString().toStdString();
    EXPECT_EQ(replyTo("Which model is this?"), "Here on qwen2.5:7b.");

    qwenListed->store(false);
    const auto reply = replyTo("And now?");
    const auto ranOn = lastChatModel();
    EXPECT_EQ(ranOn, "gemma4:26b") << reply;
    EXPECT_EQ(reply, "Here on gemma4:26b.");
    EXPECT_TRUE(barNames(ranOn)) << "the bar reads " << picker->property("label").toString().toStdString() << " after a turn on " << ranOn;
    ASSERT_TRUE(waitUntilPlaced(panel(), picker));
    keepXScreen(xScreenShowing(panel(), onXScreen(*panel(), *picker).adjusted(-4, -4, 4, 4), shortModelName(ranOn)), "bar-model-after-removal");

    program().ollama.reply("POST", "/api/chat", kiv::test::ollama::wholeStream(kLocalModel, { "Here on the active model." }));
    qwenListed->store(true);
    ASSERT_NO_FATAL_FAILURE(curlPut(lead, before));
}

// With an Anthropic key stored and the lead agent on a local model, an
// agent made in the Agents app is the one the bar names, and the line
// typed into the bar goes to it on the local model: the cloud API hears
// nothing of it.
TEST_F(BarClusterDesktopTest, AnAgentMadeInTheAgentsAppIsTheOneTheBarAndTheWalkieTalkieNameAndAnswersOnTheLocalModel)
{
    const auto lead = registry().selected()->id;
    storeKeys({ { "ANTHROPIC_API_KEY", std::string(kAnthropicKey) } });
    program().ollama.reply("GET", "/api/tags",
        { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kLocalModel } } } } }.dump() });
    bool refreshed = false;
    registry().updateModel(lead, std::string(kLocalModel), [&refreshed] { refreshed = true; });
    ASSERT_TRUE(waitFor([&refreshed] { return refreshed; }));
    ASSERT_EQ(storedModel(), kLocalModel);
    const auto cloudCalls = s_messages->requests().size();

    // Agents → "+" → "Maple" → Create.
    auto& host = program().app->shell().parts().appHost;
    host.activate("kiv.agents");
    auto* main = program().mainWindow();
    QQuickItem* view = nullptr;
    ASSERT_TRUE(waitFor([&] {
        view = findItem(main->contentItem(), "kiv.agents.listCard");
        while (view && !view->property("model").value<QObject*>())
            view = view->parentItem();
        return view != nullptr;
    }));
    auto* sheet = view->findChild<QObject*>("kiv.agents.createSheet");
    ASSERT_TRUE(sheet);
    QMetaObject::invokeMethod(sheet, "open");
    QQuickItem* nameField = nullptr;
    QQuickItem* create = nullptr;
    ASSERT_TRUE(waitFor([&] {
        nameField = findItem(main->contentItem(), "kiv.agents.nameField");
        create = findItem(main->contentItem(), "kiv.agents.createConfirm");
        return nameField && create && create->isVisible() && waitForFrame(main);
    }));
    nameField->setProperty("text", "Maple");
    ASSERT_TRUE(waitFor([&] { return create->isEnabled(); }));
    QTest::mouseClick(main, Qt::LeftButton, {}, create->mapToScene({ create->width() / 2, create->height() / 2 }).toPoint());

    // The bar, its tooltip and its agent menu name the new agent, and list both.
    ASSERT_TRUE(waitFor([] { return cluster().agentLabel() == "Maple"; })) << cluster().agentLabel().toStdString();
    EXPECT_EQ(cluster().agentHelp(), "Active agent — Maple. Click to switch.");
    QStringList listed;
    QString checked;
    for (const auto& row : cluster().agentItems()) {
        listed.append(row.toMap().value("text").toString());
        if (row.toMap().value("checked").toBool())
            checked = row.toMap().value("text").toString();
    }
    EXPECT_TRUE(listed.contains("Maple") && listed.size() >= 2) << listed.join(", ").toStdString();
    EXPECT_EQ(checked, "Maple");
    // It starts on the local model the lead agent runs, as the brain stored it.
    EXPECT_EQ(storedModel(), kLocalModel);
    EXPECT_EQ(item("kiv.bar.modelPicker")->property("label").toString(), "qwen");

    // The next line typed into the bar is answered by Maple on that model.
    program().ollama.reply("POST", "/api/chat",
        { 200, { { "Content-Type", "application/x-ndjson" } },
            nlohmann::json { { "model", kLocalModel }, { "message", { { "role", "assistant" }, { "content", "Maple here, on Qwen." } } }, { "done", true } }
                    .dump()
                + "\n" });
    auto session = program().app->windows().chatSession();
    const auto before = session->messages().size();
    auto* field = item("messageField");
    ASSERT_NO_FATAL_FAILURE(clickOnX(panel(), field));
    ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); }));
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "type", "--delay", "20", "Who is answering me now?" }));
    ASSERT_TRUE(waitFor([&] { return field->property("text").toString() == "Who is answering me now?"; }));
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "Return" }));
    ASSERT_TRUE(waitFor([&] { return session->messages().size() >= before + 2 && !session->isStreaming(); }));
    EXPECT_EQ(session->messages().back().content, "Maple here, on Qwen.");
    const auto requests = program().ollama.requests();
    auto chat = std::find_if(requests.rbegin(), requests.rend(), [](const auto& r) { return r.target == "/api/chat"; });
    ASSERT_NE(chat, requests.rend());
    EXPECT_EQ(nlohmann::json::parse(chat->body, nullptr, false).value("model", ""), kLocalModel);
    EXPECT_TRUE(waitFor([] { return logged(QString("[ChatStream] turn answered by %1 (local)").arg(kLocalModel.data())); }));
    EXPECT_EQ(s_messages->requests().size(), cloudCalls) << "the person's words went to the cloud API";

    // The walkie-talkie, opened from the bar, names Maple too, lists every
    // agent, and a pick there is the agent the bar names.
    auto* toggle = item("kiv.bar.phoneMirrorToggle");
    ASSERT_NO_FATAL_FAILURE(clickOnX(panel(), toggle));
    auto& walkie = program().app->walkieTalkie().controller();
    ASSERT_TRUE(waitFor([&] { return walkie.window() && walkie.window()->window().isVisible() && walkie.window()->window().opacity() == 1; }));
    EXPECT_TRUE(waitFor([toggle] { return toggle->property("help").toString() == "Walkie-Talkie ON — voice channel to Maple. Click to close."; }))
        << toggle->property("help").toString().toStdString();
    auto* walkieWindow = &walkie.window()->window();
    auto* name = findItem(walkieWindow, "kiv.walkieTalkie.agentPicker.label");
    ASSERT_NE(name, nullptr);
    keepXScreen(xScreenShowing(walkieWindow, onXScreen(*walkieWindow, *name).adjusted(-6, -4, 6, 4), "Maple"), "walkie-talkie-names-maple");
    ASSERT_NO_FATAL_FAILURE(clickOnX(walkieWindow, name));
    auto* menu = findItem(walkieWindow, "kiv.walkieTalkie.agentPicker")->findChild<QObject*>("kiv.walkieTalkie.agentMenu");
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitFor([menu] { return menu->property("opened").toBool(); }));
    // The agents the menu shows, then its row for those it leaves out
    // (hidden while there are none).
    const auto agentCount = static_cast<int>(std::min(registry().agents().size(), AgentPicker::kShownAgents));
    ASSERT_TRUE(waitFor([&] { return menu->property("count").toInt() == agentCount + 1 && waitForFrame(walkieWindow); }));
    QList<QQuickItem*> rows;
    for (int row = 0; row < agentCount + 1; ++row) {
        QQuickItem* entry = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, row));
        ASSERT_NE(entry, nullptr) << row;
        if (entry->objectName() == "kiv.walkieTalkie.agentMenu.item")
            rows.append(entry);
    }
    EXPECT_EQ(rows.size(), agentCount);
    QQuickItem* vello = nullptr;
    QString checkedRow;
    for (auto* row : rows) {
        const auto shown = row->property("modelData").toMap();
        if (shown.value("text").toString().compare("vello", Qt::CaseInsensitive) == 0)
            vello = row;
        if (shown.value("checked").toBool())
            checkedRow = shown.value("text").toString();
    }
    EXPECT_EQ(checkedRow, "Maple");
    ASSERT_NE(vello, nullptr) << "the walkie-talkie's menu lists the lead agent";
    auto* menuItem = qobject_cast<QQuickItem*>(menu->property("contentItem").value<QObject*>());
    ASSERT_NE(menuItem, nullptr);
    const auto shot = xScreenShowing(walkieWindow, onXScreen(*walkieWindow, *menuItem).adjusted(-4, -4, 4, 4), "Maple");
    EXPECT_TRUE(showsText(shot, onXScreen(*walkieWindow, *menuItem).adjusted(-4, -4, 4, 4), "Vello"));
    keepXScreen(shot, "walkie-talkie-agent-menu");
    ASSERT_NO_FATAL_FAILURE(clickOnX(walkieWindow, vello));
    ASSERT_TRUE(waitFor([&lead] { return registry().selected() && registry().selected()->id == lead; }));
    EXPECT_TRUE(waitFor([] { return cluster().agentLabel() == "Vello"; })) << cluster().agentLabel().toStdString();
    EXPECT_TRUE(waitFor([name] { return name->property("text").toString() == "Vello"; }));
    walkie.hide();
    ASSERT_TRUE(waitFor([&] { return !walkie.window()->window().isVisible(); }));

    // The lead agent again, and the new one gone.
    for (const auto& agent : registry().agents())
        if (agent.id == lead)
            registry().select(agent);
    http::HttpRequest remove { .method = "DELETE", .url = program().app->core().baseURL() + "/v1/agents/maple" };
    remove.headers.add("Authorization", "Bearer " + std::string(kToken));
    auto removed = fetch(remove);
    EXPECT_TRUE(removed && removed->status == 200);
    ASSERT_TRUE(waitFor([&lead] { return registry().selected() && registry().selected()->id == lead; }));
}

// New Chat from the bar opens the workbench's pane on the fresh chat: the
// pane says what it is for instead of showing an empty hole.
// The bar's agent and model menus, opened with the X pointer, close on
// Escape typed on the X keyboard and on a click elsewhere in the window,
// whichever window the X keyboard is on.
TEST_F(BarClusterDesktopTest, TheAgentAndModelMenusCloseOnEscapeAndOnAClickElsewhere)
{
    auto* window = program().mainWindow();
    auto* elsewhere = program().item("kiv.shell.view");
    ASSERT_TRUE(window && elsewhere);
    for (const auto& [pickerName, menuName] : { std::pair { "kiv.bar.agentPicker", "kiv.bar.agentMenu" }, std::pair { "kiv.bar.modelPicker", "kiv.bar.modelMenu" } }) {
        SCOPED_TRACE(menuName);
        auto* picker = item(pickerName);
        ASSERT_TRUE(picker);
        auto* menu = picker->findChild<QObject*>(menuName);
        ASSERT_TRUE(menu);
        ASSERT_TRUE(waitUntilPlaced(panel(), picker));
        ASSERT_NO_FATAL_FAILURE(clickOnX(panel(), picker));
        ASSERT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
        ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "Escape" }));
        EXPECT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); })) << "Escape left the menu open";

        ASSERT_NO_FATAL_FAILURE(clickOnX(panel(), picker));
        ASSERT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
        ASSERT_NO_FATAL_FAILURE(clickOnX(window, elsewhere));
        EXPECT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); })) << "a click in the window left the menu open";
    }
}

// Agents made over POST /v1/agents while the window is shown: the bar's
// agent menu, opened with the X pointer, holds a bounded number of them and
// a last row that says how many more there are and opens the Agents app.
TEST_F(BarClusterDesktopTest, ManyAgentsMadeOverHTTPLeaveTheBarsAgentMenuBoundedWithAWayToTheRest)
{
    constexpr int kMade = 24;
    auto gatewayCall = [](const std::string& method, const std::string& path, const std::string& body = {}) {
        http::HttpRequest request { .method = method, .url = program().app->core().baseURL() + path, .body = body };
        request.headers.add("Content-Type", "application/json");
        request.headers.add("Authorization", "Bearer " + std::string(kToken));
        return fetch(request);
    };
    // As the gateway lists them now: an earlier case's agent may still be
    // leaving the desktop's list.
    const auto before = gatewayGet("/v1/agents").size();
    for (int i = 0; i < kMade; ++i) {
        auto made = gatewayCall("POST", "/v1/agents",
            nlohmann::json { { "id", "crowd-" + std::to_string(i) }, { "displayName", "Crowd " + std::to_string(i) }, { "description", "d" }, { "voice", "v" } }
                .dump());
        ASSERT_TRUE(made && made->status / 100 == 2) << (made ? made->body : made.error().message);
    }
    ASSERT_TRUE(waitFor([&] { return registry().agents().size() == before + kMade; })) << registry().agents().size();
    const int unshown = static_cast<int>(before + kMade - AgentPicker::kShownAgents);
    EXPECT_EQ(cluster().unshownAgents(), unshown);

    auto* picker = item("kiv.bar.agentPicker");
    auto* menu = picker->findChild<QObject*>("kiv.bar.agentMenu");
    ASSERT_TRUE(picker && menu);
    ASSERT_TRUE(waitUntilPlaced(panel(), picker));
    ASSERT_NO_FATAL_FAILURE(clickOnX(panel(), picker));
    ASSERT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
    EXPECT_TRUE(waitFor([&] { return menu->property("count").toInt() == static_cast<int>(AgentPicker::kShownAgents) + 1; }))
        << menu->property("count").toInt() << " rows";
    QQuickItem* more = nullptr;
    ASSERT_TRUE(waitFor([&] {
        auto* content = panel()->contentItem();
        more = findItem(content->parentItem() ? content->parentItem() : content, "kiv.bar.agentMenu.more");
        return more && more->isVisible() && more->height() > 0;
    }));
    EXPECT_EQ(more->property("label").toString(), QString("%1 more agents — open Agents").arg(unshown));
    ASSERT_NO_FATAL_FAILURE(clickOnX(panel(), more));
    EXPECT_TRUE(waitFor([] { return program().app->shell().parts().appHost.activeAppID() == "kiv.agents"; }));
    EXPECT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); }));

    for (int i = 0; i < kMade; ++i)
        ASSERT_TRUE(gatewayCall("DELETE", "/v1/agents/crowd-" + std::to_string(i)));
    ASSERT_TRUE(waitFor([&] { return registry().agents().size() == before; }));
}

TEST_F(BarClusterDesktopTest, ANewChatOpensAPaneThatSaysWhatItIsFor)
{
    ASSERT_NO_FATAL_FAILURE(clickOnX(panel(), item("kiv.bar.item.newChat")));
    // The pane may still be open on the chat before: the fresh one first.
    ASSERT_TRUE(waitFor([] { return program().app->windows().chatSession()->messages().empty(); }));
    auto* row = item("kiv.workbench.transcriptRow");
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(waitFor([row] { return row->height() > 100 && row->opacity() == 1; })) << row->height();
    auto* note = item("kiv.workbench.emptyChat");
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(waitFor([note] { return note->isVisible(); }));
    ASSERT_TRUE(waitForStill(panel(), row));
    keepXScreen(xScreenShowing(panel(), onXScreen(*panel(), *note).adjusted(-8, -6, 8, 6), "New chat"), "workbench-new-chat");
    ASSERT_NO_FATAL_FAILURE(clickOnX(panel(), item("kiv.workbench.drawerClose")));
    ASSERT_TRUE(waitFor([row] { return !row->isVisible(); }));
}

TEST_F(BarClusterDesktopTest, TheRecordButtonRecordsTheWindowIntoAPlayableFileAndHidesTheChrome)
{
    auto& recording = program().app->voice().parts().recording;
    auto* button = item("kiv.bar.item.record");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->property("shownHelp").toString(), "Record window · Right-click to set shortcut");
    click(button);
    ASSERT_TRUE(waitFor([&] { return recording.isRecording() || recording.lastError(); }));
    ASSERT_FALSE(recording.lastError()) << *recording.lastError();
    for (const auto* name : { "kiv.shell.appNameChip", "kiv.shell.voicePill", "kiv.shell.chromeBar" }) {
        auto* chrome = program().item(name);
        ASSERT_NE(chrome, nullptr) << name;
        EXPECT_FALSE(chrome->isEnabled()) << name;
        ASSERT_TRUE(waitFor([chrome] { return chrome->opacity() == 0; })) << name;
    }
    program().clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(button->property("shownHelp").toString(), "Stop recording (0:02)");
    QDir().mkpath("screenshots");
    const auto area = button->mapRectToScene(QRectF(-40, -8, button->width() + 80, button->height() + 16)).toAlignedRect();
    EXPECT_TRUE(panel()->grabWindow().copy(area).save("screenshots/bar-recording.png"));

    // Two seconds of video take two seconds of screen.
    const auto began = std::chrono::steady_clock::now();
    waitFor([&] { return std::chrono::steady_clock::now() - began >= std::chrono::milliseconds(2200); }, std::chrono::seconds(5));
    click(button);
    ASSERT_TRUE(waitFor([&] { return !recording.isRecording(); }));
    ASSERT_FALSE(recording.lastError()) << *recording.lastError();
    EXPECT_FALSE(recording.hideChrome());
    EXPECT_TRUE(waitFor([] { return logged("[RecordingState] stopped"); }));

    const auto folder = QString::fromStdString(program().app->core().homeDirectory() + "/Videos/Kiv");
    const auto files = QDir(folder).entryList({ "Kiv-*.mp4" }, QDir::Files);
    ASSERT_EQ(files.size(), 1) << folder.toStdString();
    const auto path = (folder + "/" + files.front()).toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    QProcess probe;
    probe.start("ffprobe", { "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height:format=duration", "-of", "json",
                               QString::fromStdString(path) });
    ASSERT_TRUE(probe.waitForFinished(30000));
    auto facts = nlohmann::json::parse(probe.readAllStandardOutput().toStdString(), nullptr, false);
    ASSERT_TRUE(facts.is_object()) << probe.readAllStandardError().toStdString();
    EXPECT_GT(std::stod(facts["format"].value("duration", "0")), 1.5);
    const auto& stream = facts["streams"][0];
    EXPECT_EQ(stream.value("width", 1) % 2, 0);
    EXPECT_EQ(stream.value("height", 1) % 2, 0);
    EXPECT_GT(stream.value("width", 0), 100);
}

} // namespace
} // namespace kiv::desktop::test
