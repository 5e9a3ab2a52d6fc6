// The Settings page's Usage & Limits, Voice, Web Hosting and Desktop Sync
// sections in the running desktop under Xvfb: a cloud turn's cost and tokens
// as the page shows them, the providers' balances from fake provider
// servers, the budget typed into the page, the voice picks the speech output
// follows, the DNS token stored and checked against a fake of the provider,
// and the sync role with its tokens.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"

#include "../KivBrainTests/MessagesAPIWire.h"
#include "KivAgents/ActiveAgentState.h"
#include "KivBase/Files.h"
#include "KivBase/KIVLog.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivConfig/AppConfig.h"
#include "KivConfig/KeychainManager.h"
#include "KivDesktop/Hosts/AgentRegistryClient.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Hosts/HostsAssembly.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/MainWindows.h"
#include "KivDesktop/Shell/MessageSendPath.h"
#include "KivChat/ChatViewModel.h"
#include "KivKeychain/Keychain.h"
#include "KivSettings/WebHostingSectionModel.h"
#include "KivUsage/UsageStore.h"
#include "KivVoice/ElevenLabsVoicesService.h"
#include "KivVoice/TTSManager.h"

#include <QClipboard>
#include <QDir>
#include <QJSValue>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;
namespace wire = brain::test::messages;

constexpr std::string_view kCloudAgent = "scout";

class SettingsUsageVoiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        application();
        s_servers = std::make_unique<Servers>();
        // Each cloud reply is billed 100,000 tokens in and 50,000 out: $1.05.
        s_servers->messages.reply("POST", std::string(wire::messagesPath),
            { 200, { { "Content-Type", "text/event-stream" } },
                wire::messageStart(100'000) + wire::textBlock(0, { "Try Beacon." }) + wire::messageEnd("end_turn", 50'000) });
        s_program = std::make_unique<ShellProgram>([](DesktopOptions& options) {
            auto& servers = *s_servers;
            defaults::UserDefaults settings(*options.settingsDirectory + "/ai.qavo.Kiv.json");
            (void)settings.setBool(agents::ActiveAgentState::velloResetKey, true);
            (void)settings.setString(agents::ActiveAgentState::selectedIDKey, std::string(kCloudAgent));
            (void)settings.setString("kiv.usage.balances.openAIBaseURL", servers.openAI.baseUrl());
            (void)settings.setString("kiv.usage.balances.elevenLabsBaseURL", servers.elevenLabs.baseUrl());
            (void)settings.setString(std::string(voice::ElevenLabsVoicesService::apiHostSetting), servers.elevenLabs.baseUrl());
            options.voiceCatalogueCAFile = servers.elevenLabs.caFile();
            (void)settings.setString("kiv.webHosting.cloudflareAPIBaseURL", servers.cloudflare.baseUrl());
            options.webHostingCAFile = servers.cloudflare.caFile();
            options.modelEndpoints->messagesAPI = brain::AnthropicClientOptions { servers.messages.url(wire::messagesPath), servers.messages.caFile() };
            nlohmann::json agent { { "id", kCloudAgent }, { "displayName", "Scout" }, { "description", "" }, { "voice", "v" },
                { "preferredModel", "claude-sonnet-4-6" }, { "personaPrompt", "You help." }, { "createdAt", "2026-01-01T00:00:00Z" },
                { "kind", "foreground" } };
            ASSERT_TRUE(base::createDirectories(*options.dataDirectory + "/agents"));
            ASSERT_TRUE(base::writeFileAtomically(*options.dataDirectory + "/agents/scout.json", agent.dump()));
        });
        auto& program = *s_program;
        ASSERT_TRUE(waitFor([&] { return program.app->shell().parts().appHost.activeAppID().has_value(); }));
        program.clock.advance(DesktopAppHost::kBootGuardHold + 1s);
        ASSERT_TRUE(waitFor([&] { return !program.app->shell().parts().appHost.bootGuardActive(); }) && program.passSplash());
        ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    }
    static void TearDownTestSuite()
    {
        s_program.reset();
        s_servers.reset();
    }

    struct Servers {
        kiv::test::TestHttpServer messages { kiv::test::Transport::tls };
        kiv::test::TestHttpServer openAI;
        kiv::test::TestHttpServer elevenLabs { kiv::test::Transport::tls };
        kiv::test::TestHttpServer cloudflare { kiv::test::Transport::tls };
    };

    static ShellProgram& program() { return *s_program; }
    static QQuickWindow* window() { return program().mainWindow(); }
    static QQuickItem* item(const std::string& name) { return program().item(name.c_str()); }
    static QString text(const std::string& name)
    {
        auto* found = item(name);
        return found ? found->property("text").toString() : QString("(no %1)").arg(QString::fromStdString(name));
    }
    static void storeKeys(const std::map<std::string, std::string>& keys)
    {
        ASSERT_TRUE(program().app->core().shared->apiKeys->setAllAPIKeys(keys));
    }

    static void click(QQuickItem* target)
    {
        clickWhenPlaced(window(), target);
    }

    static void typeInto(QQuickItem* field, const QString& keys)
    {
        ASSERT_TRUE(field);
        window()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window(), kActiveLimitMs));
        field->forceActiveFocus();
        for (auto key : keys)
            QTest::keyClick(window(), key.toLatin1());
    }

    // Shows section `id` alone on the page (found by `query`, else by its
    // id), opened, and answers its body.
    static QQuickItem* openSection(const std::string& id, const std::string& body, const char* query = nullptr)
    {
        program().app->shell().parts().appHost.activate("kiv.settings");
        EXPECT_TRUE(waitFor([] { return item("kiv.settings.search") != nullptr; }));
        typeInto(item("kiv.settings.search"), QString::fromStdString(query ? query : id));
        auto* section = item("kiv.settings.section." + id);
        if (!section)
            return nullptr;
        if (!section->property("expanded").toBool())
            click(item("kiv.settings.section." + id + ".header"));
        EXPECT_TRUE(waitFor([&] { return item(body) && section->property("settled").toBool(); }));
        return item(body);
    }

    static void closeSection(const std::string& id)
    {
        click(item("kiv.settings.section." + id + ".header"));
        EXPECT_TRUE(waitFor([&] { return item("kiv.settings.section." + id + ".content")->property("item").value<QObject*>() == nullptr; }));
        click(item("kiv.settings.clearSearch"));
    }

    // The {id, label} entries a picker offers, by label.
    static QStringList offered(const std::string& picker)
    {
        auto entries = item(picker)->property("entries");
        if (entries.metaType() == QMetaType::fromType<QJSValue>())
            entries = entries.value<QJSValue>().toVariant();
        QStringList labels;
        for (const auto& entry : entries.toList())
            labels << entry.toMap().value("label").toString();
        return labels;
    }

    static double barHeight(int index) { return item("kiv.settings.usage.bar." + std::to_string(index))->height(); }

    static inline std::unique_ptr<Servers> s_servers;
    static inline std::unique_ptr<ShellProgram> s_program;
};

