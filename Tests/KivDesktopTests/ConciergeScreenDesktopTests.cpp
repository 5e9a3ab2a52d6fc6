// The setup concierge's screen in the running desktop: the pitch, "Set me
// up" driving the real concierge against a fake Ollama found on PATH, the
// setup model answering questions meanwhile, the download's failure pane,
// and every way out.

#include "BehindRefusingProxy.h"
#include "ShellProgram.h"
#include "XScreen.h"

#include "../KivOnboardingTests/FakeSetupRuntime.h"
#include "KivBase/Environment.h"
#include "KivBase/Files.h"
#include "KivBase/Hash.h"
#include "KivDesktop/Onboarding/OnboardingAssembly.h"
#include "KivDesktop/Onboarding/OnboardingCoordinator.h"
#include "KivDesktop/Onboarding/OnboardingStateModel.h"
#include "KivDesktop/Onboarding/SetupBrainDownloadModel.h"
#include "KivDesktop/Onboarding/SetupConciergeModel.h"
#include "KivDesktop/Onboarding/SetupConciergeScreenModel.h"
#include "KivOnboarding/SetupConcierge.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <thread>

#include <unistd.h>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;
using Step = OnboardingStateModel::Step;

constexpr std::string_view kToken = "concierge-screen-test-token";
constexpr std::string_view kModelPath = "/setup-brain/gemma-3n-E2B-it-Q4_K_M.gguf";
constexpr std::string_view kWelcome = "Hi, I'm Vee! Ask me anything while this installs.";
constexpr std::string_view kAnswer = "Ollama is the engine that runs your model here.";

// A machine of 16 GiB whose memory is read only once the test lets it: a
// held look at the machine keeps the run on its first step.
class SixteenGigabytes final : public onboarding::MachineInfo {
public:
    int ramGB() const override
    {
        std::unique_lock lock(m_mutex);
        m_released.wait(lock, [this] { return !m_held; });
        return 16;
    }
    int availableDiskGB() const override { return 500; }
    std::string architecture() const override { return "x86_64"; }

    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_released.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_released;
    bool m_held { false };
};

// Holds a streamed reply the way a slow server does: after what was sent,
// one byte a second (for up to half an hour) until the test lets the rest
// go. A reply held with nothing sent would meet the downloader's 30 s idle
// limit whenever the machine is slow to bring the test to the state it
// looks at.
class Trickle {
public:
    static constexpr std::size_t kHeldBytes = 1800;

    Trickle()
    {
        for (auto& gate : m_ticks)
            gate = std::make_shared<kiv::test::ChunkGate>();
        m_ticker = std::jthread([this](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any paced;
            std::unique_lock lock(mutex);
            for (auto& gate : m_ticks) {
                paced.wait_for(lock, stop, 1s, [] { return false; });
                if (stop.stop_requested())
                    return;
                gate->open();
            }
        });
    }
    ~Trickle() { release(); }

    // `sent`, then `held` a byte a second, then the rest of `held` at once.
    std::vector<kiv::test::HttpChunk> chunks(std::string sent, const std::string& held) const
    {
        std::vector<kiv::test::HttpChunk> chunks { { .bytes = std::move(sent) } };
        for (std::size_t i = 0; i < m_ticks.size(); ++i)
            chunks.push_back({ .bytes = held.substr(i, 1), .gate = m_ticks[i] });
        chunks.push_back({ .bytes = held.substr(m_ticks.size()), .gate = m_rest });
        return chunks;
    }
    void release()
    {
        m_ticker.request_stop();
        for (auto& gate : m_ticks)
            gate->open();
        m_rest->open();
    }

private:
    std::array<std::shared_ptr<kiv::test::ChunkGate>, kHeldBytes> m_ticks;
    std::shared_ptr<kiv::test::ChunkGate> m_rest { std::make_shared<kiv::test::ChunkGate>() };
    std::jthread m_ticker;
};

std::string completionSaying(std::string_view reply)
{
    return "<start_of_turn>user\nYou are Vee.<end_of_turn>\n<start_of_turn>model\n" + std::string(reply) + "<end_of_turn>\n";
}

// The desktop on its first launch with no Ollama running: an `ollama` on
// PATH that the fake server answers for once it serves, the setup model's
// runtime faked, its file served over https by a second server, and a
// machine of 16 GiB.
class ConciergeScreenDesktop : public testing::Test {
protected:
    ConciergeScreenDesktop()
    {
        std::filesystem::create_directories(bin.path());
        fakes.installCompletion(completionSaying(kWelcome));
        fakes.installServer();
        objectStore.handle("GET", std::string(kModelPath), [this](const kiv::test::ReceivedRequest&) {
            ++modelFetches;
            if (modelFetches == 1 && firstFetchFails)
                return kiv::test::ScriptedReply { .chunks = fetchRest.chunks(modelFile.substr(0, 1000), std::string(modelFile.size() - 1000, 'x')) };
            if (brokenFetches.load())
                return kiv::test::ScriptedReply { .chunks = { { .bytes = std::string(1000, 'x') },
                                                      { .bytes = std::string(modelFile.size() - 1000, 'x'), .gate = brokenRest } } };
            return kiv::test::ScriptedReply { .body = modelFile };
        });
    }
    ~ConciergeScreenDesktop() override
    {
        fetchRest.release();
        brokenRest->open();
        pullRest->open();
        machine->release();
        // The program goes first, then the handlers, which use the members
        // declared after the object store.
        program.reset();
        objectStore.stop();
    }

