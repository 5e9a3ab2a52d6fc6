/*
 * Runs the desktop program with a fake or absent runtime for the setup model and follows that
 * model through chat turns, memory embeddings, download and shutdown. The fixture prepares the
 * fakes before it starts the program, then lays down a model file of the right size unless a
 * manifest asks for a download. Requests travel over HTTP to the brain on a second thread while
 * the test thread moves the clock, since the embedding server's health poll waits on that clock.
 * One case checks the answers and the stored vector, the other that a finished download without a
 * runtime still leaves chat with a fixed apology.
 */
#include "ShellProgram.h"

#include "../KivOnboardingTests/FakeSetupRuntime.h"
#include "KivBrain/Brain.h"
#include "KivBase/Hash.h"
#include "KivDesktop/Onboarding/OnboardingAssembly.h"
#include "KivDesktop/Onboarding/SetupBrainDownloadModel.h"
#include "KivMemory/Vector/SetupBrainEmbeddingBridge.h"
#include "KivSQLite/Database.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <filesystem>
#include <fstream>
#include <future>

namespace kiv::desktop::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kToken = "setup-model-test-token";
constexpr std::string_view kBundledBrainSilent = "The bundled brain didn't respond. Try again in a moment.";

// Builds the reply for one input: a list with one object whose embedding is a list holding one
// vector. Dimension 3 gives [{"index":0,"embedding":[[-0.5,0.25,-0.5]]}].
std::string embeddingOf(int dimension)
{
    nlohmann::json numbers = nlohmann::json::array();
    for (int index = 0; index < dimension; ++index)
        numbers.push_back(index % 2 ? 0.25 : -0.5);
    return nlohmann::json::array({ { { "index", 0 }, { "embedding", nlohmann::json::array({ numbers }) } } }).dump();
}

// The desktop program with the setup model's runtime folder in a place of
// the test's own (the fakes there, or nothing). Its model file is installed,
// unless the program is told of another file to download.
class SetupModelDesktop {
public:
    explicit SetupModelDesktop(bool withRuntime, std::optional<onboarding::SetupModelManifest> manifest = {}, std::string caFile = {})
    {
        if (withRuntime) {
            // The fake output repeats a prompt before the model's turn, so the chat case can look
            // for "Hello there!" in an output that holds more than the answer.
            fakes.installCompletion("<start_of_turn>user\nYou are Vee.\n\nHi<end_of_turn>\n<start_of_turn>model\nHello there!<end_of_turn>\n");
            fakes.installServer();
            // The vector's length is taken from the bridge's own constant, so the fake keeps step
            // if the dimension changes.
            fakes.answerEmbedding(embeddingOf(memory::SetupBrainEmbeddingBridge::dim));
        }
        program = std::make_unique<ShellProgram>([this, withRuntime, manifest, caFile](DesktopOptions& options) {
            // Without a runtime the path names a folder that was never created, not merely an
            // empty one.
            options.setupBrainBinDirectory = withRuntime ? fakes.bin : runtimeHome.path() + "/absent";
            options.setupEmbeddingPort = embeddingPort;
            options.setupModelManifest = manifest;
            options.setupModelCAFile = caFile;
        });
        // With a manifest the model file must stay missing, since fetching it is what the download
        // case checks.
        if (manifest)
            return;
        const auto& brain = program->app->onboarding().setupBrain();
        fs::create_directories(fs::path(brain.modelDestination()).parent_path());
        { std::ofstream(brain.modelDestination()); }
        // Sets the published size without writing the bytes; the zeros inside are never run,
        // because the runtime is a fake.
        fs::resize_file(brain.modelDestination(), onboarding::SetupModelManifest::kPublishedSize);
    }

    std::uint16_t port() const { return program->app->brainHost().port(); }
    // Refers into the running app, so it is unusable once a case has reset it.
    const std::shared_ptr<brain::Brain>& brain() const { return program->app->brainHost().brain(); }

    // Sends the request, running the program's clock while it waits, so the
    // embedding server's health poll moves once the fake listens.
    http::HttpResult<http::HttpResponse> send(http::HttpRequest request)
    {
        request.headers.add("Content-Type", "application/json");
        request.headers.add("Authorization", "Bearer " + std::string(kToken));
        http::HttpClient client;
        // The request blocks until it is answered, and the answer may need the clock to move, so
        // it runs on another thread. The client and the request are captured by reference and
        // outlive it, because get() below waits for the end.
        auto answer = std::async(std::launch::async, [&] { return client.sendReadingRefusals(request); });
        waitFor([&] {
            // Time moves only while something is scheduled and the fake server's process exists.
            // Advancing earlier could use up the health poll's tries before there is anything to
            // reach.
            if (program->clock.pending() > 0 && fakes.serverProcess())
                program->clock.advance(std::chrono::milliseconds(250));
            return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
        return answer.get();
    }

    // The user has made the setup model the local model: a persona's own
    // local model would win over the request's otherwise.
    http::HttpResult<http::HttpResponse> chatWithTheSetupModel()
    {
        brain()->setActiveLocalModel("kiv:setup-brain");
        nlohmann::json turn = { { "model", "kiv:setup-brain" },
            { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "Hi! What can you help me set up?" } } }) } };
        return send({ .method = "POST", .url = localURL(port(), "/v1/chat/stream"), .body = turn.dump() });
    }

    // Counts the events whose message contains the text, which shows repeats as well as absence.
    std::size_t linesSaying(std::string_view text) const
    {
        auto events = brain()->context().shared->activityFeed->snapshot();
        return static_cast<std::size_t>(std::ranges::count_if(events, [&](const brain::BrainEvent& event) { return event.message.find(text) != std::string::npos; }));
    }

    // The token, the fakes and the port stand before the program, so they are ready when it starts
    // and are still there while it shuts down.
    kiv::test::ScopedEnv token { "KIV_GATEWAY_TOKEN", std::string(kToken) };
    kiv::test::TempDir runtimeHome;
    onboarding::test::FakeSetupRuntime fakes { runtimeHome.path() };
    std::uint16_t embeddingPort { freePort() };
    std::unique_ptr<ShellProgram> program;
};

