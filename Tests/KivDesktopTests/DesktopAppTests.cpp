// The desktop's composition root as the program builds it, on temporary
// folders and a free port: one main window over the brain and its gateway,
// the app-control tools in the brain's tool host, the companion flag, the
// start-up that runs once, the trace and the quit order.

#include "DesktopTestSupport.h"

#include "KivAppControl/KivControllableApp.h"
#include "KivBase/Files.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/BrainConfig.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivDesktop/Shell/DesktopShellModel.h"
#include "RunningDesktop.h"
#include "KivDesktop/Voice/VoiceTools.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivTheme/Theme.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivVoiceQt/AvatarAudioBridge.h"
#include "KivBase/KIVLog.h"
#include "KivConfig/KeychainManager.h"
#include "KivKeychain/Keychain.h"
#include "KivVoice/ElevenLabsVoicesService.h"
#include "KivVoice/PiperTTSEngine.h"
#include "KivVoice/TTSManager.h"
#include "../KivVoiceTests/FakeAudioBackend.h"

#include <QQmlContext>
#include <QQuickWindow>

#include "KivBrain/Assembly/MeshAssembly.h"
#include "KivMesh/Runtime/MeshRuntime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include "KivBase/NlohmannJson.h"

#include <csignal>
#include <filesystem>
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kiv::desktop::test {
namespace {

constexpr std::string_view kGatewayToken = "desktop-test-token";

// The later services as stand-ins that write down what reached them, and
// check at each quit step that the steps before it have run.
struct QuitJournal {
    std::vector<std::string> steps;
    KivDesktopApp* app { nullptr };

    void note(std::string step)
    {
        if (app) {
            step += app->hosts().parts().brainStatus.isPolling() ? " (polling)" : "";
            step += app->brainHost().brain() ? " (brain)" : "";
        }
        steps.push_back(std::move(step));
    }
};

struct JournalEmbedding : EmbeddingServer {
    QuitJournal& journal;
    explicit JournalEmbedding(QuitJournal& j) : journal(j) { }
    void shutdown() override { journal.note("embedding server"); }
};
struct JournalLogCapture : LogCapture {
    QuitJournal& journal;
    int starts { 0 };
    explicit JournalLogCapture(QuitJournal& j) : journal(j) { }
    void start() override { ++starts; }
    void stop() override { journal.note("log capture"); }
};
struct JournalAutonomy : AutonomyHost {
    QuitJournal& journal;
    explicit JournalAutonomy(QuitJournal& j) : journal(j) { }
    void shutdown() override { journal.note("autonomy"); }
};
struct JournalSwitcher : AppSwitcher {
    QuitJournal& journal;
    explicit JournalSwitcher(QuitJournal& j) : journal(j) { }
    void uninstall() override { journal.note("switcher"); }
};

// The app-control tools read this app on the main thread.
class ThreadRecordingApp : public appcontrol::KivControllableApp {
public:
    std::string appId() const override { return "kiv.test.recorder"; }
    std::string displayName() const override { return "Recorder"; }
    appcontrol::KivAppSchema schema() const override { return {}; }
    Expected<appcontrol::KivAppState> getState() override
    {
        readOn = std::this_thread::get_id();
        return appcontrol::KivAppState {};
    }
    Expected<appcontrol::KivAppState> applyPatch(const appcontrol::KivAppState&) override { return appcontrol::KivAppState {}; }
    Expected<appcontrol::KivAppState> invoke(const std::string&, const appcontrol::KivAppState&) override { return appcontrol::KivAppState {}; }

    std::thread::id readOn;
};

// One desktop program in this process: its home with data, settings and
// state folders, the gateway on a free port, and a local model server that
// answers only what the test scripts (before the brain starts, which asks it
// at once).
class Desktop {
public:
    explicit Desktop(const nlohmann::json& storedSettings = nlohmann::json::object(), const std::function<void(kiv::test::TestHttpServer&)>& script = {},
        const std::function<void(DesktopOptions&)>& adjust = {})
        : token("KIV_GATEWAY_TOKEN", std::string(kGatewayToken))
    {
        application();
        if (script)
            script(ollama);
        defaults::UserDefaults settings(home.path() + "/config/ai.qavo.Kiv.json");
        for (const auto& [key, value] : storedSettings.items())
            (void)settings.setObject(key, value);
        auto options = desktopOptions({ .root = home.path(), .modelServer = ollama.baseUrl(), .ownHome = false });
        options.traceFile = home.path() + "/state/ai.qavo.Kiv/logs/kiv-debug.log";
        options.services = { &embedding, &logCapture, &autonomy, &switcher, nullptr };
        if (adjust)
            adjust(options);
        app = std::make_unique<KivDesktopApp>(std::move(options));
        journal.app = app.get();
        app->launch();
    }

    bool waitForBrain()
    {
        return waitFor([this] { return app->brainHost().isRunning() || app->brainHost().startupError(); });
    }

    std::string url(std::string_view path) const { return localURL(app->brainHost().port(), path); }

    std::vector<QQuickWindow*> mainWindows() const
    {
        std::vector<QQuickWindow*> windows;
        for (auto* window : QGuiApplication::topLevelWindows())
            if (window->objectName() == "kiv.main" && window->isVisible())
                windows.push_back(qobject_cast<QQuickWindow*>(window));
        return windows;
    }

    kiv::test::TempDir home;
    kiv::test::ScopedEnv token;
    kiv::test::TestHttpServer ollama;
    QuitJournal journal;
    JournalEmbedding embedding { journal };
    JournalLogCapture logCapture { journal };
    JournalAutonomy autonomy { journal };
    JournalSwitcher switcher { journal };
    std::unique_ptr<KivDesktopApp> app;
};

http::HttpRequest withToken(http::HttpRequest request)
{
    request.headers.add("Authorization", "Bearer " + std::string(kGatewayToken));
    return request;
}

class DesktopAppTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_voiceService = std::make_unique<kiv::test::TestHttpServer>(kiv::test::Transport::tls);
        s_desktop = std::make_unique<Desktop>(nlohmann::json { { "kiv.wt.routeToCC", true }, { "kiv.mesh.runtimeEnabled", true },
                                                  { std::string(voice::ElevenLabsVoicesService::apiHostSetting), s_voiceService->baseUrl() } },
            nullptr, [](DesktopOptions& options) { options.voiceCatalogueCAFile = s_voiceService->caFile(); });
    }
    static void TearDownTestSuite()
    {
        s_desktop.reset();
        s_voiceService.reset();
    }
    static Desktop& desktop() { return *s_desktop; }

    // The cloud voice service the desktop's settings name.
    static inline std::unique_ptr<kiv::test::TestHttpServer> s_voiceService;
    static inline std::unique_ptr<Desktop> s_desktop;
};