    void launch()
    {
        program = std::make_unique<ShellProgram>(ShellProgram::Onboarding::pending, [this](DesktopOptions& options) {
            options.setupBrainBinDirectory = fakes.bin;
            options.setupEmbeddingPort = freePort();
            options.setupModelManifest = manifest.value_or(onboarding::SetupModelManifest { .url = objectStore.url(kModelPath),
                .size = static_cast<std::int64_t>(modelFile.size()),
                .sha256 = base::sha256Hex(modelFile) });
            options.urlLauncher = [this](const std::string& url) -> Expected<void> {
                std::lock_guard lock(openedMutex);
                opened.push_back(url);
                return {};
            };
            options.setupModelCAFile = objectStore.caFile();
            if (archive)
                options.ollamaArchive = archive;
            options.machineInfo = machine;
        });
        auto& ollama = program->ollama;
        ollama.handle("GET", "/api/tags", [this](const kiv::test::ReceivedRequest&) {
            if (!base::fileExists(serving))
                return kiv::test::ScriptedReply { .status = 503 };
            if (chatModelsThere.load())
                return kiv::test::ScriptedReply { .body = R"({"models":[{"name":"gemma4:26b"},{"name":"qwen2.5:7b"}]})" };
            return kiv::test::ScriptedReply { .body = pulled ? R"({"models":[{"name":"qwen2.5:14b"}]})" : R"({"models":[]})" };
        });
        ollama.handle("POST", "/api/pull", [this](const kiv::test::ReceivedRequest&) {
            // Ollama answers a pull it cannot do with 200 and an error line.
            if (pullRefusal.load())
                return kiv::test::ScriptedReply { .body = R"({"status":"pulling manifest"})" "\n" R"({"error":"pull model manifest: file does not exist"})" "\n" };
            pulled = true;
            return kiv::test::ScriptedReply { .chunks = { { .bytes = R"({"status":"pulling manifest","completed":50,"total":200})" "\n" },
                                                  { .bytes = R"({"status":"success"})" "\n", .gate = pullRest } } };
        });
        // A launch on a loaded machine draws its first frame late; the test's
        // clock runs the splash from there.
        ASSERT_TRUE(waitFor([this] { return program->app->windows().shellModel() && program->shell().firstFrameShown(); }, kLaunchLimit));
        ASSERT_TRUE(waitFor([this] {
            program->clock.advance(100ms);
            return program->item("kiv.onboarding") != nullptr;
        }));
        state = program->app->onboarding().coordinator().state();
        screen = program->app->onboarding().coordinator().conciergeScreen();
        ASSERT_TRUE(state && screen);
    }

    void putOllamaOnPath()
    {
        ASSERT_TRUE(base::writeFileAtomically(bin.file("ollama"),
            "#!/bin/sh\n[ \"$1\" = serve ] || exit 2\necho $$ > '" + serving + ".tmp' && mv '" + serving + ".tmp' '" + serving + "'\nexec sleep 600\n", 0755));
    }