TEST_F(SettingsUsageVoiceTest, ACloudTurnsCostAndTokensShowOnRefreshAndTheBalancesComeFromTheProviders)
{
    storeKeys({ { "ANTHROPIC_API_KEY", "sk-ant-settings" }, { "OPENAI_API_KEY", "sk-openai-settings" } });
    auto held = std::make_shared<kiv::test::ChunkGate>();
    s_servers->openAI.reply("GET", "/dashboard/billing/credit_grants",
        { 200, { { "Content-Type", "application/json" } }, {},
            { { .bytes = R"({"total_granted":100,"total_used":25,"total_available":75})", .gate = held } } });

    // An empty ledger: 30 flat gray bars and nothing spent.
    ASSERT_TRUE(openSection("usage", "kiv.settings.usage"));
    ASSERT_TRUE(waitFor([] { return item("kiv.settings.usage.bar.29") != nullptr; }));
    EXPECT_EQ(text("kiv.settings.usage.chartTotal"), "$0.00 total");
    for (int index = 0; index < 30; ++index)
        EXPECT_EQ(barHeight(index), 2) << index;
    QStringList labelled;
    for (int index = 0; index < 30; ++index)
        if (text("kiv.settings.usage.dayLabel." + std::to_string(index)) != " ")
            labelled << QString::number(index);
    EXPECT_EQ(labelled, (QStringList { "0", "5", "10", "15", "20", "25", "29" }));
    EXPECT_EQ(text("kiv.settings.usage.tile.today.value"), "0");
    EXPECT_FALSE(item("kiv.settings.usage.sources")->isVisible());
    // Keys are stored, but the providers have not answered yet.
    EXPECT_TRUE(item("kiv.settings.usage.noBalances")->isVisible());
    EXPECT_EQ(text("kiv.settings.usage.noBalances"), "Add API keys above to see balances.");
    EXPECT_TRUE(waitFor([] { return item("kiv.settings.usage.balancesLoading")->isVisible(); }));
    QDir().mkpath("screenshots");
    EXPECT_TRUE(window()->grabWindow().save("screenshots/settings-usage-empty.png"));
    held->open();
    ASSERT_TRUE(waitFor([] { return item("kiv.settings.usage.balance.Anthropic") != nullptr; }));
    EXPECT_FALSE(item("kiv.settings.usage.noBalances")->isVisible());
    EXPECT_FALSE(item("kiv.settings.usage.balancesLoading")->isVisible());
    EXPECT_EQ(text("kiv.settings.usage.balance.OpenAI.display"), "$75.00 left");
    EXPECT_FALSE(item("kiv.settings.usage.balance.OpenAI.chip")->isVisible());
    for (const auto* provider : { "ElevenLabs", "DeepSeek" })
        EXPECT_EQ(text(std::string("kiv.settings.usage.balance.") + provider + ".display"), "Not configured") << provider;
    auto chipText = [](const char* provider) {
        auto* chip = item(std::string("kiv.settings.usage.balance.") + provider + ".chip");
        return chip && chip->isVisible() && !chip->childItems().isEmpty() ? chip->childItems().front()->property("text").toString() : QString();
    };
    EXPECT_EQ(chipText("ElevenLabs"), "no key");
    EXPECT_EQ(chipText("DeepSeek"), "no key");
    EXPECT_EQ(chipText("Anthropic"), "no API");
    ASSERT_EQ(s_servers->openAI.requests().size(), 1u);
    EXPECT_EQ(s_servers->openAI.requests().front().header("Authorization"), "Bearer sk-openai-settings");

    // A cloud turn from the window; the page shows it once refreshed.
    auto& app = *program().app;
    auto& registry = app.hosts().parts().services.agentRegistry();
    ASSERT_TRUE(waitFor([&] { return registry.selected() && registry.selected()->id == kCloudAgent; }));
    auto session = app.windows().chatSession();
    app.windows().sendPath()->handleSend("Suggest a name for a lighthouse keeper's cat, please.", {});
    ASSERT_TRUE(waitFor([&] { return !session->isStreaming() && s_servers->messages.requests().size() == 1; }));
    auto sources = app.core().shared->usage->weeklyCostBySource();
    ASSERT_EQ(sources.size(), 1u);
    const auto source = "kiv.settings.usage.source." + sources.front().source;
    EXPECT_EQ(text("kiv.settings.usage.chartTotal"), "$0.00 total") << "nothing is read until a refresh";

    click(item("kiv.settings.usage.refresh"));
    ASSERT_TRUE(waitFor([] { return text("kiv.settings.usage.chartTotal") == "$1.05 total"; })) << text("kiv.settings.usage.chartTotal").toStdString();
    EXPECT_EQ(barHeight(29), 70) << "today's column";
    EXPECT_EQ(barHeight(28), 2);
    EXPECT_EQ(text("kiv.settings.usage.tile.today.value"), "150.0K");
    EXPECT_EQ(text("kiv.settings.usage.tile.month.value"), "150.0K");
    EXPECT_EQ(text("kiv.settings.usage.tile.cost.value"), "$1.05");
    EXPECT_EQ(text(source + ".week"), "$1.05");
    EXPECT_EQ(text(source + ".today"), "$1.05");
    EXPECT_EQ(text("kiv.settings.usage.agent.0.tokens"), "150.0K");
    EXPECT_EQ(text("kiv.settings.usage.updated"), "Updated just now");
    EXPECT_EQ(s_servers->openAI.requests().size(), 1u) << "the header's refresh keeps fresh balances";
    EXPECT_TRUE(window()->grabWindow().save("screenshots/settings-usage-cost.png"));

    // The balances' own button asks again at once.
    s_servers->openAI.reply("GET", "/dashboard/billing/credit_grants",
        { 200, { { "Content-Type", "application/json" } }, R"({"total_granted":100,"total_used":30,"total_available":70})" });
    click(item("kiv.settings.usage.refreshBalances"));
    EXPECT_TRUE(waitFor([] { return text("kiv.settings.usage.balance.OpenAI.display") == "$70.00 left"; }));
    EXPECT_EQ(s_servers->openAI.requests().size(), 2u);

    // While shown the page refreshes each minute, asking the providers once
    // their rows are 300 s old; closed, it asks nothing more.
    program().clock.advance(60s);
    EXPECT_TRUE(waitFor([] { return text("kiv.settings.usage.updated") == "Updated just now"; }));
    program().clock.advance(240s);
    EXPECT_TRUE(waitFor([] { return s_servers->openAI.requests().size() == 3; })) << s_servers->openAI.requests().size();
    closeSection("usage");
    ASSERT_EQ(item("kiv.settings.usage"), nullptr) << "the closed section's body is gone, and its loop with it";
    for (int minute = 0; minute < 7; ++minute)
        program().clock.advance(60s);
    EXPECT_EQ(s_servers->openAI.requests().size(), 3u);
}

