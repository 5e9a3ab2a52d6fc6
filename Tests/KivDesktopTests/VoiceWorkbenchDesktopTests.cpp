// Voice in the running desktop: the adapter the views watch, started muted
// for the lead agent; a spoken turn from the scripted recogniser landing in
// the workbench chat and its streamed reply spoken sentence by sentence by
// the program's own speech output on the fake sound device; the Messages
// reply handler the brain was made with, and the tools a Messages turn is
// offered beside a desktop turn.

#include "ShellProgram.h"

#include "../KivBrainTests/FakeOllamaChat.h"
#include "../KivVoiceTests/FakeAudioBackend.h"
#include "../KivVoiceTests/ScriptedSpeechBackend.h"
#include "../KivVoiceTests/VoiceTestLog.h"

#include "KivBrain/Assembly/PeripheryAssembly.h"
#include "KivBrain/Assembly/ToolsAssembly.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivBrain/IMessage/IMessageBridge.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivDesktop/Voice/VoiceStatusPillModel.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivVoice/SpeechRecognizer.h"
#include "KivVoice/TTSManager.h"
#include "KivVoice/VoiceEngine.h"
#include "KivVoiceQt/VoiceEngineAdapter.h"
#include "KivVoiceQt/VoiceEngineState.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <QQmlContext>

#include <future>
#include <mutex>
#include <set>

namespace kiv::desktop::test {
namespace {

using std::chrono::milliseconds;
using voice::VoiceState;

constexpr std::string_view kQuestion = "How is it going";
// Two sentences of different lengths, so the speech output's log tells them apart.
constexpr std::string_view kFirstSentence = "Hi there.";
constexpr std::string_view kSecondSentence = "How are you doing today?";

// The tool names of a model request.
std::set<std::string> offeredTools(const std::string& requestBody)
{
    std::set<std::string> names;
    auto body = nlohmann::json::parse(requestBody, nullptr, false);
    if (body.is_object() && body.contains("tools"))
        for (const auto& tool : body["tools"])
            names.insert(tool["function"].value("name", ""));
    return names;
}

// This system has no Messages database: one message waits in this one, and
// the scripts that would send the answers are kept.
class OneMessageDatabase final : public brain::MessagesDatabase {
public:
    std::vector<brain::IMessageInbound> readNewMessages(std::int64_t sinceRowID) override
    {
        if (sinceRowID >= 1)
            return {};
        return { { .rowID = 1, .senderHandle = "+14155552671", .text = "hi", .guid = "g1", .receivedAt = {} } };
    }
    std::optional<std::int64_t> newestRowID() override { return 1; }
};

class RecordingScripts final : public brain::ScriptRunner {
public:
    brain::ScriptRunResult run(const std::string& script) override
    {
        std::lock_guard lock(mutex);
        scripts.push_back(script);
        return {};
    }
    std::vector<std::string> ran() const
    {
        std::lock_guard lock(mutex);
        return scripts;
    }