    QQuickItem* shown(const char* name)
    {
        QQuickItem* found = nullptr;
        EXPECT_TRUE(waitFor([&] { return (found = program->item(name)) != nullptr && found->isVisible(); })) << name;
        return found;
    }
    // Clicks `times` at the place `target` shows at first, as a hand's quick
    // clicks land: the first may replace the step, whose items then go once
    // its fade ends, so a later click reaches whatever shows there by then.
    void click(QQuickItem* target, int times = 1)
    {
        ASSERT_NE(target, nullptr);
        reveal(target);
        // A button of a card that has just come is placed at the window's
        // next polish; until then its place is an old one.
        ASSERT_TRUE(waitUntilPlaced(program->mainWindow(), target));
        const auto at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        for (int i = 0; i < times; ++i)
            QTest::mouseClick(program->mainWindow(), Qt::LeftButton, {}, at);
    }
    // Scrolls the step's content so `target` shows, as the person would
    // scroll to it in a short window.
    void reveal(QQuickItem* target)
    {
        auto* scroller = program->item("kiv.onboarding.concierge.scroll");
        auto* content = scroller ? scroller->property("contentItem").value<QQuickItem*>() : nullptr;
        if (!content || !content->isAncestorOf(target))
            return;
        double top = target->mapToItem(content, QPointF(0, 0)).y();
        double most = std::max(0.0, scroller->property("contentHeight").toDouble() - scroller->height());
        scroller->setProperty("contentY", std::clamp(top - 10, 0.0, most));
        QTest::qWait(20);
    }
    void type(const char* typed)
    {
        for (const char* key = typed; *key; ++key)
            QTest::keyClick(program->mainWindow(), *key);
    }
    static void collectTexts(QQuickItem* root, const QString& name, QStringList& texts)
    {
        if (root->objectName() == name)
            texts.append(root->property("text").toString());
        for (auto* child : root->childItems())
            collectTexts(child, name, texts);
    }
    // The setup model's next reply waits for `answerGate` to exist.
    void holdNextReply(std::string_view reply)
    {
        (void)base::writeFileAtomically(fakes.answers + "/held-output", completionSaying(reply));
        (void)base::writeFileAtomically(fakes.bin + "/llama-completion",
            "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + fakes.answers + "/completion-argv'\nwhile [ ! -e '" + answerGate
                + "' ]; do sleep 0.05; done\ncat '" + fakes.answers + "/held-output'\n",
            0755);
    }
    static QString textOf(QQuickItem* within, const char* name)
    {
        auto* item = within ? findItem(within, name) : nullptr;
        return item && item->isVisible() ? item->property("text").toString() : QString();
    }
    QString rowState(int index)
    {
        auto* row = program->item(("kiv.onboarding.concierge.row" + std::to_string(index)).c_str());
        return row && row->isVisible() ? row->property("stepState").toString() : QString();
    }
    QStringList rowStates()
    {
        return { rowState(0), rowState(1), rowState(2), rowState(3) };
    }
    // Runs the clock (the daemon's polls) until `done` holds.
    template <typename Predicate>
    bool runUntil(Predicate done)
    {
        // The hand-driven clock moves as fast as the real one, no faster:
        // the program gives the daemon it starts (a real child, the fake
        // "ollama serve", which a loaded machine is slow to start) 30 s of
        // its clock, and a faster clock would shrink that to a few real ones.
        const auto started = std::chrono::steady_clock::now();
        std::chrono::milliseconds moved { 0 };
        return waitFor([&] {
            const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            program->clock.advance(due - moved);
            moved = due;
            return done();
        });
    }
    // Where the run stands, for a wait on it that gave up.
    std::string runState()
    {
        return "the run is at " + program->app->onboarding().concierge().stage().toStdString() + " (" + rowStates().join(",").toStdString()
            + "), failure \"" + screen->failureHeadline().toStdString() + " " + screen->failureMessage().toStdString() + "\", Try again "
            + (screen->retryEnabled() ? "enabled" : "disabled");
    }
    bool saveScreenshot(const char* name)
    {
        QTest::qWait(300);
        QDir().mkpath("screenshots");
        return program->mainWindow()->grabWindow().save(QString("screenshots/") + name);
    }
    nlohmann::json get(std::string_view path)
    {
        http::HttpRequest request { .method = "GET", .url = localURL(program->app->brainHost().port(), path) };
        request.headers.add("Authorization", "Bearer " + std::string(kToken));
        auto answer = fetch(request);
        if (!answer || answer->status != 200)
            return {};
        return nlohmann::json::parse(answer->body, nullptr, false);
    }

