// The voice conversation as the desktop program makes it: armed muted for
// the active agent at start-up, then, unmuted, an utterance from the
// scripted recogniser streamed through the program's own gateway to the
// fake local model and spoken sentence by sentence through the fake sound
// device; the muted, empty, timed-out and gateway-down turns; workbench mode.

#include "DesktopTestSupport.h"

#include "../KivBrainTests/FakeOllamaChat.h"
#include "../KivVoiceTests/FakeAudioBackend.h"
#include "../KivVoiceTests/ScriptedSpeechBackend.h"
#include "../KivVoiceTests/VoiceTestLog.h"

#include "RunningDesktop.h"
#include "KivDesktop/Voice/VoiceStatusPillModel.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivVoice/SpeechRecognizer.h"
#include "KivVoice/TTSManager.h"
#include "KivVoice/VoiceEngine.h"
#include "KivVoiceQt/VoiceEngineState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace kiv::desktop::test {
namespace {

using std::chrono::milliseconds;
using voice::VoiceState;

constexpr std::string_view kToken = "voice-turn-secret-token";

class VoiceDesktop {
public:
    VoiceDesktop()
        : token("KIV_GATEWAY_TOKEN", std::string(kToken))
    {
        application();
        // The lead persona's own model, so the turn goes to it unchanged.
        ollama.reply("GET", "/api/tags", { 200, { { "Content-Type", "application/json" } }, R"({"models":[{"name":"gemma4:26b"}]})" });
        ollama.handle("POST", "/api/chat", [this](const kiv::test::ReceivedRequest& request) {
            std::string content;
            {
                std::lock_guard lock(mutex);
                content = reply;
            }
            return brain::test::ollamaChatAnswering(content)(request);
        });
        auto options = desktopOptions({ .root = home.path(), .modelServer = ollama.baseUrl(), .clock = &clock, .ownHome = false });
        options.audioBackend = &audio;
        options.speechBackend = &speech;
        app = launchDesktop(std::move(options));
    }

    void answer(std::string content)
    {
        std::lock_guard lock(mutex);
        reply = std::move(content);
    }

    voice::VoiceEngine& voice() { return app->voice().parts().engine; }

    // Speaks into the listening recogniser and lets the silence end it.
    void utter(const std::string& text)
    {
        ASSERT_EQ(voice().state(), VoiceState::listening);
        speech.say(text);
        ASSERT_TRUE(waitFor([&] { return app->voice().recognizer().transcript() == text; }));
        clock.advance(milliseconds(4250));
    }

    // Plays what the speech output hands the sound device, and lets the
    // turn's 100 ms waits run, until the turn has ended.
    bool speakToTheEnd()
    {
        return waitFor([&] {
            while (audio.scheduledCount() > 0)
                audio.finishNext();
            clock.advance(milliseconds(100));
            return voice().state() != VoiceState::speaking;
        });
    }