    mutable std::mutex mutex;
    std::vector<std::string> scripts;
};

class VoiceWorkbenchDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_audio = std::make_unique<voice::testing::FakeAudioBackend>();
        s_speech = std::make_unique<voice::testing::ScriptedSpeechBackend>();
        s_gate = std::make_shared<kiv::test::ChunkGate>();
        s_scripts = std::make_shared<RecordingScripts>();
        s_program = std::make_unique<ShellProgram>([](DesktopOptions& options) {
            options.audioBackend = s_audio.get();
            options.speechBackend = s_speech.get();
            options.messagesDatabase = std::make_shared<OneMessageDatabase>();
            options.messagesScripts = s_scripts;
        });
        auto& ollama = s_program->ollama;
        ollama.reply("GET", "/api/tags",
            { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kTestChatModel } } } } }.dump() });
        // The spoken question's answer streams its first sentence, then
        // waits for the test; every other turn is answered at once.
        ollama.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
            if (request.body.find(kQuestion) == std::string::npos)
                return brain::test::ollamaChatAnswering("Hello from the model.")(request);
            return { .status = 200,
                .headers = { { "Content-Type", "application/x-ndjson" } },
                .chunks = { { .bytes = ollamaChatLine(std::string(kFirstSentence) + " How are", false).dump() + "\n" },
                    { .bytes = ollamaChatLine(" you doing today?", false).dump() + "\n" + ollamaChatLine("", true).dump() + "\n", .gate = s_gate } } };
        });
        auto& app = *s_program->app;
        ASSERT_TRUE(waitFor([&app] { return app.shell().parts().appHost.activeAppID().has_value() && app.brainHost().isRunning(); }));
        s_program->clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&app] { return !app.shell().parts().appHost.bootGuardActive(); }));
        ASSERT_TRUE(s_program->passSplash());
        app.brainHost().brain()->setActiveLocalModel(std::string(kTestChatModel));
    }
    static void TearDownTestSuite()
    {
        s_program.reset();
        s_speech.reset();
        s_audio.reset();
    }

    static KivDesktopApp& app() { return *s_program->app; }
    static voice::VoiceEngine& engine() { return app().voice().parts().engine; }
    static voice::VoiceEngineAdapter& adapter() { return app().voice().parts().adapter; }
    // The adapter shows the engine's state once the event loop has run.
    static bool adapterShows(VoiceState state)
    {
        auto expected = voice::activityFlags(state);
        return waitFor([&] {
            return adapter().isListening() == expected.isListening && adapter().isSpeaking() == expected.isSpeaking
                && adapter().isThinking() == expected.isThinking;
        });
    }
    static std::uint16_t port() { return app().core().options.port; }

    static inline std::unique_ptr<voice::testing::FakeAudioBackend> s_audio;
    static inline std::unique_ptr<voice::testing::ScriptedSpeechBackend> s_speech;
    static inline std::shared_ptr<kiv::test::ChunkGate> s_gate;
    static inline std::shared_ptr<RecordingScripts> s_scripts;
    static inline std::unique_ptr<ShellProgram> s_program;
};

TEST_F(VoiceWorkbenchDesktopTest, TheVoiceStartsMutedForTheLeadAgentAndTheAdapterShowsOneActivityPerState)
{
    auto& pill = app().voice().parts().pill;
    EXPECT_TRUE(engine().isActive());
    EXPECT_EQ(engine().activeAgentID(), "vello");
    EXPECT_FALSE(engine().autoListen());
    EXPECT_TRUE(engine().workbenchMode) << "the workbench speaks the replies";
    EXPECT_TRUE(adapter().isMicMuted());
    EXPECT_TRUE(adapter().isSpeakerMuted());
    EXPECT_TRUE(pill.isMicMuted());
    EXPECT_TRUE(pill.isSpeakerMuted());
    EXPECT_EQ(pill.label(), "");
    EXPECT_EQ(app().core().engine.rootContext()->contextProperty("voiceAdapter").value<QObject*>(), &adapter());

    for (auto state : { VoiceState::thinking, VoiceState::speaking, VoiceState::idle }) {
        engine().transition(state, "test");
        EXPECT_TRUE(adapterShows(state)) << voice::voiceStateName(state);
    }
    EXPECT_TRUE(waitFor([&] { return !pill.isThinking() && !pill.isSpeaking() && !pill.isListening(); }));
}

TEST_F(VoiceWorkbenchDesktopTest, TheWalkieTalkiesMirrorOnlyFlipsTheMicrophone)
{
    voice::VoiceEngineAdapterShim shim(engine(), app().voice().parts().state);
    ASSERT_TRUE(waitFor([&] { return shim.isMicMuted() && shim.isSpeakerMuted(); }));
    auto state = engine().state();
    auto autoListen = engine().autoListen();
    shim.toggleListening();
    EXPECT_FALSE(engine().isMicMuted());
    EXPECT_EQ(engine().state(), state);
    EXPECT_EQ(engine().autoListen(), autoListen);
    EXPECT_TRUE(waitFor([&] { return !shim.isMicMuted() && !adapter().isMicMuted(); }));
    shim.toggleListening();
    EXPECT_TRUE(engine().isMicMuted());
    EXPECT_TRUE(waitFor([&] { return shim.isMicMuted(); }));
}