    kiv::test::ScopedEnv token { "KIV_GATEWAY_TOKEN", std::string(kToken) };
    kiv::test::TempDir bin;
    // Only the test's folder: no ollama of this machine's may be found.
    kiv::test::ScopedEnv path { "PATH", bin.path() + ":/usr/bin:/bin" };
    std::string serving { bin.file("serving") };
    std::string answerGate { bin.file("answer-now") };
    kiv::test::TempDir runtimeHome;
    onboarding::test::FakeSetupRuntime fakes { runtimeHome.path() };
    kiv::test::TestHttpServer objectStore { kiv::test::Transport::tls };
    const std::string modelFile = std::string(200'000, 'g');
    std::atomic<int> modelFetches { 0 };
    bool firstFetchFails { false };
    std::atomic<bool> brokenFetches { false };
    Trickle fetchRest;
    std::shared_ptr<kiv::test::ChunkGate> brokenRest { std::make_shared<kiv::test::ChunkGate>() };
    std::shared_ptr<kiv::test::ChunkGate> pullRest { std::make_shared<kiv::test::ChunkGate>() };
    std::atomic<bool> pulled { false };
    std::atomic<bool> pullRefusal { false };
    // Ollama lists two chat models of its own once it serves.
    std::atomic<bool> chatModelsThere { false };
    // The setup model as its host lists it, when not the one served with its digest.
    std::optional<onboarding::SetupModelManifest> manifest;
    // Where Ollama's own archive is downloaded from, when one is.
    std::optional<onboarding::OllamaArchive> archive;
    std::mutex openedMutex;
    std::vector<std::string> opened;
    std::shared_ptr<SixteenGigabytes> machine { std::make_shared<SixteenGigabytes>() };
    std::unique_ptr<ShellProgram> program;
    OnboardingStateModel* state { nullptr };
    SetupConciergeScreenModel* screen { nullptr };
};

TEST_F(ConciergeScreenDesktop, SetMeUpInstallsOllamaPullsTheModelByMemoryAndHandsOverToTheExplainer)
{
    putOllamaOnPath();
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_EQ(state->currentStep(), Step::concierge);
    auto* card = shown("kiv.onboarding.step.concierge");
    ASSERT_TRUE(waitFor([card] { return card->opacity() == 1; }));
    // The button shows once the machine was looked at.
    ASSERT_TRUE(shown("kiv.onboarding.concierge.button"));
    EXPECT_EQ(textOf(card, "title"), "Let's get you set up.");
    EXPECT_EQ(textOf(card, "subtitle"), "One click. We'll install everything Kiv needs to run on your computer.");
    QStringList pitch;
    collectTexts(shown("kiv.onboarding.concierge.pitch"), "pitchTitle", pitch);
    EXPECT_EQ(pitch, (QStringList { "Local AI engine", "Your daily-driver model", "Hand off to Vello" }));
    auto* setMeUp = shown("kiv.onboarding.concierge.button");
    EXPECT_EQ(setMeUp->property("label").toString(), "Set me up");
    EXPECT_GE(setMeUp->width(), 180);
    auto* pill = setMeUp->findChild<QQuickItem*>("pill");
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->property("radius").toDouble(), 12);
    EXPECT_EQ(pill->property("color").value<QColor>(), QColor("white"));
    EXPECT_EQ(shown("kiv.onboarding.concierge.skip")->property("text").toString(), "Skip and configure manually");
    EXPECT_EQ(program->item("kiv.onboarding.concierge.progress")->isVisible(), false);
    EXPECT_TRUE(saveScreenshot("onboarding-concierge-pitch.png"));

    // The coordinator's download of the setup model ends before the run, so
    // its pane shows.
    auto& download = program->app->onboarding().download();
    ASSERT_TRUE(waitFor([&] { return download.phase() == "done"; })) << download.failure().toStdString();

    QSignalSpy steps(state, &OnboardingStateModel::stepChanged);
    machine->hold();
    click(setMeUp);
    EXPECT_TRUE(waitFor([&] { return rowStates() == QStringList { "active", "pending", "pending", "pending" }; }))
        << "the rows show, the first one running: " << rowStates().join(",").toStdString();
    EXPECT_EQ(textOf(card, "title"), "Getting your computer ready…");
    machine->release();

    ASSERT_TRUE(runUntil([&] { return rowStates() == QStringList { "done", "done", "active", "pending" }; })) << rowStates().join(",").toStdString();
    auto* row2 = program->item("kiv.onboarding.concierge.row2");
    EXPECT_TRUE(textOf(row2, "detail").startsWith("qwen2.5:14b · ")) << textOf(row2, "detail").toStdString();
    EXPECT_EQ(textOf(card, "title"), "Downloading your model…");
    auto* architecture = shown("kiv.onboarding.concierge.architecture");
    EXPECT_EQ(textOf(architecture, "architectureText"), "Detected x86-64. Picked ");
    EXPECT_EQ(textOf(architecture, "pickedModel"), "qwen2.5:14b");

    // A question while the pull runs: the field is emptied at once, and the
    // setup model's answer shows in place of nothing.
    auto* pane = shown("kiv.onboarding.concierge.pane");
    ASSERT_TRUE(waitFor([&] { return textOf(pane, "welcome") == QString::fromUtf8(kWelcome.data()); }));
    holdNextReply(kAnswer);
    auto* field = shown("kiv.onboarding.concierge.question");
    click(field);
    type("   ");
    QTest::keyClick(program->mainWindow(), Qt::Key_Return);
    EXPECT_FALSE(screen->askInFlight()) << "a question of spaces starts nothing";
    EXPECT_EQ(field->property("text").toString(), "   ");
    field->setProperty("text", QString());
    type("What is Ollama?");
    QTest::keyClick(program->mainWindow(), Qt::Key_Return);
    EXPECT_EQ(field->property("text").toString(), "");
    EXPECT_FALSE(field->property("enabled").toBool()) << "no second question while one is answered";
    EXPECT_FALSE(screen->ask("And which model?"));
    ASSERT_TRUE(base::writeFileAtomically(answerGate, "now"));
    ASSERT_TRUE(waitFor([&] { return textOf(pane, "answer") == QString::fromUtf8(kAnswer.data()); })) << textOf(pane, "answer").toStdString();
    EXPECT_TRUE(field->property("enabled").toBool());
    auto arguments = fakes.completionArguments();
    ASSERT_GT(arguments.size(), 3u);
    EXPECT_NE(arguments[3].find("What is Ollama?<end_of_turn>"), std::string::npos) << arguments[3];
    // The rows are made again whenever the pull reports, so the row is looked up anew.
    row2 = shown("kiv.onboarding.concierge.row2");
    ASSERT_NE(row2, nullptr);
    reveal(row2);
    EXPECT_TRUE(saveScreenshot("onboarding-concierge-running.png"));