TEST_F(DesktopAppTest, OneBlackWindowOpensAndTheGatewayAnswersOnItsPort)
{
    ASSERT_TRUE(desktop().waitForBrain());
    ASSERT_FALSE(desktop().app->brainHost().startupError()) << *desktop().app->brainHost().startupError();
    auto windows = desktop().mainWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(windows[0]->flags() & Qt::FramelessWindowHint);
    EXPECT_EQ(windows[0]->title(), "Kiv");

    auto health = fetch({ .url = desktop().url("/v1/health") });
    ASSERT_TRUE(health) << health.error().message;
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(nlohmann::json::parse(health->body).value("status", ""), "online") << health->body;

    // No stored theme reads "black": the desktop's canvas zone, which fills
    // the window beside the dock, is the grey of white level 0.16.
    EXPECT_EQ(desktop().app->shell().parts().theme.modeName(), "black");
    ASSERT_TRUE(waitFor([&] { return windows[0]->isExposed(); }));
    // After the launch splash.
    ASSERT_TRUE(waitFor([&] { return !desktop().app->windows().shellModel()->showHeroSplash(); }));
    auto picture = windows[0]->grabWindow();
    picture.save(QString::fromStdString(desktop().home.path() + "/window.png"));
    EXPECT_EQ(picture.pixelColor(picture.width() - 10, picture.height() / 2).name(), "#292929");
}

TEST_F(DesktopAppTest, TheBrainServesTheDesktopsCanvasWithItsHooksInstalledOnTheMainThread)
{
    ASSERT_TRUE(desktop().waitForBrain());
    auto& store = *desktop().app->core().canvasStore;
    EXPECT_TRUE(store.hasPersistence());
    EXPECT_TRUE(std::filesystem::exists(desktop().home.path() + "/data/canvas/schema.json"));
    ASSERT_TRUE(desktop().app->brainHost().brain());
    EXPECT_EQ(desktop().app->brainHost().brain()->context().canvas->store.get(), &store);
    EXPECT_TRUE(waitFor([&] { return store.artifactIndexer && store.creationsHook; }));
}