TEST_F(SettingsUsageVoiceTest, TheSpendTypedIntoTheBudgetFieldFillsTheGaugeAndIsNotStored)
{
    ASSERT_TRUE(openSection("usage", "kiv.settings.usage"));
    auto* spend = item("kiv.settings.usage.spend");
    auto* gauge = item("kiv.settings.usage.budgetGauge");
    ASSERT_TRUE(spend && gauge);
    struct Case {
        const char* typed;
        const char* percent;
        double share;
        bool orange;
    };
    const std::vector<Case> cases {
        { "$1,500", "75%", 0.75, false },
        { "1600", "80%", 0.8, true },
        { "2500", "100%", 1.0, true },
        { "abc", "0%", 0.001, false },
        { "", "0%", 0.001, false },
        { " 5", "0%", 0.001, false },
        { "-50", "-2%", 0.001, false },
    };
    const auto before = base::readFile(program().app->core().settings.filePath()).value_or("");
    for (const auto& c : cases) {
        spend->forceActiveFocus();
        QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window(), Qt::Key_Backspace);
        typeInto(spend, c.typed);
        EXPECT_EQ(spend->property("text").toString(), c.typed);
        EXPECT_EQ(text("kiv.settings.usage.budgetPercent"), c.percent) << c.typed;
        auto* fill = item("kiv.settings.usage.budgetGauge.fill");
        ASSERT_TRUE(fill);
        EXPECT_NEAR(fill->width() / gauge->width(), c.share, 0.002) << c.typed;
        auto colour = fill->property("color").value<QColor>();
        EXPECT_EQ(colour.red() > colour.blue(), c.orange) << c.typed;
    }
    EXPECT_EQ(base::readFile(program().app->core().settings.filePath()).value_or(""), before) << "the spend is never stored";
    closeSection("usage");
    ASSERT_TRUE(openSection("usage", "kiv.settings.usage"));
    EXPECT_EQ(item("kiv.settings.usage.spend")->property("text").toString(), "") << "a section built anew starts empty";
    closeSection("usage");
}