    pullRest->open();
    ASSERT_TRUE(runUntil([&] { return program->app->onboarding().concierge().stage() == "complete"; })) << runState();
    EXPECT_EQ(textOf(card, "title"), "Setup complete.");
    EXPECT_EQ(rowStates(), (QStringList { "done", "done", "done", "done" }));
    EXPECT_TRUE(state->ollamaReady());
    EXPECT_TRUE(state->modelInstalled());
    EXPECT_EQ(state->currentStep(), Step::concierge);
    EXPECT_EQ(get("/v1/companion/modes").value("localModel", ""), "qwen2.5:14b");

    program->clock.advance(OnboardingStateModel::kConciergeAdvanceDelay);
    EXPECT_EQ(state->currentStep(), Step::explainer);
    program->clock.advance(OnboardingStateModel::kConciergeAdvanceDelay * 2);
    EXPECT_EQ(steps.count(), 1);
    EXPECT_TRUE(shown("kiv.onboarding.step.explainer") != nullptr);
}

// The setup model's host lists no digest for the file: the one-tap setup is
// not offered and its download never starts.
TEST_F(ConciergeScreenDesktop, WithoutAVerifiableSetupModelOrOllamaTheConciergeLeadsToOllama)
{
    constexpr std::string_view kListing = "/api/models/setup/tree/main";
    objectStore.reply("GET", std::string(kListing), { .body = R"([{"type":"file","path":"README.md","size":10}])" });
    manifest = onboarding::SetupModelManifest {
        .url = objectStore.url(kModelPath), .size = static_cast<std::int64_t>(modelFile.size()), .sha256 = "", .listingURL = objectStore.url(kListing) };
    ASSERT_NO_FATAL_FAILURE(launch());
    auto* card = shown("kiv.onboarding.step.concierge");
    ASSERT_TRUE(waitFor([card] { return card->opacity() == 1; }));
    auto* install = shown("kiv.onboarding.concierge.installOllama");
    ASSERT_NE(install, nullptr);
    EXPECT_EQ(install->property("label").toString(), "Install Ollama");
    EXPECT_FALSE(program->item("kiv.onboarding.concierge.button")->isVisible()) << "no one-tap path that cannot succeed";
    EXPECT_TRUE(textOf(card, "subtitle").startsWith("Ollama is not on this computer yet")) << textOf(card, "subtitle").toStdString();
    EXPECT_TRUE(saveScreenshot("onboarding-concierge-no-ollama.png"));
    reveal(install);
    ASSERT_NO_FATAL_FAILURE(clickOnX(program->mainWindow(), install));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(openedMutex);
        return !opened.empty();
    }));
    {
        std::lock_guard lock(openedMutex);
        EXPECT_EQ(opened, std::vector<std::string> { "https://ollama.com/download/linux" });
    }
    // A browser that started may open behind Kiv: the window shows the
    // address to type either way.
    auto* note = shown("kiv.onboarding.concierge.installNote");
    ASSERT_NE(note, nullptr);
    const auto noteArea = onXScreen(*program->mainWindow(), *note).adjusted(-6, -4, 6, 4);
    const auto noteShot = xScreenShowing(program->mainWindow(), noteArea, "ollama.com/download/linux");
    EXPECT_TRUE(showsText(noteShot, noteArea, "If none opened")) << readText(noteShot, noteArea);
    keepXScreen(noteShot, "onboarding-concierge-install-note");
    EXPECT_EQ(modelFetches.load(), 0) << "an unverifiable file is not downloaded";
    EXPECT_EQ(program->app->onboarding().download().phase(), "idle");

    // Ollama installed and running: looking again offers the engine's setup.
    ASSERT_TRUE(base::writeFileAtomically(serving, "1"));
    click(shown("kiv.onboarding.concierge.lookAgain"));
    auto* setUp = shown("kiv.onboarding.concierge.button");
    ASSERT_NE(setUp, nullptr);
    EXPECT_EQ(setUp->property("label").toString(), "Set up with Ollama");
    EXPECT_FALSE(program->item("kiv.onboarding.concierge.installOllama")->isVisible());
    EXPECT_TRUE(saveScreenshot("onboarding-concierge-with-ollama.png"));

    // A pull that Ollama refuses inside its stream fails the run with Ollama's reason; the model stays.
    const auto before = get("/v1/companion/modes").value("localModel", "");
    pullRefusal = true;
    click(setUp);
    ASSERT_TRUE(runUntil([&] { return program->app->onboarding().concierge().stage() == "failed"; })) << runState();
    EXPECT_EQ(screen->failureHeadline(), "Pulling model failed.");
    EXPECT_EQ(screen->failureMessage(), "Couldn't pull qwen2.5:14b: pull model manifest: file does not exist");
    EXPECT_EQ(textOf(shown("kiv.onboarding.concierge.failure"), "message"), "Couldn't pull qwen2.5:14b: pull model manifest: file does not exist");
    EXPECT_EQ(screen->footer(), "retrySetup");
    EXPECT_EQ(screen->content(), "progress") << "no setup model download was offered, so none takes the screen";
    EXPECT_EQ(get("/v1/companion/modes").value("localModel", ""), before);
    EXPECT_NE(program->app->core().settings.stringForKey("kiv.local.preferred-model"), "qwen2.5:14b");
    EXPECT_FALSE(state->modelInstalled());
    EXPECT_TRUE(saveScreenshot("onboarding-concierge-pull-error-line.png"));
    EXPECT_EQ(modelFetches.load(), 0);
}