TEST_F(DesktopAppTest, AWriteRequestPostedAnywhereIsShownByTheDesktopsCanvasOnTheMainThread)
{
    auto& store = *desktop().app->core().canvasStore;
    auto& center = notify::NotificationCenter::defaultCenter();
    int didWrite = 0;
    auto watching = center.addObserver(std::string(canvas::CanvasStore::didWriteContentNotification), [&](const notify::Notification&) { ++didWrite; });
    std::thread poster([&center] {
        center.post(notify::Notification { std::string(canvas::CanvasStore::writeContentNotification),
            { { "title", "From the gallery" }, { "content", "<p>gallery</p>" } } });
    });
    poster.join();
    ASSERT_TRUE(waitFor([&] { return didWrite == 1; }));
    EXPECT_EQ(store.title.get(), "From the gallery");
    EXPECT_EQ(store.historyEntries->front().content, "<p>gallery</p>");
    EXPECT_TRUE(store.isPresented.get());
}

TEST_F(DesktopAppTest, TheToolHostListsTheAppControlToolsAndACallReadsTheAppOnTheMainThread)
{
    ASSERT_TRUE(desktop().waitForBrain());
    auto tools = fetch({ .url = desktop().url("/v1/tools") });
    ASSERT_TRUE(tools) << tools.error().message;
    std::vector<std::string> names;
    for (const auto& tool : nlohmann::json::parse(tools->body))
        names.push_back(tool.value("id", ""));
    for (const auto* name : { "app_list", "app_get", "app_set", "app_invoke", "app_open" })
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " missing from " << tools->body;

    auto recorder = std::make_shared<ThreadRecordingApp>();
    desktop().app->core().controls.registerApp(recorder);
    nlohmann::json call = { { "jsonrpc", "2.0" }, { "id", 1 }, { "method", "tools/call" },
        { "params", { { "name", "app_get" }, { "arguments", { { "app_id", "kiv.test.recorder" } } } } } };
    http::HttpRequest request { .method = "POST", .url = desktop().url("/v1/mcp/kiv-forge"), .body = call.dump() };
    request.headers.add("Authorization", "Bearer " + brain::BrainConfig::runtimeMCPToken());
    request.headers.add("Content-Type", "application/json");
    auto answer = fetch(request);
    desktop().app->core().controls.unregister("kiv.test.recorder");
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(recorder->readOn, std::this_thread::get_id()) << answer->body;
}

TEST_F(DesktopAppTest, TheStoredRouteToCodingAgentShowsInCompanionModesAndAnUpdateWritesIt)
{
    ASSERT_TRUE(desktop().waitForBrain());
    auto& settings = desktop().app->core().settings;
    auto modes = fetch(withToken({ .url = desktop().url("/v1/companion/modes") }));
    ASSERT_TRUE(modes) << modes.error().message;
    auto before = nlohmann::json::parse(modes->body);
    EXPECT_EQ(before.value("zuraziru", false), true) << modes->body;

    auto update = fetch(withToken({ .method = "PUT", .url = desktop().url("/v1/companion/modes"), .body = R"({"zuraziru":false})" }));
    ASSERT_TRUE(update) << update.error().message;
    auto after = nlohmann::json::parse(update->body);
    EXPECT_EQ(after.value("zuraziru", true), false) << update->body;
    EXPECT_EQ(after.value("version", 0), before.value("version", 0) + 1) << update->body;
    EXPECT_EQ(settings.objectForKey("kiv.wt.routeToCC"), nlohmann::json(false));
}