TEST_F(SettingsUsageVoiceTest, PickedVoicesReachTheSpeechOutputThatSpeakTextUses)
{
    auto& app = *program().app;
    auto& settings = app.core().settings;
    const auto voices = program().home.path() + "/data/voices";
    ASSERT_TRUE(base::createDirectories(voices));
    for (const auto* file : { "vello_piper.onnx", "zader_piper.onnx", "notes.txt", "vadi_piper.onnx.json" })
        ASSERT_TRUE(base::writeFileAtomically(voices + "/" + file, "model"));
    std::mutex mutex;
    std::vector<std::string> lines;
    base::KIVLog::SinkScope capture([&](base::LogLevel, std::string_view, std::string_view message) {
        std::lock_guard lock(mutex);
        lines.push_back(std::string(message));
    });
    auto logged = [&](std::string_view wanted) {
        std::lock_guard lock(mutex);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(wanted) != std::string::npos; });
    };
    std::vector<nlohmann::json> notices;
    auto watching = app.core().center.addObserver("kiv.voice.globalChanged", [&](const notify::Notification& n) { notices.push_back(n.userInfo); });

    ASSERT_TRUE(openSection("voice", "kiv.settings.voice"));
    auto* picker = item("kiv.settings.voice.piperVoice");
    ASSERT_TRUE(picker);
    EXPECT_EQ(offered("kiv.settings.voice.piperVoice"), (QStringList { "Vello", "Zader" }));
    EXPECT_EQ(picker->property("displayText").toString(), "Vello") << "the default voice of a fresh profile";
    EXPECT_TRUE(item("kiv.settings.voice.engine.kiv")->property("checked").toBool());
    for (const auto* name : { "useGlobal", "autoListen", "keepAudio" })
        EXPECT_FALSE(item(std::string("kiv.settings.voice.") + name)->property("checked").toBool()) << name;
    EXPECT_EQ(text("kiv.settings.voice.silenceText"), "1.0s");
    EXPECT_TRUE(window()->grabWindow().save("screenshots/settings-voice-piper.png"));

    click(item("kiv.settings.voice.useGlobal"));
    ASSERT_EQ(settings.boolForKey("ai.qavo.kiv.voice.useGlobal"), true);
    EXPECT_TRUE(notices.empty());
    picker->forceActiveFocus();
    QTest::keyClick(window(), Qt::Key_Down);
    EXPECT_EQ(settings.stringForKey("ai.qavo.kiv.voice.piperVoiceID"), "zader");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], (nlohmann::json { { "piperVoiceID", "zader" } }));
    // The tests' session has no sound server: the call answers the device's failure.
    EXPECT_EQ(forgeToolText(fetch(forgeToolRequest(app.brainHost().port(), "speak_text", { { "text", "The tide is turning." } }))),
        R"({"ok":false,"error":"the text was not heard: the sound device could not play it: no sound device: neither a microphone nor a )"
        R"(speaker was found; start a sound server (PulseAudio or PipeWire) or connect a device"})");
    EXPECT_TRUE(waitFor([&] { return logged("Piper synthesis failed for zader \u2014 falling back to system voice only"); }));
    app.voice().parts().speechOutput.stop();

    click(item("kiv.settings.voice.engine.system"));
    EXPECT_EQ(settings.stringForKey("ai.qavo.kiv.voice.engine"), "system");
    ASSERT_TRUE(waitFor([] { return item("kiv.settings.voice.systemVoice") && item("kiv.settings.voice.systemVoice")->isVisible(); }));
    EXPECT_EQ(item("kiv.settings.voice.systemVoice")->property("displayText").toString(), "Default (en-US)");
    fetch(forgeToolRequest(app.brainHost().port(), "speak_text", { { "text", "Lights on the harbour wall." } }));
    EXPECT_TRUE(logged("TTS speak \u2014 engine: system"));
    app.voice().parts().speechOutput.stop();
    EXPECT_EQ(notices.size(), 1u) << "only a Piper pick is announced";

    // The cloud block shows the account's plan from the catalogue.
    s_servers->elevenLabs.reply("GET", "/v1/voices", { 200, {}, R"({"voices":[{"voice_id":"v1","name":"Nova","category":"premade"},{"voice_id":"v2","name":"atlas"}]})" });
    s_servers->elevenLabs.reply("GET", "/v1/user/subscription", { 200, {}, R"({"tier":"creator","character_count":12345,"character_limit":100000})" });
    storeKeys({ { "ANTHROPIC_API_KEY", "sk-ant-settings" }, { "ELEVENLABS_API_KEY", "xi-settings" } });
    click(item("kiv.settings.voice.engine.elevenlabs"));
    EXPECT_TRUE(item("kiv.settings.voice.privacyNotice")->isVisible());
    EXPECT_EQ(text("kiv.settings.voice.cloudStatus"), "Paste an ElevenLabs key in Models → Cloud API Keys to load voices.");
    click(item("kiv.settings.voice.reloadCloud"));
    ASSERT_TRUE(waitFor([] { return item("kiv.settings.voice.plan")->isVisible(); }));
    EXPECT_EQ(text("kiv.settings.voice.plan"), QString::fromUtf8("Tier: creator \u2014 12,345 / 100,000 chars used (87,655 left)"));
    EXPECT_EQ(offered("kiv.settings.voice.cloudVoice"), (QStringList { "Default (Rachel)", "atlas", QString::fromUtf8("Nova \u2014 premade") }));
    EXPECT_TRUE(window()->grabWindow().save("screenshots/settings-voice-cloud.png"));

    // A threshold stored past the slider's end shows as stored and stays.
    ASSERT_TRUE(settings.setDouble("ai.qavo.kiv.voice.silenceThreshold", 2.5));
    EXPECT_TRUE(waitFor([] { return text("kiv.settings.voice.silenceText") == "2.5s"; }));
    EXPECT_EQ(settings.doubleForKey("ai.qavo.kiv.voice.silenceThreshold"), 2.5);
    auto* slider = item("kiv.settings.voice.silence");
    slider->forceActiveFocus();
    QTest::keyClick(window(), Qt::Key_Left);
    EXPECT_EQ(settings.doubleForKey("ai.qavo.kiv.voice.silenceThreshold"), 1.9) << "moved, it stores a step of the slider";
    EXPECT_EQ(text("kiv.settings.voice.silenceText"), "1.9s");

    // An engine and a voice no list holds select nothing and stay as stored.
    ASSERT_TRUE(settings.setString("ai.qavo.kiv.voice.engine", "festival"));
    ASSERT_TRUE(settings.setString("ai.qavo.kiv.voice.piperVoiceID", "kolgar"));
    ASSERT_TRUE(waitFor([] { return item("kiv.settings.voice.piperBlock")->isVisible(); }));
    for (const auto* engine : { "kiv", "system", "elevenlabs" })
        EXPECT_FALSE(item(std::string("kiv.settings.voice.engine.") + engine)->property("checked").toBool()) << engine;
    EXPECT_EQ(item("kiv.settings.voice.piperVoice")->property("displayText").toString(), "");
    EXPECT_EQ(settings.stringForKey("ai.qavo.kiv.voice.engine"), "festival");
    EXPECT_EQ(settings.stringForKey("ai.qavo.kiv.voice.piperVoiceID"), "kolgar");

    closeSection("voice");
    for (const auto* key : { "ai.qavo.kiv.voice.useGlobal", "ai.qavo.kiv.voice.engine", "ai.qavo.kiv.voice.piperVoiceID",
             "ai.qavo.kiv.voice.silenceThreshold", "kiv.settings.section.voice", "kiv.settings.section.usage" })
        ASSERT_TRUE(settings.removeObject(key));
}