TEST(SetupModelDesktopTest, TheSetupModelAnswersTurnsAndEncodesMemoriesUntilQuit)
{
    SetupModelDesktop desktop(true);
    ASSERT_TRUE(waitFor([&] { return desktop.program->app->brainHost().isRunning(); }));

    auto answer = desktop.chatWithTheSetupModel();
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->status, 200);
    EXPECT_NE(answer->body.find("Hello there!"), std::string::npos) << answer->body;
    auto arguments = desktop.fakes.completionArguments();
    // Fixes the length of the command line; index 3 is where the prompt is expected, so an
    // argument added before it must be matched here.
    ASSERT_EQ(arguments.size(), 11u);
    // rfind with position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(arguments[3].rfind("<start_of_turn>user\n", 0), 0u);
    EXPECT_NE(arguments[3].find("Hi! What can you help me set up?<end_of_turn>\n<start_of_turn>model\n"), std::string::npos);

    const std::string memoryText = "My sister Ada lives in Lisbon and loves sailing.";
    auto added = desktop.send({ .method = "POST", .url = localURL(desktop.port(), "/v1/memory/add"), .body = nlohmann::json { { "text", memoryText } }.dump() });
    ASSERT_TRUE(added) << added.error().message;
    ASSERT_EQ(added->status, 200) << added->body;
    // The chat turn and the memory together may start the embedding server only once.
    EXPECT_EQ(desktop.fakes.serverSpawns(), 1);

    // Reads the file the running program wrote, so the check covers what was stored and not only
    // the HTTP answer.
    auto database = sqlite::Database::open(desktop.program->home.path() + "/data/memory/vectors.db");
    ASSERT_TRUE(database) << database.error().message;
    // Parameters count from 1 and result columns from 0. For a blob, length() gives bytes, so a
    // result above 0 shows that a vector was written.
    auto row = (*database)->prepare("SELECT embedding_model, length(embedding) FROM memories WHERE text = ?1");
    ASSERT_TRUE(row) << row.error().message;
    row->bind(1, memoryText);
    auto step = row->step();
    ASSERT_TRUE(step && *step == sqlite::Statement::Step::row);
    EXPECT_EQ(row->columnText(0), "kiv:setup-brain");
    EXPECT_GT(row->columnInt64(1), 0);

    // The process id has to be fetched before the app is reset, so that there is something to look
    // for afterwards.
    auto server = desktop.fakes.serverProcess();
    ASSERT_TRUE(server);
    desktop.program->app.reset();
    EXPECT_TRUE(onboarding::test::FakeSetupRuntime::isGone(*server)) << "no llama-server may outlive the program";
}

TEST(SetupModelDesktopTest, TheDownloadedModelWithoutTheRuntimeLeavesTheBundledBrainSilent)
{
    kiv::test::TestHttpServer objectStore(kiv::test::Transport::tls);
    const std::string file(300'000, 'g');
    objectStore.reply("GET", "/setup-brain/gemma-3n-E2B-it-Q4_K_M.gguf", { .body = file });
    // Size and hash come from the same string the server sends, so the 300,000 bytes satisfy both
    // checks.
    SetupModelDesktop desktop(false,
        onboarding::SetupModelManifest { .url = objectStore.url("/setup-brain/gemma-3n-E2B-it-Q4_K_M.gguf"),
            .size = static_cast<std::int64_t>(file.size()),
            .sha256 = base::sha256Hex(file) },
        objectStore.caFile());
    ASSERT_TRUE(waitFor([&] { return desktop.program->app->brainHost().isRunning(); }));

    auto& download = desktop.program->app->onboarding().download();
    // Connected before the download starts, so that the signal cannot slip past.
    QSignalSpy finished(&download, &SetupBrainDownloadModel::finished);
    download.download();
    ASSERT_TRUE(waitFor([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(finished.first().first().toBool(), true);
    EXPECT_EQ(download.phase(), "done");
    EXPECT_EQ(download.bytesReceived(), 300'000);
    EXPECT_DOUBLE_EQ(download.progress(), 1.0);
    // The model counts as installed although no runtime exists; the turns below show that this
    // alone yields no answer.
    EXPECT_TRUE(desktop.program->app->onboarding().setupBrain().isModelInstalled());
    // Two turns get the same apology, yet the activity feed carries its line once, so the notice
    // must not repeat with each turn.
    for (int turn = 0; turn < 2; ++turn) {
        auto answer = desktop.chatWithTheSetupModel();
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_NE(answer->body.find(kBundledBrainSilent), std::string::npos) << answer->body;
    }
    EXPECT_EQ(desktop.linesSaying("setup model runtime not installed"), 1u);
}

} // namespace
} // namespace kiv::desktop::test