TEST_F(VoiceWorkbenchDesktopTest, ASpokenTurnLandsInTheWorkbenchChatAndItsReplyIsSpokenSentenceBySentence)
{
    voice::test::CapturedLines log;
    auto session = app().windows().chatSession();
    auto& speech = app().voice().parts().speechOutput;

    // The microphone's first unmute, with voice chat off: on for the same
    // agent, then listening.
    engine().deactivate();
    ASSERT_FALSE(engine().isActive());
    adapter().toggleListening();
    EXPECT_TRUE(engine().isActive());
    EXPECT_EQ(engine().state(), VoiceState::listening);
    EXPECT_TRUE(engine().autoListen());
    EXPECT_EQ(log.count("activated for agent " + engine().activeAgentID()), 1u) << fmt::format("{}", fmt::join(log.lines(), "\n"));
    EXPECT_EQ(log.count("idle → listening (user unmuted mic)"), 1u);
    ASSERT_TRUE(adapterShows(VoiceState::listening));
    adapter().toggleSpeaking();
    ASSERT_TRUE(waitFor([&] { return !adapter().isSpeakerMuted() && !adapter().isMicMuted(); }));

    s_speech->say(std::string(kQuestion));
    ASSERT_TRUE(waitFor([&] { return app().voice().recognizer().transcript() == kQuestion; }));
    s_program->clock.advance(milliseconds(4250));
    ASSERT_TRUE(waitFor([&] { return session->messages().size() >= 2 && session->messages().back().content.starts_with(kFirstSentence); }));
    const auto& turn = session->messages()[session->messages().size() - 2];
    EXPECT_EQ(turn.role, chat::ChatMessage::Role::user);
    EXPECT_EQ(turn.content, kQuestion);
    auto* panel = app().workbench().panelWindow();
    ASSERT_NE(panel, nullptr);
    // The bridge sends as the chat does; the drawer shows the turn once open.
    qobject_cast<DesktopState*>(s_program->mainWindow()->property("desktop").value<QObject*>())->setDrawerHeight(280);
    EXPECT_TRUE(waitFor([&] { return findItem(panel, "bubble_" + QString::fromStdString(turn.id.text())) != nullptr; }));

    // The first sentence is spoken while the rest of the reply is awaited.
    ASSERT_TRUE(waitFor([&] { return log.count("TTS queue: speaking sentence (9 chars") == 1; }));
    EXPECT_TRUE(session->isStreaming());
    EXPECT_EQ(engine().state(), VoiceState::speaking);
    EXPECT_EQ(log.count("TTS queue: speaking sentence (24 chars"), 0u);
    s_gate->open();
    ASSERT_TRUE(waitFor([&] { return !session->isStreaming(); }));
    // The fake device plays each sentence when told to.
    ASSERT_TRUE(waitFor([&] {
        while (s_audio->scheduledCount() > 0)
            s_audio->finishNext();
        s_program->clock.advance(milliseconds(100));
        return engine().state() == VoiceState::listening;
    }));
    auto lines = log.lines();
    auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.contains("speaking sentence (9 chars"); });
    auto second = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.contains("speaking sentence (24 chars"); });
    ASSERT_NE(second, lines.end());
    EXPECT_LT(first, second);
    EXPECT_EQ(log.count("listening → thinking (workbench mode — transcript sent)"), 1u);
    EXPECT_EQ(log.count("thinking → speaking (first chat sentence ready)"), 1u);
    EXPECT_EQ(log.count("speaking → idle (chat done — workbench bridge)"), 1u);
    EXPECT_FALSE(speech.isSpeaking());

    // Muting the speaker mid-reply silences it at once and ends the turn.
    adapter().toggleListening();
    ASSERT_TRUE(waitFor([&] { return adapter().isMicMuted(); }));
    session->send(QStringLiteral("Tell me a story please"));
    ASSERT_TRUE(waitFor([&] { return engine().state() == VoiceState::speaking; }));
    ASSERT_TRUE(speech.isSpeaking());
    adapter().toggleSpeaking();
    EXPECT_FALSE(speech.isSpeaking());
    EXPECT_FALSE(speech.isProcessingQueue());
    EXPECT_EQ(engine().state(), VoiceState::idle);
    EXPECT_EQ(log.count("speaking → idle (user muted speaker)"), 1u);
}

