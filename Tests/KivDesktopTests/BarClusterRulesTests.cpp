// The rules under the bar's right end and the recorder: the model picker's
// short names and menu, the recorder's frame size, elapsed text and file
// names, and the recorder's states over a capturer the test answers for.

#include "DesktopTestSupport.h"

#include "KivAgents/ActiveAgentState.h"
#include "KivBase/Files.h"
#include "KivBrain/DesktopModeBridge.h"
#include "KivDesktop/Hosts/AgentRegistryClient.h"
#include "KivDesktop/Voice/RecordingState.h"
#include "KivDesktop/Workbench/BarCluster.h"
#include "KivDesktop/Workbench/ModelPickerMenu.h"
#include "KivTestSupport/TempDir.h"
#include "KivUserDefaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kiv::desktop::test {
namespace {

// The rows fix the precedence. A known token anywhere in the name wins, in any letter case, so
// "codellama:13b" gives "llama". Failing that, the first non-empty piece around a colon is taken
// whole: "nomic-embed-text:latest" keeps its 16 characters. A name with neither is cut to twelve,
// as "my-very-long-model-name" shows. "::" has no piece to take and comes back as it is, and an
// empty name falls back to "sonnet".
TEST(ModelPickerRulesTest, ShortNamesFollowTheTokenOrderThenTheColonThenTwelveCharacters)
{
    const std::vector<std::pair<std::string, std::string>> cases {
        { "claude-sonnet-4-6", "sonnet" },
        { "gpt-4o-mini", "gpt-4o" },
        { "grok-3-mini", "grok" },
        { "gemini-2.0-flash", "gemini" },
        { "qwen2.5-coder:7b", "qwen" },
        { "codellama:13b", "llama" },
        { "dolphin-phi", "phi" },
        { "llama-qwen-merge", "llama" },
        { "mistral-nemo", "mistral" },
        { "nomic-embed-text:latest", "nomic-embed-text" },
        { "smollm2:135m", "smollm2" },
        { ":latest", "latest" },
        { "::", "::" },
        { "my-very-long-model-name", "my-very-long" },
        { "KIV:SETUP-BRAIN", "e2b" },
        { "", "sonnet" },
        { "Claude-OPUS-4-8", "opus" },
    };
    // Streaming the name tells which row failed, since the loop gives each mismatch the same
    // source line.
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(shortModelName(name), expected) << name;
}

// Reduces a menu to its section titles in order, so one comparison catches a missing, extra or
// misplaced section.
std::vector<std::string> titles(const std::vector<ModelMenuSection>& sections)
{
    std::vector<std::string> out;
    for (const auto& section : sections)
        out.push_back(section.title);
    return out;
}

// One inputs value is changed step by step, so each stage keeps what the earlier ones set: the
// missing Anthropic key, for example, still holds when the local models are listed. A change shows
// only after modelMenu is called again.
TEST(ModelPickerRulesTest, TheMenuListsOnlyModelsThisBuildCanAnswerWithAndGreysThoseWithoutAKey)
{
    ModelMenuInputs inputs { .current = "claude-sonnet-4-6", .cloud = LLMCatalog::cloudModels(), .keyedProviders = { "Anthropic" },
        .localModels = {}, .wakeAttempted = false, .bundledInstalled = false };
    auto menu = modelMenu(inputs);
    EXPECT_EQ(titles(menu), (std::vector<std::string> { "Anthropic", "Local (Ollama)" }))
        << "no chat client for OpenAI, Google or xAI, and no model file, no bundled section";
    // The size is asserted, not just expected, because the next checks index into the items and
    // would read past the end of a shorter list.
    ASSERT_EQ(menu[0].items.size(), 4U);
    // Comparing the whole item also pins that a model with its key present is enabled and carries
    // an empty note.
    EXPECT_EQ(menu[0].items[2],
        (ModelMenuItem { .text = "Claude Sonnet 4.6", .checked = true, .pick = ModelPick::cloud, .model = "claude-sonnet-4-6", .enabled = true, .note = {} }));
    EXPECT_FALSE(menu[0].items[0].checked);
    EXPECT_FALSE(menu[0].local);
    // With no local models and no wake tried, the Ollama section is not dropped: it holds one item
    // that offers to start the server.
    ASSERT_EQ(menu[1].items.size(), 1U);
    EXPECT_EQ(menu[1].items[0].text, "Start Ollama…");
    EXPECT_EQ(menu[1].items[0].pick, ModelPick::wakeOllama);

    // Without the key the models stay in sight, greyed, saying where the key goes.
    inputs.keyedProviders = { "OpenAI" };
    menu = modelMenu(inputs);
    EXPECT_EQ(titles(menu).front(), "Anthropic");
    for (const auto& item : menu[0].items) {
        EXPECT_FALSE(item.enabled) << item.text;
        EXPECT_EQ(item.note, "needs an Anthropic key: Models → Cloud API Keys");
    }
    // The article follows the provider's name: "an Anthropic key" above, "a Google key" here.
    EXPECT_EQ(keyNeededNote("Google"), "needs a Google key: Models → Cloud API Keys");

    inputs.wakeAttempted = true;
    // The Ollama section comes last, so back() reaches it whether or not the bundled section
    // stands before it.
    EXPECT_EQ(modelMenu(inputs).back().items[0].text, "Retry Ollama…");

    // The comparison is exact: another letter case gets no check mark.
    inputs.current = "Claude-Sonnet-4-6";
    inputs.bundledInstalled = true;
    // Two of the four ids are embedding models, one with a tag and one without, which leaves two
    // for the menu. The 100-character id is there for the cut of the shown text.
    inputs.localModels = { "nomic-embed-text:latest", "qwen2.5:7b", "mxbai-embed-large", std::string(100, 'm') };
    menu = modelMenu(inputs);
    EXPECT_FALSE(menu[0].items[2].checked);
    // The bundled section goes between the cloud and Ollama sections, which moves Ollama from
    // index 1 to index 2 in the checks below.
    EXPECT_EQ(titles(menu)[1], "Local (Bundled)");
    EXPECT_EQ(menu[1].items[0].text, kBundledModelItem);
    EXPECT_EQ(menu[1].items[0].model, "kiv:setup-brain");
    ASSERT_EQ(menu[2].items.size(), 2U) << "embedding models are not chat models";
    EXPECT_EQ(menu[2].items[0].model, "qwen2.5:7b");
    EXPECT_EQ(menu[2].items[1].text, std::string(80, 'm')) << "an id is cut to 80 characters";
    EXPECT_EQ(menu[2].items[1].model, std::string(100, 'm')) << "the pick keeps the whole id";

    // A server holding only embedding models says what would help, not "Start Ollama".
    inputs.localModels = { "nomic-embed-text:latest" };
    // Plain auto copies the items, so the checks do not depend on how long the menu returned by
    // the call lives.
    const auto onlyEmbeddings = modelMenu(inputs).back().items;
    ASSERT_EQ(onlyEmbeddings.size(), 1U);
    EXPECT_EQ(onlyEmbeddings[0].text, kNoLocalChatModelItem);
    EXPECT_FALSE(onlyEmbeddings[0].enabled);

    // An empty current model is named by the default, "sonnet". A set one is shown with its full
    // id, not the short "qwen" that shortModelName would give.
    EXPECT_EQ(modelPickerHelp(""), "Active model — sonnet. Click to switch (cloud + local).");
    EXPECT_EQ(modelPickerHelp("qwen2.5:7b"), "Active model — qwen2.5:7b. Click to switch (cloud + local).");
}

TEST(RecordingRulesTest, TheFrameIsRoundedThenEvenAndTheElapsedTimeKeepsMinutes)
{
    // Points are multiplied by the scale, then rounded, and then the size alone is made even. Here
    // y is 20.25 * 2 = 40.5, which becomes 41 and stays odd, while the height is 601.5 * 2 = 1203
    // and drops to 1202.
    EXPECT_EQ(captureArea({ .x = 10, .y = 20.25, .width = 801, .height = 601.5, .scale = 2 }),
        (CaptureArea { .x = 20, .y = 41, .width = 1602, .height = 1202 }));
    EXPECT_EQ(captureArea({ .width = 641, .height = 481, .scale = 1 }), (CaptureArea { .width = 640, .height = 480 }));
    EXPECT_EQ(captureArea({ .width = 100, .height = 50, .scale = 0 }), (CaptureArea { .width = 200, .height = 100 })) << "no scale counts as 2";

    // Seconds are cut, not rounded, so 59.9 stays "0:59". Minutes run on past the hour: 4503 is 75
    // * 60 + 3, hence "75:03". The first element names std::pair so that the element type can be
    // deduced, and the other braces convert to it.
    for (auto [seconds, text] : { std::pair { 0.0, "0:00" }, { 59.9, "0:59" }, { 75.0, "1:15" }, { 4503.0, "75:03" } })
        EXPECT_EQ(elapsedText(seconds), text) << seconds;
}

// 15 December 2026, 09:30:00.
std::tm recordingStart()
{
    // Value-initialising sets the fields not assigned below to zero, the seconds among them, which
    // gives the "00" at the end of the file names.
    std::tm local {};
    local.tm_year = 2026 - 1900;
    // tm_mon counts from 0, so 11 is December, whereas tm_year counts from 1900.
    local.tm_mon = 11;
    local.tm_mday = 15;
    local.tm_hour = 9;
    local.tm_min = 30;
    return local;
}

TEST(RecordingRulesTest, ASecondRecordingInTheSameSecondGetsANewPrivateFile)
{
    kiv::test::TempDir home;
    const auto local = recordingStart();
    const auto folder = home.path() + "/Videos/Kiv";
    auto first = createRecordingFile(folder, local);
    // The first call has already created its file, so the same time finds the name taken and moves
    // on to the suffix "-2", then "-3" further down.
    auto second = createRecordingFile(folder, local);
    // The message is evaluated only when the assertion fails, so error() is read from the result
    // that holds one.
    ASSERT_TRUE(first && second) << (first ? second.error().message : first.error().message);
    EXPECT_EQ(*first, folder + "/Kiv-2026-12-15-093000.mp4");
    EXPECT_EQ(*second, folder + "/Kiv-2026-12-15-093000-2.mp4");
    struct stat info {};
    ASSERT_EQ(::stat(second->c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries. 0600 lets the owner read and
    // write and gives nobody else access.
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    EXPECT_EQ(*createRecordingFile(folder, local), folder + "/Kiv-2026-12-15-093000-3.mp4");

    // A folder that cannot be made is an error, not a file elsewhere.
    ASSERT_TRUE(base::writeFileAtomically(home.file("plain"), "x"));
    // A regular file stands where a parent folder is needed, so making the folder fails whatever
    // the user's permissions are.
    EXPECT_FALSE(createRecordingFile(home.file("plain") + "/Kiv", local));
}

// Answers only when the test says so, as a capture that takes its time.
class HeldCapturer final : public WindowCapturer {
public:
    bool isAvailable() const override { return available; }
    void start(CaptureRequest request, Started started, OutputFailed failed) override
    {
        // Each start is kept in order, so the size of this list tells how many captures were asked
        // for.
        requests.push_back(std::move(request));
        pendingStart = std::move(started);
        // Kept after the stop as well, so a test can report a failure when the recording is
        // already over.
        outputFailed = std::move(failed);
    }
    // Nothing is answered here. A filled pendingStop therefore means that a stop was asked for,
    // and an empty one that none was.
    void stop(Stopped stopped) override { pendingStop = std::move(stopped); }

    bool available { true };
    std::vector<CaptureRequest> requests;
    Started pendingStart;
    Stopped pendingStop;
    OutputFailed outputFailed;
};

class RecordingStateTest : public ::testing::Test {
protected:
    // The window is read through a lambda at the time of the call, so a test can change or clear
    // it after construction. The fixed localNow gives each recording the same time, so file names
    // differ only by their suffix.
    RecordingStateTest()
        : settings(home.file("config.json"))
        , recording(RecordingState::Dependencies { .capturer = capturer,
              .settings = settings,
              .scheduler = clock,
              .targetWindow = [this] { return window; },
              .folder = home.path() + "/Videos/Kiv",
              .localNow = recordingStart })
    {
    }

    // Turns "no error" into an empty string, so the tests can compare text without unwrapping the
    // optional.
    std::string lastError() const { return recording.lastError().value_or(""); }

    kiv::test::TempDir home;
    defaults::UserDefaults settings;
    ManualScheduler clock;
    HeldCapturer capturer;
    std::optional<WindowArea> window { WindowArea { .width = 801, .height = 601.5, .scale = 2 } };
    // Declared last, so it is built after the members handed to it and destroyed before them.
    RecordingState recording;
};

TEST_F(RecordingStateTest, AStartRecordsTheWindowTicksTwiceASecondAndAToggleMeanwhileDoesNothing)
{
    recording.toggle();
    recording.toggle();
    ASSERT_EQ(capturer.requests.size(), 1U) << "a second toggle during the start starts nothing";
    const auto& request = capturer.requests.front();
    EXPECT_EQ(request.area.width, 1602);
    EXPECT_EQ(request.area.height, 1202);
    EXPECT_TRUE(request.showCursor) << "the cursor is recorded when the setting is absent";
    EXPECT_EQ(request.outputPath, home.path() + "/Videos/Kiv/Kiv-2026-12-15-093000.mp4");
    // The request alone is not yet a recording: the state changes when the capturer answers the
    // start.
    EXPECT_FALSE(recording.isRecording());

    // An empty argument is a successful start. Failures are passed as std::unexpected.
    capturer.pendingStart({});
    EXPECT_TRUE(recording.isRecording());
    EXPECT_TRUE(recording.hideChrome()) << "the chrome hides when the setting is absent";
    clock.advance(std::chrono::milliseconds(1250));
    // Ticks fall at 0.5 and 1.0 seconds, so after 1250 ms the time reads 1.0, not 1.25. Sixty
    // seconds later the clock is at 61.25 and the last tick at 61.0, which gives "1:01".
    EXPECT_EQ(recording.elapsed(), 1.0);
    clock.advance(std::chrono::seconds(60));
    EXPECT_EQ(recording.elapsedString(), "1:01");

    recording.toggle();
    // This toggle arrives while the stop is unanswered and must not begin a new capture. The count
    // of two requests after the next start confirms it.
    recording.toggle();
    ASSERT_TRUE(capturer.pendingStop);
    capturer.pendingStop(fail("ffmpeg exited with status 1: broken"));
    EXPECT_EQ(lastError(), "Recording failed: ffmpeg exited with status 1: broken") << "a failed stop is not logged as stopped";
    EXPECT_FALSE(recording.isRecording());
    EXPECT_FALSE(recording.hideChrome());
    const auto elapsed = recording.elapsed();
    EXPECT_EQ(clock.pending(), 0U) << "the ticker is gone";
    EXPECT_EQ(recording.elapsed(), elapsed) << "the last time stays";
    recording.dismissError();
    EXPECT_EQ(lastError(), "") << "the bar's notice is clicked away";

    // Settings are read at every start.
    ASSERT_TRUE(settings.setBool(RecordingState::showCursorKey, false));
    ASSERT_TRUE(settings.setBool(RecordingState::hideChromeKey, false));
    recording.toggle();
    EXPECT_EQ(lastError(), "") << "a start clears the last failure";
    ASSERT_EQ(capturer.requests.size(), 2U);
    EXPECT_FALSE(capturer.requests.back().showCursor);
    // The clock gives the same second again, and the first recording's file still holds its name
    // because nothing removed it after the failed stop.
    EXPECT_EQ(capturer.requests.back().outputPath, home.path() + "/Videos/Kiv/Kiv-2026-12-15-093000-2.mp4");
    capturer.pendingStart({});
    EXPECT_FALSE(recording.hideChrome());
}

// A capture that ends by itself ends the recording: no ffmpeg is left to
// record, so the button stops, the bar says why, and the ended session is let
// go, which removes the file it left unfinished.
TEST_F(RecordingStateTest, ACaptureThatEndsByItselfEndsTheRecordingAndSaysWhy)
{
    recording.toggle();
    capturer.pendingStart({});
    ASSERT_TRUE(recording.isRecording());
    clock.advance(std::chrono::seconds(21));

    capturer.outputFailed(Error { "ffmpeg was ended by signal 9: no message" });
    EXPECT_EQ(lastError(), "Recording failed: ffmpeg was ended by signal 9: no message");
    // No toggle came before this: the failure itself made the recorder ask for the stop. It counts
    // as over once that stop is answered.
    ASSERT_TRUE(capturer.pendingStop) << "the ended session is let go";
    recording.toggle();
    EXPECT_EQ(capturer.requests.size(), 1U) << "a toggle while it is let go starts nothing";
    // The stop fails with the same reason, and the message must neither be doubled nor replaced.
    capturer.pendingStop(fail("ffmpeg was ended by signal 9: no message"));
    EXPECT_FALSE(recording.isRecording());
    EXPECT_FALSE(recording.hideChrome());
    EXPECT_EQ(clock.pending(), 0U) << "the ticker is gone";
    EXPECT_EQ(recording.elapsedString(), "0:21");
    EXPECT_EQ(lastError(), "Recording failed: ffmpeg was ended by signal 9: no message") << "the reason stays until dismissed";

    // A late word of the same end, after the recording is over, changes nothing.
    capturer.pendingStop = nullptr;
    capturer.outputFailed(Error { "ffmpeg was ended by signal 9: no message" });
    // pendingStop was emptied just before, so a second stop request caused by the late failure
    // would show here.
    EXPECT_FALSE(capturer.pendingStop);
    EXPECT_FALSE(recording.isRecording());
}

TEST_F(RecordingStateTest, FailedStartsSayWhyAndLeaveNoFile)
{
    capturer.available = false;
    recording.start();
    EXPECT_EQ(lastError(), "Screen recording is not available on this system.");
    // Availability is checked before the capturer is asked for anything, so no request is made.
    EXPECT_TRUE(capturer.requests.empty());

    capturer.available = true;
    window.reset();
    recording.start();
    EXPECT_EQ(lastError(), "Couldn't find the Kiv window to record.");

    window = WindowArea { .width = 400, .height = 300, .scale = 1 };
    recording.start();
    // A count of one also shows that the attempt without a window never reached the capturer.
    ASSERT_EQ(capturer.requests.size(), 1U);
    const auto path = capturer.requests.front().outputPath;
    capturer.pendingStart(std::unexpected(CaptureStartError { CaptureStartError::Kind::failed, "Cannot open display :9" }));
    EXPECT_EQ(lastError(), "Recording failed: Cannot open display :9");
    EXPECT_FALSE(recording.isRecording());
    // The file is created before the capturer starts, to claim its name, so a failed start has to
    // remove it again.
    EXPECT_FALSE(base::fileExists(path)) << "the empty file goes";

    recording.start();
    capturer.pendingStart(std::unexpected(CaptureStartError { CaptureStartError::Kind::unavailable, std::string(kRecordingUnavailable) }));
    // The unavailable kind shows its sentence bare, while the failed kind gets the "Recording
    // failed: " prefix.
    EXPECT_EQ(lastError(), "Screen recording is not available on this system.") << "no ffmpeg is no failure of this attempt";

    // Stopping while idle only resets.
    recording.stop();
    // None of the failed starts asked the capturer to stop, so a filled callback here could only
    // come from the idle stop.
    EXPECT_FALSE(capturer.pendingStop);
    EXPECT_FALSE(recording.isRecording());
}

TEST(BarClusterTest, WithoutAgentsThereIsNothingToPickAndTheModelIsTheDefault)
{
    kiv::test::TempDir home;
    defaults::UserDefaults settings(home.file("config.json"));
    ManualMainQueue mainQueue;
    ManualScheduler clock;
    brain::DesktopModeBridge bridge;
    agents::ActiveAgentState active { settings };
    // Never fetched: the list stays empty.
    AgentRegistryClient agents(std::string("http://127.0.0.1:9/v1/agents"), mainQueue, active);
    LLMCatalog catalog("http://127.0.0.1:9", clock, mainQueue, {});
    // The cluster is declared after the objects it is given, so it is destroyed before them.
    BarCluster cluster({ .bridge = bridge,
        .settings = settings,
        .agents = agents,
        .catalog = catalog,
        .bundledInstalled = [] { return false; },
        .keyedProviders = {},
        .mainQueue = mainQueue,
        .scheduler = clock });
    EXPECT_FALSE(cluster.hasAgents());
    EXPECT_TRUE(cluster.agentItems().isEmpty());
    EXPECT_EQ(cluster.agentLabel(), "Vello");
    EXPECT_EQ(cluster.modelLabel(), "sonnet");

    // With no agent the setup model is still recorded as the local one.
    cluster.setBundledModel();
    // The choice goes both to the settings and to the bridge, even though bundledInstalled answers
    // false here.
    EXPECT_EQ(settings.stringForKey(BarCluster::kPreferredLocalModelKey), std::optional<std::string>("kiv:setup-brain"));
    EXPECT_EQ(bridge.currentLocalModel(), "kiv:setup-brain");

    // A change made on another thread reaches the toggles through the main queue.
    std::thread([&bridge] { bridge.setWalkieTalkieVisible(true); }).join();
    // The thread has been joined, so the bridge already holds the new value. The cluster still
    // shows the old one because its update waits in the queue until drain() runs it on this
    // thread.
    EXPECT_FALSE(cluster.walkieTalkieVisible());
    mainQueue.drain();
    EXPECT_TRUE(cluster.walkieTalkieVisible());
}

} // namespace
} // namespace kiv::desktop::test