TEST_F(SettingsUsageVoiceTest, TheDNSTokenIsStoredTrimmedInTheKeychainAndCheckedWithTheProvider)
{
    auto& app = *program().app;
    auto& config = *app.core().shared->appConfig;
    ASSERT_TRUE(openSection("webHosting", "kiv.settings.webHosting", "cloudflare"));
    auto* field = item("kiv.settings.webHosting.token");
    auto* verify = item("kiv.settings.webHosting.verify");
    ASSERT_TRUE(field && verify);
    EXPECT_EQ(field->property("echoMode").toInt(), 2) << "masked";
    EXPECT_FALSE(verify->isEnabled());

    // Stored 0.4 s after the last keystroke, trimmed, and only then.
    typeInto(field, " cf-tok");
    program().clock.advance(300ms);
    typeInto(field, "en ");
    program().clock.advance(300ms);
    EXPECT_EQ(config.cloudflareDNSToken(), "") << "still typing";
    program().clock.advance(100ms);
    EXPECT_EQ(config.cloudflareDNSToken(), "cf-token");
    EXPECT_EQ(base::readFile(app.core().settings.filePath()).value_or("").find("cf-token"), std::string::npos);
    EXPECT_EQ(field->property("text").toString(), " cf-token ") << "the field keeps what was typed";
    click(item("kiv.settings.webHosting.reveal"));
    EXPECT_EQ(field->property("echoMode").toInt(), 0) << "revealed";
    click(item("kiv.settings.webHosting.reveal"));
    EXPECT_EQ(field->property("echoMode").toInt(), 2);

    struct Case {
        const char* answer;
        const char* status;
    };
    const std::vector<Case> cases {
        { R"({"success":true,"result":{"id":"abc123456789","status":"active"}})", "Token works \u00B7 token id abc12345\u2026" },
        { R"({"success":false,"errors":[{"code":1000,"message":"a"},{"code":1001,"message":"b"}]})", "a; b" },
        { R"([{"success":true}])", "Couldn't parse Cloudflare response." },
    };
    for (const auto& c : cases) {
        s_servers->cloudflare.reply("GET", "/client/v4/user/tokens/verify", { 200, { { "Content-Type", "application/json" } }, c.answer });
        click(verify);
        EXPECT_TRUE(waitFor([&] { return text("kiv.settings.webHosting.statusText") == QString::fromUtf8(c.status); }))
            << c.answer << " -> " << text("kiv.settings.webHosting.statusText").toStdString();
    }
    ASSERT_EQ(s_servers->cloudflare.requests().size(), 3u);
    EXPECT_EQ(s_servers->cloudflare.requests().back().header("Authorization"), "Bearer cf-token");
    EXPECT_TRUE(window()->grabWindow().save("screenshots/settings-web-hosting.png"));

    // A check that outlives an edit of its token leaves the field idle.
    auto held = std::make_shared<kiv::test::ChunkGate>();
    s_servers->cloudflare.reply("GET", "/client/v4/user/tokens/verify",
        { 200, { { "Content-Type", "application/json" } }, {},
            { { .bytes = R"({"success":true,"result":{"id":"abc123456789","status":"active"}})", .gate = held } } });
    click(verify);
    ASSERT_TRUE(waitFor([] { return text("kiv.settings.webHosting.statusText") == QString::fromUtf8("Checking token\u2026"); }));
    ASSERT_TRUE(waitFor([] { return s_servers->cloudflare.requests().size() == 4; }));
    typeInto(field, "2");
    EXPECT_FALSE(item("kiv.settings.webHosting.status")->isVisible());
    auto* hosting = qobject_cast<settings::WebHostingSectionModel*>(item("kiv.settings.webHosting")->property("hosting").value<QObject*>());
    ASSERT_TRUE(hosting);
    QStringList states;
    auto recording = QObject::connect(hosting, &settings::WebHostingSectionModel::stateChanged, [&] { states << hosting->state(); });
    held->open();
    program().clock.advance(400ms);
    EXPECT_EQ(config.cloudflareDNSToken(), "cf-token 2");
    // The checks run one after another: the next one's answer comes after the dropped one.
    s_servers->cloudflare.reply("GET", "/client/v4/user/tokens/verify", { 200, {}, R"({"success":false,"errors":[{"message":"later"}]})" });
    click(verify);
    EXPECT_TRUE(waitFor([] { return text("kiv.settings.webHosting.statusText") == "later"; }));
    EXPECT_EQ(states, (QStringList { "checking", "bad" })) << "the answer to the edited token was dropped";
    QObject::disconnect(recording);

    field->forceActiveFocus();
    QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window(), Qt::Key_Backspace);
    typeInto(field, "   ");
    EXPECT_FALSE(verify->isEnabled()) << "a field of blanks";
    program().clock.advance(400ms);
    EXPECT_EQ(config.cloudflareDNSToken(), "") << "a cleared field clears the token";
    typeInto(field, "last");
    closeSection("webHosting");
    EXPECT_EQ(config.cloudflareDNSToken(), "last") << "closing the section at once keeps the last edit";
    ASSERT_TRUE(config.setCloudflareDNSToken(""));
    ASSERT_TRUE(app.core().settings.removeObject("kiv.settings.section.webHosting"));
}

