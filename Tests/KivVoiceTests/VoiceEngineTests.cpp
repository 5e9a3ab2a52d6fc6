// The voice engine's state machine over the fake sound device, a scripted
// recogniser and the real speech output: transitions and their log lines,
// activation, the automatic re-arm, accepted utterances in each mode, the
// voice chosen per agent, media keys and the levels it shows.

#include "AudioEngineTestSupport.h"
#include "ScriptedSpeechBackend.h"

#include "KivHttp/HttpClient.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivVoice/SpeechRecognizer.h"
#include "KivVoice/TTSManager.h"
#include "KivVoice/VoiceEngine.h"
#include "KivVoice/VoiceTurn.h"

#include <gtest/gtest.h>

namespace kiv::voice::testing {
namespace {

using std::chrono::milliseconds;

// Keeps the handler it is given, so that a test presses the media key by calling it.
class RecordingRemote final : public RemoteCommandCenter {
public:
    void setHandler(std::function<void()> onCommand) override { handler = std::move(onCommand); }
    std::function<void()> handler;
};

// The voice engine takes the other members by reference, so it is declared last: it is built after
// them and destroyed before them. Speech output gets no Piper, cloud or other function here, which
// leaves the system voice as the one that can sound. The gateway is a real local test server, so a
// test can check whether the engine sent it anything.
struct VoiceFixture : EngineFixture {
    ScriptedSpeechBackend speechBackend;
    SpeechRecognizer recognizer { { engine, speechBackend, mainQueue, scheduler } };
    TTSManager tts { { engine, mainQueue, scheduler, {}, {}, {} } };
    notify::NotificationCenter center;
    http::HttpClient http;
    kiv::test::TestHttpServer gateway;
    RecordingRemote remote;
    VoiceEngine voice { { tts, recognizer, engine, mainQueue, scheduler, settings, center, http,
        [this] { return GatewayAccess { .baseURL = gateway.baseUrl(), .token = std::nullopt }; }, &remote } };

    // Active, listening, with the activation's own steps done.
    void startListening()
    {
        // The order matters. Activation posts its permission step to the main queue, and the
        // listening delay starts once that step has run, so advancing the clock before the drain
        // would not start listening.
        voice.activate("vello");
        mainQueue.drain();
        scheduler.advance(VoiceEngine::kActivateListenDelay);
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(voice.state(), VoiceState::listening);
    }