// The user's proxy answers 502 in place of the setup model's host: once the
// person starts the setup, the download's pane says it failed, naming the
// proxy and its answer.
TEST_F(ConciergeScreenDesktop, BehindAProxyAnswering502TheSetupModelDownloadFailsNamingTheProxy)
{
    std::vector<kiv::test::ReceivedRequest> asked;
    const auto proxyURL = behindRefusingProxy(kiv::test::refusingProxyCases().at(0), &asked);
    if (!proxyURL) {
        EXPECT_TRUE(std::ranges::any_of(asked, [](const auto& request) { return request.target == "models.example.com:443"; }))
            << "the setup model was not asked for through the proxy";
        return;
    }
    manifest = onboarding::SetupModelManifest {
        .url = "https://models.example.com/setup-brain/model.gguf", .size = static_cast<std::int64_t>(modelFile.size()), .sha256 = base::sha256Hex(modelFile) };
    putOllamaOnPath();
    ASSERT_NO_FATAL_FAILURE(launch());
    auto& download = program->app->onboarding().download();
    ASSERT_TRUE(waitFor([&] { return download.phase() == "failed"; }));
    click(shown("kiv.onboarding.concierge.button"));
    auto* pane = shown("kiv.onboarding.concierge.download");
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(textOf(pane, "failureHeadline"), "Download failed.");
    const auto message = textOf(pane, "failureMessage").toStdString();
    EXPECT_TRUE(message.contains("the proxy " + *proxyURL) && message.contains("502")) << message;
    EXPECT_EQ(modelFetches.load(), 0);
}

// The same proxy in place of the site Ollama's archive comes from: the run
// the person started fails installing Ollama, naming the proxy and its answer.
TEST_F(ConciergeScreenDesktop, BehindAProxyAnswering502InstallingOllamaFailsNamingTheProxy)
{
    std::vector<kiv::test::ReceivedRequest> asked;
    const auto proxyURL = behindRefusingProxy(kiv::test::refusingProxyCases().at(0), &asked);
    if (!proxyURL) {
        EXPECT_TRUE(std::ranges::any_of(asked, [](const auto& request) { return request.target == "downloads.example.com:443"; }))
            << "Ollama's archive was not asked for through the proxy";
        return;
    }
    archive = onboarding::OllamaArchive { .url = "https://downloads.example.com/ollama-linux-amd64.tgz", .sha256 = std::string(64, 'a') };
    ASSERT_NO_FATAL_FAILURE(launch());
    click(shown("kiv.onboarding.concierge.button"));
    ASSERT_TRUE(runUntil([&] { return program->app->onboarding().concierge().stage() == "failed"; })) << runState();
    auto* failure = shown("kiv.onboarding.concierge.failure");
    EXPECT_EQ(textOf(failure, "headline"), "Installing Ollama failed.");
    const auto message = textOf(failure, "message").toStdString();
    EXPECT_TRUE(message.contains("the proxy " + *proxyURL) && message.contains("502")) << message;
}