    kiv::test::TempDir home;
    kiv::test::ScopedEnv token;
    kiv::test::TestHttpServer ollama;
    ManualScheduler clock;
    voice::testing::FakeAudioBackend audio;
    voice::testing::ScriptedSpeechBackend speech;
    std::mutex mutex;
    std::string reply;
    std::unique_ptr<KivDesktopApp> app;
};

TEST(VoiceConversationTest, AnUtteranceIsStreamedThroughTheGatewayAndSpokenSentenceBySentence)
{
    VoiceDesktop desktop;
    ASSERT_TRUE(waitFor([&] { return desktop.app->brainHost().isRunning() || desktop.app->brainHost().startupError(); }));
    ASSERT_TRUE(desktop.app->brainHost().isRunning());
    voice::test::CapturedLines log;

    // Armed at start-up for the active agent, muted both ways, not listening.
    auto& voice = desktop.voice();
    auto& pill = desktop.app->voice().parts().pill;
    EXPECT_TRUE(voice.isActive());
    EXPECT_EQ(voice.activeAgentID(), "vello");
    EXPECT_TRUE(voice.isMicMuted());
    EXPECT_TRUE(voice.isMuted());
    EXPECT_FALSE(voice.autoListen());
    EXPECT_TRUE(pill.isMicMuted());
    EXPECT_TRUE(pill.isSpeakerMuted());
    EXPECT_EQ(voice.state(), VoiceState::idle);

    desktop.answer("Hello there. How are you?");
    auto& state = desktop.app->voice().state();
    state.setMuted(false);
    state.setMicMuted(false);
    state.setAutoListen(true);
    EXPECT_FALSE(pill.isMicMuted());
    std::vector<std::string> states;
    QObject::connect(&state, &voice::VoiceEngineState::stateChanged, [&] { states.push_back(state.state().toStdString()); });
    voice.listen();
    EXPECT_TRUE(pill.isListening());
    desktop.utter("How is it going");
    ASSERT_TRUE(waitFor([&] { return voice.state() == VoiceState::speaking; }));
    EXPECT_TRUE(pill.isSpeaking());
    ASSERT_TRUE(desktop.speakToTheEnd());
    desktop.clock.advance(milliseconds(300));
    EXPECT_EQ(voice.state(), VoiceState::listening);
    EXPECT_EQ(states, (std::vector<std::string> { "listening", "thinking", "speaking", "idle", "listening" }));
    EXPECT_EQ(desktop.audio.played.size(), 2u);
    EXPECT_EQ(voice.lastAssistantResponse(), "Hello there. How are you?");
    EXPECT_EQ(pill.lastAssistantUtterance(), "Hello there. How are you?");
    EXPECT_EQ(log.count("Voice: thinking → speaking (first sentence ready)"), 1u);
    EXPECT_EQ(log.count("Voice: speaking → idle (speech complete)"), 1u);
    EXPECT_EQ(log.count(std::string(kToken)), 0u);

    // Speech that never finishes is stopped after 600 waits of 100 ms.
    desktop.utter("Tell me more");
    ASSERT_TRUE(waitFor([&] { return voice.state() == VoiceState::speaking; }));
    ASSERT_TRUE(waitFor([&] { return log.count("Voice: got response") == 2; }));
    for (int wait = 0; wait < 600; ++wait)
        desktop.clock.advance(milliseconds(100));
    EXPECT_EQ(log.count("[WARN] [Voice] Voice: TTS timeout after 60s — forcing stop"), 1u);
    EXPECT_EQ(log.count("Voice: speaking → idle (speech complete)"), 2u);
    EXPECT_FALSE(desktop.app->voice().parts().speechOutput.isSpeaking());

    // Muted, the reply is only published.
    desktop.clock.advance(milliseconds(300));
    state.setMuted(true);
    desktop.answer("Quietly now. Very quietly.");
    auto played = desktop.audio.played.size();
    desktop.utter("Whisper something");
    ASSERT_TRUE(waitFor([&] { return log.count("(muted — skipped TTS)") == 1; }));
    EXPECT_EQ(voice.lastAssistantResponse(), "Quietly now. Very quietly.");
    EXPECT_EQ(desktop.audio.played.size(), played);
    EXPECT_EQ(desktop.audio.scheduledCount(), 0u);

    // Workbench mode: published and thinking, nothing sent.
    desktop.clock.advance(milliseconds(300));
    voice.workbenchMode = true;
    desktop.utter("Open the canvas");
    ASSERT_TRUE(waitFor([&] { return voice.state() == VoiceState::thinking; }));
    EXPECT_EQ(voice.lastUserTranscript(), "Open the canvas");
    EXPECT_TRUE(voice.consumeVoiceTrigger());
    EXPECT_TRUE(log.count("(workbench mode — transcript sent)") == 1);
    voice.workbenchMode = false;
    voice.transition(VoiceState::listening, "test");

    // A model that says nothing; the workbench utterance never reached it.
    desktop.answer("");
    desktop.utter("Anything at all");
    ASSERT_TRUE(waitFor([&] { return log.count("(empty response)") == 1; }));
    auto asked = [&](const std::string& text) {
        auto requests = desktop.ollama.requests();
        return std::count_if(requests.begin(), requests.end(), [&](const auto& request) { return request.body.find(text) != std::string::npos; });
    };
    EXPECT_GT(asked("Anything at all"), 0);
    EXPECT_EQ(asked("Open the canvas"), 0);

    // With the gateway gone the turn ends in an error line and idle.
    desktop.clock.advance(milliseconds(300));
    desktop.app->brainHost().shutdown();
    ASSERT_TRUE(desktop.app->brainHost().waitUntilIdle(std::chrono::seconds(30)));
    desktop.utter("Are you there");
    ASSERT_TRUE(waitFor([&] { return log.count("[ERROR] [Voice] Voice gateway error: ") == 1; }));
    EXPECT_EQ(log.count("Voice: thinking → idle (error)"), 1u);
}

} // namespace
} // namespace kiv::desktop::test