TEST_F(VoiceWorkbenchDesktopTest, TheMessagesHandlerAnswersWithTheModelsReply)
{
    const auto& handler = app().core().brainOptions.iMessageReply;
    ASSERT_TRUE(handler);
    brain::IMessageInbound message { .rowID = 7, .senderHandle = "+14155552671", .text = "hi", .guid = "g", .receivedAt = {} };
    auto answer = std::async(std::launch::async, [&] { return handler(message, brain::BridgeToolPolicy {}); });
    ASSERT_TRUE(waitFor([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), "Hello from the model.");
    message.text.reset();
    EXPECT_EQ(handler(message, brain::BridgeToolPolicy {}), std::nullopt);
}

TEST_F(VoiceWorkbenchDesktopTest, TurningTheMessagesSwitchOnWhileRunningStartsTheBridgeWhichAnswersAndOffStopsIt)
{
    auto& bridge = *app().brainHost().brain()->context().periphery->iMessage;
    ASSERT_FALSE(bridge.running());
    auto& settings = app().core().settings;
    ASSERT_TRUE(settings.setStringArray(brain::IMessageBridge::allowlistKey, { "(415) 555-2671" }));
    ASSERT_TRUE(settings.setInteger(brain::IMessageBridge::lastSeenRowIDKey, 0));
    ASSERT_TRUE(settings.setBool(brain::IMessageBridge::enabledKey, true));
    ASSERT_TRUE(waitFor([&] { return !s_scripts->ran().empty(); }));
    EXPECT_TRUE(bridge.running());
    EXPECT_EQ(s_scripts->ran().front(), brain::IMessageBridge::sendScript("Hello from the model.", "+14155552671"));

    ASSERT_TRUE(settings.setBool(brain::IMessageBridge::enabledKey, false));
    EXPECT_TRUE(waitFor([&] { return !bridge.running(); }));
    EXPECT_EQ(s_scripts->ran().size(), 1u);
}

TEST_F(VoiceWorkbenchDesktopTest, AMessagesTurnIsOfferedNoToolTheBridgeRefusesWhereADesktopTurnIsOfferedThem)
{
    auto toolsFor = [](const std::string& client) {
        auto before = s_program->ollama.requests().size();
        nlohmann::json attachment { { "id", "a1" }, { "filename", "notes.txt" }, { "kind", "document" }, { "mimeType", "text/plain" },
            { "originalSize", 5 }, { "wasShrunk", false }, { "dataBase64", "aGVsbG8=" } };
        nlohmann::json body { { "client", client }, { "agentId", "vello" },
            { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "" }, { "attachments", { attachment } } } }) } };
        auto answer = fetch({ .method = "POST", .url = localURL(port(), "/v1/chat/stream"), .headers = { { "Content-Type", "application/json" } }, .body = body.dump() });
        EXPECT_TRUE(answer && answer->status == 200) << (answer ? answer->body : answer.error().message);
        std::set<std::string> tools;
        auto requests = s_program->ollama.requests();
        for (auto i = before; i < requests.size(); ++i)
            if (requests[i].target == "/api/chat" && tools.empty())
                tools = offeredTools(requests[i].body);
        return tools;
    };
    auto desktop = toolsFor("desktop");
    EXPECT_TRUE(desktop.contains("app_invoke")) << desktop.size();
    auto messages = toolsFor("messages");
    EXPECT_FALSE(messages.empty());
    const auto& host = *app().brainHost().brain()->context().tools->toolHost;
    auto allowed = [&](const std::string& name) { return brain::BridgeToolPolicy::allows(host.capabilityOf(name)); };
    for (const auto& name : messages)
        EXPECT_TRUE(allowed(name)) << name;
    for (const auto& name : desktop)
        EXPECT_EQ(messages.contains(name), allowed(name)) << name;
}

} // namespace
} // namespace kiv::desktop::test