TEST_F(DesktopAppTest, SpeechAndTheVoiceCatalogueUseTheDesktopsOwnVoiceServices)
{
    ASSERT_TRUE(desktop().waitForBrain());
    std::mutex mutex;
    std::vector<std::string> lines;
    base::KIVLog::SinkScope capture([&](base::LogLevel, std::string_view subsystem, std::string_view message) {
        std::lock_guard lock(mutex);
        lines.push_back(std::string(subsystem) + " " + std::string(message));
    });
    auto spoken = fetch(withToken({ .method = "POST", .url = desktop().url("/v1/tts"), .body = R"({"text":"Hello"})" }));
    ASSERT_TRUE(spoken) << spoken.error().message;
    // No Piper voice here: the system voice answers.
    EXPECT_EQ(spoken->status, 200) << spoken->body;
    EXPECT_EQ(spoken->body.substr(0, 4), "RIFF");
    // The route loaded the desktop's engine: loading it again does nothing.
    auto& engine = desktop().app->voice().piperEngine();
    engine.loadModels();
    EXPECT_EQ(engine.synthesize("Hello", "vello", 1.0f), std::nullopt);
    {
        std::lock_guard lock(mutex);
        auto missing = "PiperTTS espeak-ng-data not found at " + desktop().home.path() + "/data/voices/espeak-ng-data — Piper TTS unavailable";
        EXPECT_EQ(std::count(lines.begin(), lines.end(), missing), 1) << ::testing::PrintToString(lines);
    }

    s_voiceService->reply("GET", "/v1/voices", { 200, {}, R"({"voices":[{"voice_id":"v1","name":"Nova"}]})" });
    auto keychain = keychain::Keychain::forDataDirectory(desktop().home.path() + "/data");
    ASSERT_TRUE(config::KeychainManager(*keychain).setAllAPIKeys({ { "ELEVENLABS_API_KEY", "xi-desktop" } }));
    auto& catalogue = desktop().app->voice().catalogue();
    catalogue.refresh(voice::RefreshMode::force);
    auto state = catalogue.state();
    ASSERT_EQ(state.voices.size(), 1u) << state.lastError.value_or("");
    EXPECT_EQ(state.voices[0].name, "Nova");
    ASSERT_FALSE(s_voiceService->requests().empty());
    EXPECT_EQ(s_voiceService->requests().front().header("xi-api-key"), "xi-desktop");
}

// Calls one tool of the program's tool host the way a coding agent does,
// through the forge's MCP route; the tool's result text.
std::string callToolOverHttp(Desktop& desktop, const std::string& name, const nlohmann::json& arguments)
{
    return forgeToolText(fetch(forgeToolRequest(desktop.app->brainHost().port(), name, arguments)));
}