// Ollama started after Kiv, holding chat models: looking again goes on as a
// start with them there does, to the steps that use them, and pulls nothing.
TEST_F(ConciergeScreenDesktop, LookingAgainAtAnOllamaWithChatModelsUsesThemAndPullsNothing)
{
    constexpr std::string_view kListing = "/api/models/setup/tree/main";
    objectStore.reply("GET", std::string(kListing), { .body = R"([{"type":"file","path":"README.md","size":10}])" });
    manifest = onboarding::SetupModelManifest {
        .url = objectStore.url(kModelPath), .size = static_cast<std::int64_t>(modelFile.size()), .sha256 = "", .listingURL = objectStore.url(kListing) };
    ASSERT_NO_FATAL_FAILURE(launch());
    auto* card = shown("kiv.onboarding.step.concierge");
    ASSERT_TRUE(waitFor([card] { return card->opacity() == 1; }));
    ASSERT_NE(shown("kiv.onboarding.concierge.installOllama"), nullptr);

    chatModelsThere = true;
    ASSERT_TRUE(base::writeFileAtomically(serving, "1"));
    click(shown("kiv.onboarding.concierge.lookAgain"));
    ASSERT_TRUE(waitFor([&] { return state->currentStep() == Step::legal; }));
    EXPECT_TRUE(saveScreenshot("onboarding-look-again-with-models.png"));
    for (const auto& request : program->ollama.requests())
        EXPECT_NE(request.target, "/api/pull");
    EXPECT_EQ(program->app->onboarding().concierge().stage(), "idle") << "no setup run started";
}

TEST_F(ConciergeScreenDesktop, ADownloadThatFailsAfterTheStartTakesTheScreenUntilItsRetryAndARunThatFailsOffersTryAgain)
{
    firstFetchFails = true;
    // Found when the machine is looked at, gone by the time the run starts.
    putOllamaOnPath();
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(shown("kiv.onboarding.concierge.button"));
    std::filesystem::remove(bin.file("ollama"));
    auto& download = program->app->onboarding().download();
    ASSERT_TRUE(waitFor([&] { return download.phase() == "downloading"; }));
    // The download's corner indicator while it runs, a length not yet known.
    auto* indicator = shown("kiv.onboarding.brainIndicator");
    EXPECT_EQ(textOf(indicator, "status"), "Reaching qavo.ai…");

    click(shown("kiv.onboarding.concierge.button"));
    auto* card = shown("kiv.onboarding.step.concierge");
    ASSERT_TRUE(runUntil([&] { return program->app->onboarding().concierge().stage() == "failed"; })) << runState();
    EXPECT_EQ(textOf(card, "title"), "Something went wrong.");
    auto* failure = shown("kiv.onboarding.concierge.failure");
    EXPECT_EQ(textOf(failure, "headline"), "Installing Ollama failed.");
    auto orange = findItem(failure, "headline")->property("color").value<QColor>();
    EXPECT_TRUE(orange.red() == 255 && std::abs(orange.green() - 149) <= 1 && orange.blue() == 0) << orange.name().toStdString();
    EXPECT_EQ(textOf(failure, "message"), "Ollama is not installed on this system. Install it, then press Retry.");
    // The system was checked before the install failed: that step stays ticked.
    EXPECT_EQ(rowStates(), (QStringList { "done", "pending", "pending", "pending" }));
    EXPECT_FALSE(program->item("kiv.onboarding.concierge.pane")->isVisible()) << "no setup model yet, no pane";

    brokenFetches = true;
    brokenRest->open();
    fetchRest.release();
    ASSERT_TRUE(waitFor([&] { return download.phase() == "failed"; }));
    EXPECT_FALSE(program->item("kiv.onboarding.brainIndicator")->isVisible());
    auto* pane = shown("kiv.onboarding.concierge.download");
    EXPECT_EQ(textOf(card, "title"), "Bringing Vello online…");
    EXPECT_EQ(textOf(pane, "downloadTitle"), "Downloading Vello's brain");
    EXPECT_EQ(textOf(pane, "failureHeadline"), "Download failed.");
    EXPECT_FALSE(textOf(pane, "failureMessage").isEmpty());
    EXPECT_FALSE(program->item("kiv.onboarding.concierge.progress")->isVisible());
    EXPECT_TRUE(saveScreenshot("onboarding-concierge-download-failed.png"));

    // A retry that fails too brings the pane back; one that succeeds gives
    // the run's failure its place again.
    auto* tryAgain = shown("kiv.onboarding.concierge.tryAgain");
    QSignalSpy finished(&download, &SetupBrainDownloadModel::finished);
    brokenRest = std::make_shared<kiv::test::ChunkGate>();
    click(tryAgain);
    EXPECT_FALSE(tryAgain->property("isEnabled").toBool());
    click(tryAgain);
    brokenRest->open();
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(download.phase(), "failed");
    EXPECT_EQ(modelFetches.load(), 2) << "a double click downloads once";
    EXPECT_TRUE(shown("kiv.onboarding.concierge.download"));
    brokenFetches = false;
    click(shown("kiv.onboarding.concierge.tryAgain"));
    ASSERT_TRUE(waitFor([&] { return download.phase() == "done"; }));
    EXPECT_TRUE(waitFor([&] { return textOf(card, "title") == "Something went wrong."; }));
    EXPECT_TRUE(shown("kiv.onboarding.concierge.failure"));

    // "Try again" runs the whole setup anew, now with an ollama to start.
    putOllamaOnPath();
    QSignalSpy ran(&program->app->onboarding().concierge(), &SetupConciergeModel::finished);
    click(shown("kiv.onboarding.concierge.tryAgain"));
    ASSERT_TRUE(runUntil([&] { return program->app->onboarding().concierge().stage() == "pullingModel"; })) << runState();
    EXPECT_EQ(textOf(card, "title"), "Downloading your model…");

    // Leaving while it runs: the legal step, the run going on behind.
    QSignalSpy steps(state, &OnboardingStateModel::stepChanged);
    click(shown("kiv.onboarding.concierge.somethingElse"), 2);
    EXPECT_EQ(state->currentStep(), Step::legal);
    EXPECT_EQ(steps.count(), 1);
    pullRest->open();
    ASSERT_TRUE(runUntil([&] { return !ran.isEmpty(); })) << runState();
    EXPECT_EQ(program->app->onboarding().concierge().stage(), "complete");
    program->clock.advance(OnboardingStateModel::kConciergeAdvanceDelay);
    EXPECT_EQ(state->currentStep(), Step::legal);
}

