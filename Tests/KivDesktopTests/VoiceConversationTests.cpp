// The voice conversation as the desktop program makes it: armed muted for
// the active agent at start-up, then, unmuted, an utterance from the
// scripted recogniser sent through the workbench chat and the program's own
// gateway to the fake local model, and spoken sentence by sentence through
// the fake sound device; the muted and empty turns.

#include "DesktopTestSupport.h"

#include "../KivBrainTests/FakeOllamaChat.h"
#include "../KivVoiceTests/FakeAudioBackend.h"
#include "../KivVoiceTests/ScriptedSpeechBackend.h"
#include "../KivVoiceTests/VoiceTestLog.h"

#include "RunningDesktop.h"
#include "KivChat/ChatViewModel.h"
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
    // The program goes first, then the handlers, which use the members
    // declared after the server.
    ~VoiceDesktop()
    {
        app.reset();
        ollama.stop();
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

    // Plays what the speech output hands the sound device until `count`
    // buffers were played. The clock stands still meanwhile: the turn gives
    // up on speech after a minute of its clock, and a loaded machine may take
    // longer than a clock run by the test to synthesise the next sentence.
    bool playUntil(std::size_t count)
    {
        return waitFor([&] {
            while (audio.scheduledCount() > 0)
                audio.finishNext();
            return audio.played.size() >= count;
        });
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

TEST(VoiceConversationTest, UtterancesGoThroughTheWorkbenchChatWhetherSpokenMutedOrUnanswered)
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
    EXPECT_TRUE(waitFor([&] { return pill.isMicMuted() && pill.isSpeakerMuted(); }));
    EXPECT_EQ(voice.state(), VoiceState::idle);

    desktop.answer("Hello there. How are you?");
    auto& state = desktop.app->voice().state();
    state.setMuted(false);
    state.setMicMuted(false);
    state.setAutoListen(true);
    EXPECT_TRUE(waitFor([&] { return !pill.isMicMuted(); }));
    std::vector<std::string> states;
    QObject::connect(&state, &voice::VoiceEngineState::stateChanged, [&] { states.push_back(state.state().toStdString()); });
    voice.listen();
    EXPECT_TRUE(waitFor([&] { return pill.isListening(); }));
    desktop.utter("How is it going");
    ASSERT_TRUE(waitFor([&] { return voice.state() == VoiceState::speaking; }));
    EXPECT_TRUE(waitFor([&] { return pill.isSpeaking(); }));
    ASSERT_TRUE(desktop.playUntil(2)) << desktop.audio.played.size();
    ASSERT_TRUE(desktop.speakToTheEnd());
    desktop.clock.advance(milliseconds(300));
    EXPECT_EQ(voice.state(), VoiceState::listening);
    EXPECT_EQ(states, (std::vector<std::string> { "listening", "thinking", "speaking", "idle", "listening" }));
    EXPECT_EQ(desktop.audio.played.size(), 2u);
    auto session = desktop.app->windows().chatSession();
    ASSERT_GE(session->messages().size(), 2u);
    EXPECT_EQ(session->messages().back().content, "Hello there. How are you?");
    EXPECT_EQ(log.count(std::string(kToken)), 0u);

    // Muted, the reply is only shown.
    state.setMuted(true);
    desktop.answer("Quietly now. Very quietly.");
    auto played = desktop.audio.played.size();
    desktop.utter("Whisper something");
    ASSERT_TRUE(waitFor([&] { return log.count("thinking → idle (chat done — workbench bridge)") == 1; }));
    EXPECT_EQ(session->messages().back().content, "Quietly now. Very quietly.");
    EXPECT_EQ(desktop.audio.played.size(), played);
    EXPECT_EQ(desktop.audio.scheduledCount(), 0u);
    EXPECT_EQ(log.count("(first chat sentence ready)"), 1u);

    // A model that says nothing: back to idle all the same.
    desktop.clock.advance(milliseconds(300));
    state.setMuted(false);
    auto turnsDone = [&](std::size_t count) {
        return waitFor([&] {
            while (desktop.audio.scheduledCount() > 0)
                desktop.audio.finishNext();
            desktop.clock.advance(milliseconds(100));
            return log.count("(chat done — workbench bridge)") == count;
        });
    };
    desktop.answer("");
    desktop.utter("Anything at all");
    ASSERT_TRUE(turnsDone(3));
    EXPECT_NE(voice.state(), VoiceState::thinking);
}

} // namespace
} // namespace kiv::desktop::test