TEST(DesktopSpeechTest, SpeakTextSpeaksThroughTheAudioEngineAndReportsWhatItSaid)
{
    voice::testing::FakeAudioBackend backend;
    Desktop desktop({}, nullptr, [&backend](DesktopOptions& options) { options.audioBackend = &backend; });
    ASSERT_TRUE(desktop.waitForBrain());
    auto tools = fetch({ .url = desktop.url("/v1/tools") });
    ASSERT_TRUE(tools) << tools.error().message;
    EXPECT_NE(tools->body.find("\"speak_text\""), std::string::npos) << tools->body;

    // Piper has no voice here, so the system voice speaks the first 8000 characters.
    std::string longText(9000, 'a');
    for (std::size_t at = 5; at < longText.size(); at += 6)
        longText[at] = ' ';
    // The call answers once the sound has played, not when it starts: it
    // is sent from a thread of its own while the test plays the device.
    auto callLater = [&](const nlohmann::json& arguments) {
        return std::async(std::launch::async, [request = forgeToolRequest(desktop.app->brainHost().port(), "speak_text", arguments)] {
            http::RequestOptions options;
            options.absoluteTimeout = kWaitLimit;
            return forgeToolText(http::HttpClient().sendReadingRefusals(request, options));
        });
    };
    auto said = callLater({ { "text", std::string("\n").append(longText).append("\n") } });
    auto& speech = desktop.app->voice().parts().speechOutput;
    ASSERT_TRUE(waitFor([&] { return backend.scheduledCount() > 0; }));
    EXPECT_TRUE(speech.isSpeaking());
    auto* model = desktop.app->core().engine.rootContext()->contextProperty("speechOutput").value<QObject*>();
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->property("isSpeaking").toBool());
    EXPECT_EQ(said.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "answered while the sound still plays";
    backend.finishNext();
    EXPECT_GT(backend.played.front().frameLength(), 22050u);
    ASSERT_TRUE(waitFor([&] { return said.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(said.get(), R"({"ok":true,"chars":8000})");
    EXPECT_FALSE(speech.isSpeaking());
    EXPECT_FALSE(model->property("isSpeaking").toBool());

    // A sound device that will not start is the call's answer.
    desktop.app->voice().parts().audio.stopEngine();
    backend.startFailure = "no sound device: neither a microphone nor a speaker was found";
    auto refused = callLater({ { "text", "Is anyone there?" } });
    ASSERT_TRUE(waitFor([&] { return refused.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(refused.get(),
        R"({"ok":false,"error":"the text was not heard: the sound device could not play it: no sound device: neither a microphone nor a speaker was found"})");
    backend.startFailure.clear();

    const auto missing = callToolOverHttp(desktop, "speak_text", nlohmann::json::object());
    EXPECT_THAT(missing, testing::HasSubstr(R"("code":-32602)"));
    EXPECT_THAT(missing, testing::HasSubstr("`text` is required: a string"));
    // A truth value is no text, and is refused before anything speaks (a number would be taken as its digits).
    EXPECT_THAT(callToolOverHttp(desktop, "speak_text", { { "text", true } }), testing::HasSubstr(R"("code":-32602)"));
    EXPECT_EQ(callToolOverHttp(desktop, "speak_text", { { "text", " \n\t " } }), R"({"ok":false,"error":"text is empty after trimming"})");
    EXPECT_FALSE(speech.isSpeaking());

    // Another name is answered as valid JSON, the name escaped.
    EXPECT_EQ(VoiceTools::execute("say\"it", {}, {}), R"({"ok":false,"error":"unknown voice tool: say\"it"})");
    EXPECT_EQ(VoiceTools::definition("speak_text")->at("parameters").at("required"), nlohmann::json::array({ "text" }));
    EXPECT_FALSE(VoiceTools::definition("Speak_Text"));
}

TEST_F(DesktopAppTest, ASecondWindowGetsItsOwnSessionButDoesNotBootAgain)
{
    ASSERT_TRUE(desktop().waitForBrain());
    auto& registry = desktop().app->shell().parts().windows;
    auto* second = desktop().app->openMainWindow();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(desktop().mainWindows().size(), 2u);
    EXPECT_EQ(desktop().logCapture.starts, 1);
    ASSERT_EQ(registry.entries().size(), 2u);
    EXPECT_NE(registry.entries()[0].chatVM, registry.entries()[1].chatVM);
    EXPECT_TRUE(desktop().app->brainHost().isRunning());

    // Closing it drops its entry; the application keeps running.
    second->close();
    ASSERT_TRUE(waitFor([&] { return registry.entries().size() == 1u; }));
    EXPECT_EQ(desktop().mainWindows().size(), 1u);
}

// The handles this process holds open on `path`.
int openHandlesOn(const std::string& path)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target == std::filesystem::path(path))
            ++count;
    }
    return count;
}

// The desktop and every brain it runs share one usage ledger (one handle on
// usage.db, across a restart of the brain) and one keychain.
TEST(DesktopSharedCoreTest, TheDesktopAndItsBrainsHoldOneUsageStoreAndOneKeychain)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.waitForBrain());
    ASSERT_TRUE(desktop.app->brainHost().brain());
    auto& core = desktop.app->core();
    auto usageDatabase = core.layout.usageDatabase();
    EXPECT_EQ(openHandlesOn(usageDatabase), 1);
    const auto& brainShared = desktop.app->brainHost().brain()->context().shared;
    EXPECT_EQ(brainShared.get(), core.shared.get());
    EXPECT_EQ(brainShared->keychain.get(), core.shared->keychain.get());

    desktop.app->brainHost().shutdown();
    ASSERT_TRUE(desktop.app->brainHost().waitUntilIdle(kWaitLimit));
    desktop.app->brainHost().launch();
    ASSERT_TRUE(desktop.waitForBrain());
    ASSERT_TRUE(desktop.app->brainHost().brain());
    EXPECT_EQ(openHandlesOn(usageDatabase), 1);
    EXPECT_EQ(desktop.app->brainHost().brain()->context().shared->usage.get(), core.shared->usage.get());
}