    void utter(const std::string& text)
    {
        // The first drain delivers the words to the recogniser. The clock then passes the pause
        // after which an utterance is accepted, and the second drain runs what the acceptance
        // posted. Without the pause the words stay pending, which the orb tap test relies on.
        speechBackend.say(text);
        mainQueue.drain();
        scheduler.advance(milliseconds(6000));
        mainQueue.drain();
    }
};

TEST(VoiceEngineTest, ActivationListensAfterItsPermissionStepAndTransitionsAreLoggedOnce)
{
    VoiceFixture fixture;
    fixture.voice.activate("vello");
    EXPECT_TRUE(fixture.voice.isActive());
    EXPECT_EQ(fixture.voice.state(), VoiceState::idle);
    EXPECT_TRUE(fixture.log.contains("[DEBUG] [Voice] activated for agent vello"));
    // The first listen after activation has its own delay and does not go through the re-arm that
    // writes this line.
    EXPECT_FALSE(fixture.log.contains("auto-listen task spawning"));
    fixture.mainQueue.drain();
    EXPECT_TRUE(fixture.log.contains("[DEBUG] [Voice] Voice permissions — mic: true, speech: true"));
    // 299 ms is still too early and one more millisecond reaches the 300 ms delay, which pins the
    // limit from both sides.
    fixture.scheduler.advance(milliseconds(299));
    EXPECT_EQ(fixture.voice.state(), VoiceState::idle);
    fixture.scheduler.advance(milliseconds(1));
    EXPECT_EQ(fixture.voice.state(), VoiceState::listening);
    EXPECT_TRUE(fixture.log.contains("idle → listening (auto-listen after activate)"));
    EXPECT_TRUE(fixture.recognizer.isListening());

    // A transition to the current state does nothing: no log line, and no second recognition task
    // beside the one already running.
    auto before = fixture.log.lines().size();
    fixture.voice.transition(VoiceState::listening, "again");
    EXPECT_EQ(fixture.log.lines().size(), before);
    EXPECT_EQ(fixture.speechBackend.tasks.size(), 1u);

    // Idle re-arms listening after one 50 ms step when speech is silent.
    fixture.voice.transition(VoiceState::idle, "test");
    EXPECT_FALSE(fixture.recognizer.isListening());
    EXPECT_TRUE(fixture.log.contains("auto-listen task spawning (oldState=listening)"));
    // The same check from both sides for the re-arm: idle at 49 ms, listening at 50 ms.
    fixture.scheduler.advance(milliseconds(49));
    EXPECT_EQ(fixture.voice.state(), VoiceState::idle);
    fixture.scheduler.advance(milliseconds(1));
    EXPECT_EQ(fixture.voice.state(), VoiceState::listening);
    EXPECT_TRUE(fixture.log.contains("[DEBUG] [Voice] idle → listening (auto-listen)"));

    // With automatic listening off, going idle logs the reason and starts no timer that could
    // listen later, as the full second shows.
    fixture.voice.setAutoListen(false);
    fixture.voice.transition(VoiceState::idle, "test");
    EXPECT_TRUE(fixture.log.contains("auto-listen NOT spawned — autoListen=false active=true micMuted=false"));
    fixture.scheduler.advance(milliseconds(1000));
    EXPECT_EQ(fixture.voice.state(), VoiceState::idle);

    // Another agent switches the voice but not the state.
    fixture.voice.activate("nova");
    EXPECT_EQ(fixture.voice.activeAgentID(), "nova");
    EXPECT_EQ(fixture.voice.state(), VoiceState::idle);
    EXPECT_TRUE(fixture.log.contains("switched to agent nova"));

    fixture.voice.deactivate();
    EXPECT_FALSE(fixture.voice.isActive());
}

TEST(VoiceEngineTest, OnlyTheNewestReArmFiresAndAMutedMicrophoneSkipsIt)
{
    VoiceFixture fixture;
    fixture.startListening();
    // Each move to idle arms its own 50 ms wait. The second supersedes the first, so when the time
    // is up one reports that it was cancelled and one listens.
    fixture.voice.transition(VoiceState::thinking, "test");
    fixture.voice.transition(VoiceState::idle, "first");
    fixture.voice.transition(VoiceState::thinking, "test");
    fixture.voice.transition(VoiceState::idle, "second");
    fixture.scheduler.advance(milliseconds(50));
    EXPECT_EQ(fixture.log.count("auto-listen cancelled before re-arm"), 1);
    // The count covers the whole test including startListening, whose first listen is logged with
    // other words.
    EXPECT_EQ(fixture.log.count("auto-listen: listening"), 1);
    EXPECT_EQ(fixture.voice.state(), VoiceState::listening);

    // Speech still playing holds the re-arm for up to 300 ms.
    fixture.tts.engine = "system";
    // The main queue is not drained from here on, so the sentence stays in progress and keeps the
    // re-arm waiting.
    fixture.tts.queueSentence("Still talking here.");
    ASSERT_TRUE(fixture.tts.isProcessingQueue());
    fixture.voice.transition(VoiceState::idle, "third");
    fixture.scheduler.advance(milliseconds(250));
    EXPECT_EQ(fixture.voice.state(), VoiceState::idle);
    // Muted after 250 ms of the hold, when the re-arm is already waiting. At 300 ms it looks at
    // the state again before listening, so it sees the mute and skips, even though the microphone
    // was open when it was armed.
    fixture.voice.setMicMuted(true);
    fixture.scheduler.advance(milliseconds(50));
    EXPECT_EQ(fixture.voice.state(), VoiceState::idle);
    EXPECT_TRUE(fixture.log.contains("auto-listen skipped — state=idle active=true micMuted=true"));
    // Ends the sentence that is still queued before the fixture is taken down.
    fixture.tts.stop();
}

TEST(VoiceEngineTest, AcceptedUtterancesArePublishedAndEachModeRoutesThemItsWay)
{
    VoiceFixture fixture;
    fixture.startListening();
    // White space alone is not an utterance: nothing is published, the trigger count stays at 0
    // and listening goes on.
    fixture.utter("  \n ");
    EXPECT_EQ(fixture.voice.state(), VoiceState::listening);
    EXPECT_EQ(fixture.voice.voiceChatTrigger(), 0);

    fixture.voice.chamberMode = true;
    fixture.utter("Hello there.");
    EXPECT_EQ(fixture.voice.lastUserTranscript(), "Hello there.");
    EXPECT_EQ(fixture.voice.voiceChatTrigger(), 1);
    EXPECT_TRUE(fixture.log.contains("listening → idle (chamber mode — transcript sent)"));
    // Chamber mode does not wait for an answer. It goes through idle, so the usual 50 ms re-arm
    // brings listening back for the next utterance.
    fixture.scheduler.advance(milliseconds(50));
    EXPECT_EQ(fixture.voice.state(), VoiceState::listening);

    fixture.voice.chamberMode = false;
    fixture.voice.workbenchMode = true;
    fixture.utter("Open the canvas.");
    // The count runs on across modes: one for the chamber utterance and one for this.
    EXPECT_EQ(fixture.voice.voiceChatTrigger(), 2);
    EXPECT_EQ(fixture.voice.state(), VoiceState::thinking);
    EXPECT_TRUE(fixture.log.contains("listening → thinking (workbench mode — transcript sent)"));
    EXPECT_FALSE(fixture.recognizer.isListening());
    // Two utterances have been published by now, yet one call uses up the trigger. It tells
    // whether there is something new, not how many.
    EXPECT_TRUE(fixture.voice.consumeVoiceTrigger());
    EXPECT_FALSE(fixture.voice.consumeVoiceTrigger());
    // Even after a second the gateway has seen no request. In this mode the engine publishes the
    // transcript and leaves the sending to whoever consumes the trigger.
    fixture.scheduler.advance(milliseconds(1000));
    fixture.mainQueue.drain();
    EXPECT_TRUE(fixture.gateway.requests().empty());

    // An orb tap while thinking cancels; while listening it takes what was heard.
    fixture.voice.handleOrbTap();
    EXPECT_TRUE(fixture.log.contains("thinking → idle (cancelled)"));
    fixture.scheduler.advance(milliseconds(50));
    ASSERT_EQ(fixture.voice.state(), VoiceState::listening);
    // Heard but not yet accepted, because the clock is not advanced. The tap below takes the words
    // without waiting for the pause.
    fixture.speechBackend.say("half a thought");
    fixture.mainQueue.drain();
    fixture.voice.handleOrbTap();
    EXPECT_EQ(fixture.voice.lastUserTranscript(), "half a thought");
    EXPECT_EQ(fixture.voice.state(), VoiceState::thinking);
    EXPECT_TRUE(fixture.voice.consumeVoiceTrigger());
}

TEST(VoiceEngineTest, AnAgentsVoiceComesFromTheResolverTheSavedNoticeAndTheGlobalOverride)
{
    VoiceFixture fixture;
    // Answers inside the call. For "ghost" it answers with no configuration, which is different
    // from a configuration with empty fields.
    fixture.voice.agentVoiceResolver = [](const std::string& id, std::function<void(std::optional<VoiceEngine::AgentVoiceConfig>)> answer) {
        if (id == "ghost")
            return answer(std::nullopt);
        answer(VoiceEngine::AgentVoiceConfig { .voiceEngine = "system", .piperVoiceID = "", .elevenLabsVoiceID = "", .systemVoiceIdentifier = "en-gb" });
    };
    fixture.voice.activate("nova");
    fixture.mainQueue.drain();
    EXPECT_EQ(fixture.tts.engine, "system");
    // The speech output's agentID names the Piper voice. The configuration leaves that voice
    // empty, so the agent's own id is used.
    EXPECT_EQ(fixture.tts.agentID, "nova");
    EXPECT_EQ(fixture.tts.elevenLabsVoiceID, TTSManager::defaultElevenLabsVoice);
    EXPECT_EQ(fixture.tts.systemVoiceIdentifier, "en-gb");
    EXPECT_TRUE(fixture.log.contains("applied nova config — engine=system"));

    fixture.tts.elevenLabsVoiceID = "custom";
    fixture.voice.activate("ghost");
    fixture.mainQueue.drain();
    // Without a configuration the previous agent's voice settings stay in place, although "ghost"
    // is now the active agent.
    EXPECT_EQ(fixture.tts.agentID, "nova");

    // The active agent is "ghost", so a notice about "nova" must not reach the speech output.
    fixture.center.post(std::string(VoiceEngine::kVoiceConfigSaved), { { "agentID", "nova" }, { "voiceEngine", "elevenlabs" } });
    fixture.mainQueue.drain();
    EXPECT_EQ(fixture.tts.engine, "system") << "another agent's notice is ignored";
    fixture.center.post(std::string(VoiceEngine::kVoiceConfigSaved), { { "agentID", "ghost" }, { "voiceEngine", "elevenlabs" },
                                                                          { "piperVoiceID", "amy" }, { "elevenLabsVoiceID", "" } });
    fixture.mainQueue.drain();
    EXPECT_EQ(fixture.tts.engine, "elevenlabs");
    // This time a Piper voice is given and replaces the agent's id.
    EXPECT_EQ(fixture.tts.agentID, "amy");
    // An empty cloud voice in the notice leaves the present one alone.
    EXPECT_EQ(fixture.tts.elevenLabsVoiceID, "custom");
    EXPECT_TRUE(fixture.log.contains("per-agent reapply for ghost — engine=elevenlabs, piperVoice=amy"));

    // The notice below asks for "system", but with the global switch on the global engine and
    // Piper voice win. The notice merely causes the settings to be applied again.
    fixture.settings.setBool(VoiceEngine::kUseGlobalKey, true);
    fixture.settings.setString(VoiceEngine::kGlobalEngineKey, "kiv");
    fixture.settings.setString(VoiceEngine::kGlobalPiperVoiceKey, "lessac");
    fixture.center.post(std::string(VoiceEngine::kVoiceConfigSaved), { { "agentID", "ghost" }, { "voiceEngine", "system" } });
    fixture.mainQueue.drain();
    EXPECT_EQ(fixture.tts.engine, "kiv");
    EXPECT_EQ(fixture.tts.agentID, "lessac");
    EXPECT_TRUE(fixture.log.contains("global override applied — engine=kiv, piperVoice=lessac"));
}

TEST(VoiceEngineTest, AMediaKeyInterruptsOnlySpeechAndLevelsFollowTheState)
{
    VoiceFixture fixture;
    fixture.startListening();
    ASSERT_TRUE(fixture.remote.handler);
    // A key press while listening has to change nothing, since there is no speech to interrupt.
    fixture.remote.handler();
    fixture.mainQueue.drain();
    EXPECT_EQ(fixture.voice.state(), VoiceState::listening);
    // While listening, the levels are the recogniser's history at its full length. Once idle, the
    // list is empty and the peak is zero.
    EXPECT_EQ(fixture.voice.currentAudioLevels().size(), SpeechRecognizer::kLevelHistoryLength);

    // Keeps the interrupt's move to idle from arming a new listen, so the idle levels can be
    // checked.
    fixture.voice.setAutoListen(false);
    fixture.tts.engine = "system";
    fixture.voice.transition(VoiceState::speaking, "test");
    fixture.tts.queueSentence("A long answer.");
    fixture.remote.handler();
    fixture.mainQueue.drain();
    EXPECT_TRUE(fixture.log.contains("remote interrupt (AirPods/headphone button)"));
    EXPECT_TRUE(fixture.log.contains("speaking → idle (remote interrupt)"));
    EXPECT_FALSE(fixture.tts.isProcessingQueue());
    EXPECT_TRUE(fixture.voice.currentAudioLevels().empty());
    EXPECT_EQ(fixture.voice.peakAudioLevel(), 0.0f);
}

// Nothing to hear from (no capture device, as when no sound server
// answers): asked to listen, the voice stays idle instead of showing
// "Listening", and the recogniser holds the reason.
TEST(VoiceEngineTest, WithNothingToHearFromTheVoiceStaysIdle)
{
    VoiceFixture fixture;
    // The name and the input format are both cleared, so the fake device offers nothing to record
    // from.
    fixture.backend.captureName.clear();
    fixture.backend.input = {};
    fixture.voice.activate("vello");
    fixture.mainQueue.drain();
    // Asks directly instead of waiting for the delayed listen after activation.
    fixture.voice.listen();
    EXPECT_EQ(fixture.voice.state(), VoiceState::idle);
    EXPECT_FALSE(fixture.recognizer.isListening());
    // The ASSERT ends the test if no error is held, before the next line dereferences it.
    ASSERT_TRUE(fixture.recognizer.error().has_value());
    EXPECT_EQ(*fixture.recognizer.error(), SpeechRecognizer::kMicrophoneRequired);
}

TEST(SentenceCutTest, ASentenceEndsAtAMarkThatWhiteSpaceFollows)
{
    // The point in "3.5" is followed by a digit, so the first cut comes after "out.". Each call
    // removes the sentence from the buffer together with the white space after it, here two spaces
    // and then a line break, and "OK" stays because it has no mark.
    std::string buffer = "Version 3.5 is out. Really?  Yes!\nOK";
    EXPECT_EQ(takeSentence(buffer), "Version 3.5 is out.");
    EXPECT_EQ(takeSentence(buffer), "Really?");
    EXPECT_EQ(takeSentence(buffer), "Yes!");
    EXPECT_EQ(takeSentence(buffer), std::nullopt);
    EXPECT_EQ(buffer, "OK");
    // A mark at the very end is not enough: the text is streamed, and the next piece could
    // continue it, as "3." continues to "3.5".
    buffer = "Done.";
    EXPECT_EQ(takeSentence(buffer), std::nullopt);
}

} // namespace
} // namespace kiv::voice::testing