TEST_F(ConciergeScreenDesktop, SomethingElseRightAfterTheRunCompletesLeadsToTheLegalStepOnce)
{
    // The Intel road completes at once, on the setup model itself.
    kiv::test::ScopedEnv arch("KIV_OVERRIDE_ARCH", "INTEL");
    putOllamaOnPath();
    ASSERT_NO_FATAL_FAILURE(launch());
    QSignalSpy steps(state, &OnboardingStateModel::stepChanged);
    click(shown("kiv.onboarding.concierge.button"));
    ASSERT_TRUE(waitFor([&] { return program->app->onboarding().concierge().stage() == "complete"; })) << runState();
    auto* architecture = shown("kiv.onboarding.concierge.architecture");
    EXPECT_EQ(textOf(architecture, "pickedModel"), "kiv:setup-brain");
    EXPECT_TRUE(state->ollamaReady() && state->modelInstalled());

    click(shown("kiv.onboarding.concierge.somethingElse"));
    EXPECT_EQ(state->currentStep(), Step::legal);
    program->clock.advance(OnboardingStateModel::kConciergeAdvanceDelay);
    EXPECT_EQ(state->currentStep(), Step::legal);
    EXPECT_EQ(steps.count(), 1);
}

TEST_F(ConciergeScreenDesktop, ThePullsPillShowsFromTheExplainerOnWithItsProgressAndThenItsFailure)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    auto& installer = program->app->onboarding().installer();
    auto& coordinator = program->app->onboarding().coordinator();
    std::thread pull([&installer] { installer.pullModel("qwen2.5:14b"); });
    auto endPull = qScopeGuard([&] {
        pullRest->open();
        pull.join();
    });
    ASSERT_TRUE(waitFor([&] { return installer.modelPhase().status == "pulling manifest"; }));
    auto* pill = program->item("kiv.onboarding.pullPill");
    ASSERT_NE(pill, nullptr);
    // Up to the model picker (raw value 3) the steps show a pull themselves.
    for (auto step : { Step::concierge, Step::legal, Step::ollamaInstall, Step::modelPicker }) {
        EXPECT_EQ(state->currentStep(), step);
        QTest::qWait(250);
        EXPECT_FALSE(pill->isVisible()) << state->stepName().toStdString();
        state->advance();
    }
    ASSERT_EQ(state->currentStep(), Step::explainer);
    EXPECT_TRUE(waitFor([pill] { return pill->isVisible() && pill->opacity() == 1; }));
    EXPECT_EQ(textOf(pill, "pillTitle"), "Downloading qwen2.5:14b");
    EXPECT_EQ(textOf(pill, "pillLine"), "25% · pulling manifest");
    EXPECT_TRUE(saveScreenshot("onboarding-pull-pill.png"));

    // The server drops the next pull half-way: the pill tells where to retry.
    program->ollama.reply("POST", "/api/pull",
        { .chunks = { { .bytes = R"({"status":"pulling manifest"})" "\n" } }, .ending = kiv::test::ReplyEnding::hangUp });
    endPull.dismiss();
    pullRest->open();
    pull.join();
    std::thread again([&installer] { installer.pullModel("qwen2.5:14b"); });
    again.join();
    ASSERT_TRUE(waitFor([&] { return !textOf(pill, "pillFailure").isEmpty(); }));
    EXPECT_EQ(coordinator.pullPill(), "failed");
    auto failure = textOf(pill, "pillFailure");
    EXPECT_TRUE(failure.startsWith("Model download failed — ") && failure.endsWith(". Retry in the Models app.")) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QString::fromStdString(installer.modelPhase().failure))) << failure.toStdString();
    EXPECT_TRUE(pill->isVisible());
}

} // namespace
} // namespace kiv::desktop::test