TEST_F(SettingsUsageVoiceTest, ThePrimarysTokenIsCopiedForAMinuteAndAFollowerStoresWhatItWasGiven)
{
    auto& app = *program().app;
    auto& config = *app.core().shared->appConfig;
    ASSERT_TRUE(config.setIsPrimaryNode(true));
    ASSERT_TRUE(openSection("desktopSync", "kiv.settings.desktopSync", "desktop sync"));
    auto* token = item("kiv.settings.desktopSync.serverToken");
    auto* copy = item("kiv.settings.desktopSync.copy");
    ASSERT_TRUE(token && copy);
    EXPECT_EQ(token->property("text").toString(), "(no token set)") << "until the role is switched";
    EXPECT_FALSE(copy->isEnabled());

    auto* role = item("kiv.settings.desktopSync.primary");
    click(role);
    EXPECT_FALSE(config.isPrimaryNode());
    click(role);
    ASSERT_TRUE(config.isPrimaryNode());
    const auto serverToken = QString::fromStdString(config.serverToken());
    ASSERT_EQ(serverToken.size(), 64);
    EXPECT_EQ(token->property("text").toString(), QString(serverToken.size(), QChar(0x2022))) << "masked";
    click(item("kiv.settings.desktopSync.reveal"));
    EXPECT_EQ(token->property("text").toString(), serverToken);
    click(item("kiv.settings.desktopSync.reveal"));

    // Copied, the checkmark shows 1.5 s after the first copy; the clipboard
    // gives the token up after a minute.
    auto* clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(copy->isEnabled());
    click(copy);
    EXPECT_EQ(clipboard->text(), serverToken);
    auto* sync = qobject_cast<QObject*>(item("kiv.settings.desktopSync")->property("sync").value<QObject*>());
    ASSERT_TRUE(sync);
    EXPECT_TRUE(sync->property("copied").toBool());
    program().clock.advance(1000ms);
    click(copy);
    program().clock.advance(500ms);
    EXPECT_FALSE(sync->property("copied").toBool()) << "1.5 s after the first copy";
    program().clock.advance(58s);
    EXPECT_EQ(clipboard->text(), serverToken);
    program().clock.advance(2s);
    EXPECT_TRUE(clipboard->text().isEmpty());
    EXPECT_TRUE(window()->grabWindow().save("screenshots/settings-desktop-sync-primary.png"));

    // A follower stores the primary's token and address trimmed.
    click(role);
    ASSERT_FALSE(config.isPrimaryNode());
    auto* syncNow = item("kiv.settings.desktopSync.syncNow");
    ASSERT_TRUE(waitFor([&] { return syncNow->isVisible(); }));
    EXPECT_FALSE(syncNow->isEnabled()) << "no token yet";
    typeInto(item("kiv.settings.desktopSync.syncToken"), " shared-token ");
    EXPECT_EQ(config.desktopSyncToken(), "shared-token");
    EXPECT_EQ(base::readFile(app.core().settings.filePath()).value_or("").find("shared-token"), std::string::npos);
    typeInto(item("kiv.settings.desktopSync.address"), "http://10.0.0.5:1984 ");
    EXPECT_EQ(config.primaryNodeAddress(), "http://10.0.0.5:1984");
    ASSERT_TRUE(syncNow->isEnabled());
    click(syncNow);
    EXPECT_TRUE(waitFor([&] { return syncNow->isEnabled(); }));
    EXPECT_EQ(text("kiv.settings.desktopSync.status"), "Never synced");
    EXPECT_TRUE(window()->grabWindow().save("screenshots/settings-desktop-sync-follower.png"));
    closeSection("desktopSync");
    ASSERT_TRUE(app.core().settings.removeObject("kiv.settings.section.desktopSync"));
}

} // namespace
} // namespace kiv::desktop::test