TEST_F(DesktopAppTest, TheTraceHoldsTheLaunchLineAndTheModuleReloadLinePrivately)
{
    ASSERT_TRUE(desktop().waitForBrain());
    auto path = desktop().app->core().trace.path();
    ASSERT_TRUE(waitFor([&] { return base::readFile(path).value_or("").find("ReloadAllTrigger") != std::string::npos; }));
    auto text = *base::readFile(path);
    EXPECT_NE(text.find("] [Delegate] launch finished: KivAppDelegate is the program's delegate\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] [ReloadAllTrigger] reloadAll returned with 0 problems: \n"), std::string::npos) << text;
    EXPECT_EQ(text.front(), '[');
    EXPECT_EQ(text.substr(20, 3), "Z] ") << text;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A stored older theme name, and SIGTERM while a reply streams: the
// handlers run in order (embedding server, log capture, status poll, brain,
// autonomy, switcher) and the brain has stopped when the quit returns.
TEST(DesktopQuitTest, JetStartsBlackAndSigtermMidStreamStopsTheServicesInOrder)
{
    constexpr std::string_view model = "llama3.2:3b";
    Desktop desktop(nlohmann::json { { "kiv.theme.mode", "jet" } }, [model](kiv::test::TestHttpServer& ollama) {
        ollama.reply("GET", "/api/tags", { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", model } } } } }.dump() });
        // The model's warm-up is answered at once; the answer to a chat turn
        // (system prompt first) sends half its body and the rest two seconds
        // later: the brain cannot cut a model call short, so its stop waits
        // for the answer, well within the quit's limit.
        ollama.handle("POST", "/api/chat", [model](const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
            auto body = nlohmann::json::parse(request.body, nullptr, false);
            auto done = nlohmann::json { { "model", model }, { "message", { { "role", "assistant" }, { "content", "Once upon a time" } } }, { "done", true } }.dump();
            if (!body.is_object() || body.value("messages", nlohmann::json::array()).size() < 2)
                return { 200, { { "Content-Type", "application/json" } }, done };
            auto half = done.size() / 2;
            return { 200, { { "Content-Type", "application/json" } }, {},
                { { std::chrono::milliseconds(0), done.substr(0, half) }, { std::chrono::seconds(2), done.substr(half) } } };
        });
    });
    ASSERT_TRUE(desktop.waitForBrain());
    ASSERT_TRUE(desktop.app->brainHost().isRunning());
    EXPECT_EQ(desktop.app->shell().parts().theme.themeMode(), theme::ThemeMode::jetBlack);
    auto windows = desktop.mainWindows();
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_TRUE(waitFor([&] { return windows[0]->isExposed(); }));
    // After the launch splash.
    ASSERT_TRUE(waitFor([&] { return !desktop.app->windows().shellModel()->showHeroSplash(); }));
    auto picture = windows[0]->grabWindow();
    EXPECT_EQ(picture.pixelColor(picture.width() - 10, picture.height() / 2).name(), "#000000");
    // The stored name stays as the user wrote it.
    EXPECT_EQ(desktop.app->core().settings.stringForKey("kiv.theme.mode"), "jet");

    desktop.app->brainHost().brain()->setActiveLocalModel(model);
    auto& session = *desktop.app->shell().parts().windows.entries().front().chatVM;
    session.send(QStringLiteral("Tell me a long story about a lighthouse keeper and the sea, please."));
    auto turnReachedTheModel = [&] {
        int chats = 0;
        for (const auto& request : desktop.ollama.requests())
            chats += request.target == "/api/chat" ? 1 : 0;
        return chats >= 2;
    };
    ASSERT_TRUE(waitFor(turnReachedTheModel)) << session.errorMessage().value_or("");
    ASSERT_TRUE(session.isStreaming());

    std::raise(SIGTERM);
    ASSERT_TRUE(waitFor([&] { return desktop.journal.steps.size() == 4u; }));
    EXPECT_EQ(desktop.journal.steps,
        (std::vector<std::string> { "embedding server (polling) (brain)", "log capture (polling) (brain)", "autonomy", "switcher" }));
    EXPECT_TRUE(desktop.app->brainHost().waitUntilIdle(std::chrono::milliseconds(0))) << "the quit returned before the brain stopped";
    auto health = fetch({ .url = desktop.url("/v1/health") });
    EXPECT_FALSE(health) << "the gateway still answers";
}

TEST_F(DesktopAppTest, ThePhonesWalkieTalkieLevelReachesTheAudioEngineAndTheAvatar)
{
    ASSERT_TRUE(desktop().waitForBrain());
    auto& engine = desktop().app->voice().parts().audio;
    auto& avatar = desktop().app->voice().avatarAudio();
    EXPECT_EQ(desktop().app->core().engine.rootContext()->contextProperty("avatarAudio").value<QObject*>(), &avatar);
    auto posted = fetch(withToken({ .method = "POST", .url = desktop().url("/v1/walkie-talkie/level"), .body = R"({"level":1})" }));
    ASSERT_TRUE(posted) << posted.error().message;
    EXPECT_EQ(posted->status, 200) << posted->body;
    ASSERT_TRUE(waitFor([&] { return engine.isRemoteSpeaking(); }));
    EXPECT_FLOAT_EQ(engine.remoteInputLevel(), 0.5f);
    EXPECT_FLOAT_EQ(avatar.level(), 0.5f);
    EXPECT_FLOAT_EQ(avatar.mid(), 0.425f);
    // With no further reading the talker counts as silent again.
    EXPECT_TRUE(waitFor([&] { return !engine.isRemoteSpeaking(); }));
}

TEST_F(DesktopAppTest, WithoutASoundServerNothingWaitsOnTheAudioEngine)
{
    auto& engine = desktop().app->voice().parts().audio;
    EXPECT_FALSE(engine.micPermissionGranted());
    EXPECT_EQ(engine.inputSubscriberCount(), 0u) << "nothing listens until a subscriber registers";

    // A level view still samples, though the microphone cannot start.
    auto& monitor = desktop().app->voice().levelMonitor();
    monitor.addVisibleView();
    EXPECT_TRUE(monitor.isMonitoring());
    EXPECT_EQ(engine.inputSubscriberCount(), 0u);
    EXPECT_FALSE(engine.isRunning());
    monitor.removeVisibleView();

    // Speech that cannot play completes at once, so a sentence queue moves on.
    bool completed = false;
    auto buffer = voice::PCMBuffer::silence({ 22050, 1 }, 2205);
    engine.playBuffer(std::move(buffer), [&] { completed = true; });
    EXPECT_TRUE(waitFor([&] { return completed; }));
}

TEST_F(DesktopAppTest, TheServiceHostsFollowTheBrainItsAgentsAndAnswerTheMesh)
{
    ASSERT_TRUE(desktop().waitForBrain());
    auto& hosts = desktop().app->hosts().parts().services;

    // A first start's stored choice, the default agent, is selected (over
    // the agents listed before it) and is the active agent.
    ASSERT_TRUE(waitFor([&] { return hosts.agentRegistry().selected().has_value(); }));
    auto listed = fetch(withToken({ .url = desktop().url("/v1/agents") }));
    ASSERT_TRUE(listed && listed->status == 200);
    const std::string defaultID(agents::ActiveAgentState::defaultAgentID);
    EXPECT_EQ(hosts.agentRegistry().selected()->id, defaultID);
    EXPECT_EQ(hosts.agentRegistry().agents().size(), nlohmann::json::parse(listed->body).size());
    defaults::UserDefaults stored(desktop().home.path() + "/config/ai.qavo.Kiv.json");
    EXPECT_EQ(stored.stringForKey("kiv.activeAgent.selectedID"), defaultID);

    // The subscriptions were bound during the set-up, before the brain ran,
    // and the brain's arrival was handled.
    auto traced = [&](std::string_view line) {
        return base::readFile(desktop().app->core().trace.path()).value_or("").find(line) != std::string::npos;
    };
    EXPECT_TRUE(traced("[BrainHolder] bind called; bound already? false; brain running? false"));
    EXPECT_TRUE(traced("[BrainHolder] subscribing to BrainHost's brain changes"));
    EXPECT_TRUE(waitFor([&] { return traced("[BrainHolder] sink fired — memory store missing? no"); }));

    // A trusted peer's request over the mesh reaches the running brain's
    // gateway, on the routes the mesh offers.
    auto mesh = hosts.mesh();
    ASSERT_TRUE(mesh && mesh->node());
    auto handler = mesh->node()->gatewayBridge().handler.get();
    ASSERT_TRUE(handler);
    std::vector<mesh::MeshGatewayResponseChunk> chunks;
    mesh::MeshGatewayRequest request;
    request.requestID = "r1";
    request.method = "GET";
    request.path = "/v1/creations/manifest";
    handler(request, std::string(32, 'c'), [&](const mesh::MeshGatewayResponseChunk& chunk) { chunks.push_back(chunk); });
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].requestID, "r1");
    EXPECT_TRUE(chunks[0].eof);
    EXPECT_EQ(chunks[0].statusCode, 200) << chunks[0].bodyChunk;

    // The mesh runtime is switched on: the creations sync runs (with no
    // same-owner peer yet, each sweep finds nobody to ask).
    EXPECT_TRUE(hosts.creationsSync().isRunning());
    EXPECT_FALSE(hosts.creationsSync().isSweeping());
}

} // namespace
} // namespace kiv::desktop::test
