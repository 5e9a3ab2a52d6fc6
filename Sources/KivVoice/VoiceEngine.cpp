/*
 * Runs the voice conversation as a state machine: a finalized transcript moves it from listening
 * to thinking and on to the gateway, or is only published in chamber and workbench modes. The move
 * itself stops whatever the state being left was using, starts the recognizer when listening
 * begins, and on idle may schedule a re-arm that listens again after a short wait. Activation
 * first writes the agent's voice into the speech output, then asks for permissions, then listens
 * after a delay. Callbacks from the recognizer, the notification center and the media keys come in
 * through the main queue and check m_alive before they touch the engine.
 */
#include "KivVoice/VoiceEngine.h"

#include "KivBase/Json.h"
#include "KivBase/NlohmannJson.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivText/Text.h"
#include "KivVoice/AudioEngine.h"
#include "KivVoice/SpeechRecognizer.h"
#include "KivVoice/TTSManager.h"
#include "KivVoice/VoiceLog.h"
#include "KivVoice/VoiceTurn.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace kiv::voice {

namespace {

// Indexed by the value of VoiceState, so the order must match the enum: thinking is 2 and gives
// "thinking". A new state needs its name at the same position.
constexpr std::array<std::string_view, 4> kStateNames { "idle", "listening", "thinking", "speaking" };

constexpr VoiceLog voiceLog { VoiceEngine::kLogSubsystem };

const char* flag(bool value) { return value ? "true" : "false"; }

// A missing entry reads as an empty string, which reapplyAgentVoice treats as not given.
std::string stringEntry(const nlohmann::json& object, const char* key) { return json::stringIfPresent(object, key).value_or(""); }

} // namespace

std::string_view voiceStateName(VoiceState state)
{
    return kStateNames[static_cast<std::size_t>(state)];
}

// The match is exact and case-sensitive; an unknown name gives nothing instead of a default state.
std::optional<VoiceState> voiceStateFrom(std::string_view name)
{
    for (std::size_t i = 0; i < kStateNames.size(); ++i)
        if (kStateNames[i] == name)
            return static_cast<VoiceState>(i);
    return std::nullopt;
}

// A pending automatic re-arm: up to five 50 ms waits while speech is busy,
// one more in every case, then listening if nothing changed meanwhile.
struct VoiceEngine::RearmTask {
    // Looked at only after the last wait, so a cancelled task keeps polling until then.
    bool cancelled { false };
    int busyPolls { 0 };
    bool finalWait { false };
    ScheduledCall call;
};

VoiceEngine::VoiceEngine(Dependencies dependencies)
    : m_tts(dependencies.tts)
    , m_speech(dependencies.speech)
    , m_audio(dependencies.audio)
    , m_mainQueue(dependencies.mainQueue)
    , m_scheduler(dependencies.scheduler)
    , m_settings(std::move(dependencies.settings))
    , m_center(dependencies.center)
    , m_http(dependencies.http)
    , m_gateway(std::move(dependencies.gateway))
    , m_remoteCommands(dependencies.remoteCommands)
{
    // The text is copied into the posted task, and the weak pointer is checked when that task
    // runs, so a transcript still queued when the engine goes away is dropped.
    m_speech.onTranscriptFinalized = [this, alive = std::weak_ptr<int>(m_alive)](const std::string& text) {
        m_mainQueue.post([this, alive, text] {
            if (alive.lock())
                handleTranscriptFinalized(text);
        });
    };
    setupRemoteCommands();
    m_voiceConfigObserver = m_center.addObserver(
        std::string(kVoiceConfigSaved),
        [this, alive = std::weak_ptr<int>(m_alive)](const notify::Notification& notification) {
            if (alive.lock())
                reapplyAgentVoice(notification.userInfo);
        },
        m_mainQueue);
}

// The sources of callbacks are detached first, then m_alive is released so that work already
// posted finds it gone. The running turn is cancelled before the ended turns are let go, as
// cancelled turns are kept in that list.
VoiceEngine::~VoiceEngine()
{
    m_voiceConfigObserver.reset();
    if (m_remoteCommands)
        m_remoteCommands->setHandler({});
    m_speech.onTranscriptFinalized = nullptr;
    m_alive.reset();
    cancelStreamTask();
    m_endedTurns.clear();
}

void VoiceEngine::publish(Field field)
{
    if (m_observer)
        m_observer(field);
}

// Like the other setters built on std::exchange, it publishes only when the value really changes,
// so setting the same value twice tells observers once.
void VoiceEngine::setActive(bool value)
{
    if (std::exchange(m_ui.isActive, value) != value)
        publish(Field::isActive);
}

void VoiceEngine::setMuted(bool value)
{
    if (std::exchange(m_ui.isMuted, value) != value)
        publish(Field::isMuted);
}

void VoiceEngine::setMicMuted(bool value)
{
    if (std::exchange(m_ui.isMicMuted, value) != value)
        publish(Field::isMicMuted);
}

void VoiceEngine::setActiveAgentID(const std::string& id)
{
    if (std::exchange(m_activeAgentID, id) != id)
        publish(Field::activeAgentID);
}

void VoiceEngine::setAutoListen(bool value)
{
    if (std::exchange(m_autoListen, value) != value)
        publish(Field::autoListen);
}

void VoiceEngine::setVoiceChatTrigger(std::int64_t value)
{
    if (std::exchange(m_voiceChatTrigger, value) != value)
        publish(Field::voiceChatTrigger);
}

// Publishes even when the text is the same as before, unlike the setters above.
void VoiceEngine::setLastAssistantResponse(const std::string& text)
{
    m_lastAssistantResponse = text;
    publish(Field::lastAssistantResponse);
}

// Moving to the current state does nothing, not even a re-arm. Leaving thinking stops nothing
// here, so callers that abandon a turn call cancelStreamTask themselves.
void VoiceEngine::transition(VoiceState to, std::string_view reason)
{
    auto old = m_ui.state;
    if (to == old)
        return;
    if (old == VoiceState::listening)
        m_speech.stopListening();
    else if (old == VoiceState::speaking)
        m_tts.stop();
    m_ui.state = to;
    // Every turn moves the voice through two states; those lines are for
    // whoever follows the voice itself, not for the turn's log.
    voiceLog.debug(fmt::format("{} → {} ({})", voiceStateName(old), voiceStateName(to), reason));
    if (to == VoiceState::listening) {
        m_speech.startListening();
        // With no microphone to hear (none connected, or no sound server
        // answering) nothing listens, so the voice stands idle instead of
        // showing "Listening"; the recognizer's error says why.
        if (!m_speech.isListening()) {
            voiceLog.debug("stays idle, as nothing listens: " + m_speech.error().value_or("the recognizer did not start"));
            m_ui.state = VoiceState::idle;
        }
    }
    // Published after the recognizer has started or failed, so observers are told of the state
    // that was really reached.
    publish(Field::state);
    // Tests the requested state, not the reached one: a listen that fell back to idle for want of
    // a microphone starts no re-arm, which would otherwise fail and retry without end.
    if (to == VoiceState::idle)
        rearmOnIdle(old);
}

// The task is moved to m_cancelledRearms because its scheduled call holds only a weak pointer;
// dropped here, it would vanish before its last step could log the cancellation.
void VoiceEngine::cancelRearm()
{
    if (auto task = std::exchange(m_autoListenTask, nullptr)) {
        task->cancelled = true;
        m_cancelledRearms.push_back(std::move(task));
    }
}

void VoiceEngine::rearmOnIdle(VoiceState old)
{
    cancelRearm();
    // All three must hold, so callers that want to stay idle clear the flag before they
    // transition.
    if (!(m_autoListen && m_ui.isActive && !m_ui.isMicMuted)) {
        voiceLog.debug(fmt::format("auto-listen NOT spawned — autoListen={} active={} micMuted={}", flag(m_autoListen), flag(m_ui.isActive),
            flag(m_ui.isMicMuted)));
        return;
    }
    voiceLog.debug(fmt::format("auto-listen task spawning (oldState={})", voiceStateName(old)));
    auto task = std::make_shared<RearmTask>();
    m_autoListenTask = task;
    pollRearm(task);
}

// Each step is one 50 ms wait: another while speech is busy (five at
// most), then the last one, after which the task decides.
void VoiceEngine::pollRearm(const std::shared_ptr<RearmTask>& task)
{
    if (task->finalWait) {
        // Removing the entry cannot destroy the task under this code, because the scheduled call
        // that got here holds its own shared pointer.
        std::erase(m_cancelledRearms, task);
        if (task->cancelled) {
            voiceLog.debug("auto-listen cancelled before re-arm");
            return;
        }
        // Cleared before listening starts, so a later cancelRearm cannot park a finished task that
        // no further step would remove.
        if (m_autoListenTask == task)
            m_autoListenTask.reset();
        // Checked again because the user may have started a turn, muted the microphone or
        // deactivated during the waits.
        if (m_ui.state == VoiceState::idle && m_ui.isActive && !m_ui.isMicMuted) {
            voiceLog.debug("auto-listen: listening");
            transition(VoiceState::listening, "auto-listen");
        } else {
            voiceLog.debug(fmt::format("auto-listen skipped — state={} active={} micMuted={}", voiceStateName(m_ui.state), flag(m_ui.isActive),
                flag(m_ui.isMicMuted)));
        }
        return;
    }
    // With speech busy throughout, polls at 0, 50, 100, 150 and 200 ms count up to five, the one
    // at 250 ms sets the final wait, and the decision falls at about 300 ms. With silence at the
    // start it falls at about 50 ms.
    bool busy = m_tts.isSpeaking() || m_tts.isProcessingQueue();
    if (busy && task->busyPolls < kRearmMaxPolls)
        ++task->busyPolls;
    else
        task->finalWait = true;
    // The task stores this call, so a strong pointer in the lambda would make the task own itself
    // and never be freed.
    task->call = m_scheduler.schedule(kRearmPoll, [this, weak = std::weak_ptr<RearmTask>(task)] {
        if (auto held = weak.lock())
            pollRearm(held);
    });
}

// For an active engine a new agent only changes the ID and the voice, leaving the current state
// alone, and the same agent changes nothing. Otherwise the engine starts from idle, and
// permissions are requested once the voice has been applied.
void VoiceEngine::activate(const std::string& agentID)
{
    if (m_ui.isActive) {
        if (agentID == m_activeAgentID)
            return;
        setActiveAgentID(agentID);
        m_mainQueue.post([this, alive = std::weak_ptr<int>(m_alive), agentID] {
            if (alive.lock())
                applyAgentVoiceConfig(agentID);
        });
        voiceLog.debug("switched to agent " + agentID);
        return;
    }
    setActiveAgentID(agentID);
    setActive(true);
    // Written directly instead of through transition, so no re-arm starts; the delayed listen in
    // continueActivation does that job after activation.
    if (std::exchange(m_ui.state, VoiceState::idle) != VoiceState::idle)
        publish(Field::state);
    voiceLog.debug("activated for agent " + agentID);
    m_mainQueue.post([this, alive = std::weak_ptr<int>(m_alive), agentID] {
        if (alive.lock())
            applyAgentVoiceConfig(agentID, [this, alive, agentID] {
                // Checked a second time, since the resolver may answer well after the posted task
                // ran.
                if (alive.lock())
                    continueActivation(agentID);
            });
    });
}

void VoiceEngine::continueActivation(const std::string&)
{
    bool mic = m_audio.requestMicPermission();
    bool speech = m_speech.requestAuthorization();
    voiceLog.debug(fmt::format("Voice permissions — mic: {}, speech: {}", flag(mic), flag(speech)));
    // The audio engine is prepared whenever the microphone is allowed, even if automatic listening
    // is off, while listening below needs both permissions.
    if (mic)
        m_audio.prepareIfNeeded();
    if (!(m_autoListen && !m_ui.isMicMuted && mic && speech))
        return;
    // The state is tested again when the delay ends: if toggleListening already began to listen
    // right after activating, this call leaves that turn alone.
    m_activationListen = m_scheduler.schedule(kActivateListenDelay, [this] {
        if (m_ui.state == VoiceState::idle && m_ui.isActive && !m_ui.isMicMuted)
            transition(VoiceState::listening, "auto-listen after activate");
    });
}

// The explicit stops are needed because transition returns at once when the state is already idle.
// The engine is made inactive before that transition, or going idle would re-arm listening.
void VoiceEngine::deactivate()
{
    cancelStreamTask();
    cancelRearm();
    m_activationListen.cancel();
    m_speech.stopListening();
    m_tts.stop();
    setActive(false);
    transition(VoiceState::idle, "deactivated");
}

// Looks only at isActive: a muted microphone blocks the automatic listens, not this manual one.
void VoiceEngine::listen()
{
    if (!m_ui.isActive)
        return;
    if (m_ui.state == VoiceState::speaking)
        m_tts.stop();
    transition(VoiceState::listening, "manual");
}

void VoiceEngine::stopSpeaking()
{
    if (m_ui.state != VoiceState::speaking)
        return;
    m_tts.stop();
    transition(VoiceState::idle, "muted");
}

void VoiceEngine::handleOrbTap()
{
    switch (m_ui.state) {
    case VoiceState::idle:
        listen();
        return;
    case VoiceState::listening: {
        // The recognizer is stopped before its transcript is read, and the state stays listening
        // until then, because handleTranscriptFinalized ignores text in any other state. That call
        // also makes the move out of listening.
        m_speech.stopListening();
        auto text = text::trimmedWhitespace(m_speech.transcript());
        if (!text.empty())
            handleTranscriptFinalized(text);
        else
            transition(VoiceState::idle, "empty transcript");
        return;
    }
    case VoiceState::thinking:
        // The turn must be cancelled here, as leaving thinking does not end its stream.
        cancelStreamTask();
        transition(VoiceState::idle, "cancelled");
        return;
    case VoiceState::speaking:
        stopSpeaking();
        return;
    }
}

// True for the first call after a finalized transcript and false for later ones, so that several
// observers of the same trigger can agree on one to act.
bool VoiceEngine::consumeVoiceTrigger()
{
    return !std::exchange(m_triggerConsumed, true);
}

void VoiceEngine::handleTranscriptFinalized(const std::string& text)
{
    // Drops late or repeated transcripts: once one has moved the state on, another still queued
    // for the same utterance finds it no longer listening.
    if (!m_ui.isActive || m_ui.state != VoiceState::listening)
        return;
    auto trimmedText = text::trimmedWhitespace(text);
    if (trimmedText.empty())
        return;
    m_lastUserTranscript = trimmedText;
    publish(Field::lastUserTranscript);
    // Reset before the trigger is published, so an observer may call consumeVoiceTrigger from
    // within that notification.
    m_triggerConsumed = false;
    setVoiceChatTrigger(m_voiceChatTrigger + 1);
    // Chamber mode wins if both modes are set. It goes idle, from where listening may re-arm,
    // while workbench mode stays in thinking until something else moves it on.
    if (chamberMode) {
        transition(VoiceState::idle, "chamber mode — transcript sent");
        return;
    }
    if (workbenchMode) {
        transition(VoiceState::thinking, "workbench mode — transcript sent");
        return;
    }
    transition(VoiceState::thinking, "routing to gateway");
    processInput(trimmedText);
}

// The previous turn is cancelled first, so only one reply is current at a time.
void VoiceEngine::processInput(const std::string& text)
{
    cancelStreamTask();
    routeToGateway(text);
}

// An unknown agent leaves the present voice as it is, and done still runs, so activation goes on.
// If the engine is gone when the answer comes, done is not called.
void VoiceEngine::applyAgentVoiceConfig(const std::string& agentID, std::function<void()> done)
{
    if (!agentVoiceResolver) {
        if (done)
            done();
        return;
    }
    agentVoiceResolver(agentID, [this, alive = std::weak_ptr<int>(m_alive), agentID, done = std::move(done)](std::optional<AgentVoiceConfig> config) {
        if (!alive.lock())
            return;
        if (config) {
            m_tts.engine = config->voiceEngine;
            // An agent without a Piper voice uses its own ID as the voice: "vello" with an empty
            // piperVoiceID speaks as "vello".
            m_tts.agentID = config->piperVoiceID.empty() ? agentID : config->piperVoiceID;
            m_tts.elevenLabsVoiceID = config->elevenLabsVoiceID.empty() ? TTSManager::defaultElevenLabsVoice : config->elevenLabsVoiceID;
            m_tts.systemVoiceIdentifier = config->systemVoiceIdentifier;
            // Applied last, so the global choice wins over the agent's values just written.
            applyGlobalVoiceOverrideIfNeeded();
            voiceLog.debug(fmt::format("applied {} config — engine={}", agentID, m_tts.engine));
        }
        if (done)
            done();
    });
}

// Takes a saved configuration into use at once, but only for the active agent; a payload without a
// string agentID is ignored. Empty entries keep the current setting, except the Piper voice, which
// falls back to the agent's ID.
void VoiceEngine::reapplyAgentVoice(const nlohmann::json& userInfo)
{
    if (!userInfo.is_object())
        return;
    auto found = userInfo.find("agentID");
    if (found == userInfo.end() || !found->is_string())
        return;
    auto agentID = found->get<std::string>();
    if (agentID != m_activeAgentID)
        return;
    auto engine = stringEntry(userInfo, "voiceEngine");
    auto piper = stringEntry(userInfo, "piperVoiceID");
    auto cloud = stringEntry(userInfo, "elevenLabsVoiceID");
    auto system = stringEntry(userInfo, "systemVoiceIdentifier");
    if (!engine.empty())
        m_tts.engine = engine;
    m_tts.agentID = piper.empty() ? agentID : piper;
    if (!cloud.empty())
        m_tts.elevenLabsVoiceID = cloud;
    if (!system.empty())
        m_tts.systemVoiceIdentifier = system;
    applyGlobalVoiceOverrideIfNeeded();
    voiceLog.debug(fmt::format("per-agent reapply for {} — engine={}, piperVoice={}", agentID, m_tts.engine, m_tts.agentID));
}

// Overrides field by field: with only the engine set globally to "elevenlabs", the agent's own
// voice IDs remain. Nothing is saved for undoing it, so after the switch is turned off the agent's
// values return only when its configuration is applied again.
void VoiceEngine::applyGlobalVoiceOverrideIfNeeded()
{
    if (!m_settings.boolForKey(kUseGlobalKey))
        return;
    auto engine = m_settings.stringForKey(kGlobalEngineKey).value_or("");
    auto cloud = m_settings.stringForKey(kGlobalElevenLabsVoiceKey).value_or("");
    auto system = m_settings.stringForKey(kGlobalSystemVoiceKey).value_or("");
    auto piper = m_settings.stringForKey(kGlobalPiperVoiceKey).value_or("");
    if (!engine.empty())
        m_tts.engine = engine;
    if (!cloud.empty())
        m_tts.elevenLabsVoiceID = cloud;
    if (!system.empty())
        m_tts.systemVoiceIdentifier = system;
    if (!piper.empty())
        m_tts.agentID = piper;
    voiceLog.debug(fmt::format("global override applied — engine={}, piperVoice={}", m_tts.engine, m_tts.agentID));
}

void VoiceEngine::setupRemoteCommands()
{
    if (!m_remoteCommands)
        return;
    // The handler may run on any thread, so it captures the queue by reference and does not read
    // the engine's members there; the engine is touched only on the main thread, after the alive
    // check.
    m_remoteCommands->setHandler([this, &mainQueue = m_mainQueue, alive = std::weak_ptr<int>(m_alive)] {
        mainQueue.post([this, alive] {
            if (alive.lock())
                onRemoteCommand();
        });
    });
}

void VoiceEngine::onRemoteCommand()
{
    if (m_ui.state != VoiceState::speaking)
        return;
    voiceLog.info("remote interrupt (AirPods/headphone button)");
    m_tts.stop();
    // Cancelled before going idle, so the turn does not carry on behind the interrupt; leaving
    // speaking then stops the speech output once more.
    cancelStreamTask();
    transition(VoiceState::idle, "remote interrupt");
}

// Speech output comes first, even if the state is no longer speaking while sound still plays. Idle
// and thinking otherwise give an empty list. Each call also updates the value peakAudioLevel
// returns: levels of 0.1, 0.7 and 0.3 make it 0.7, an empty list 0.
std::vector<float> VoiceEngine::currentAudioLevels()
{
    std::vector<float> levels;
    if (m_tts.isSpeaking() || m_ui.state == VoiceState::speaking)
        levels.assign(m_tts.audioLevels().begin(), m_tts.audioLevels().end());
    else if (m_ui.state == VoiceState::listening)
        levels.assign(m_speech.audioLevels().begin(), m_speech.audioLevels().end());
    m_peakAudioLevel = levels.empty() ? 0.0f : *std::max_element(levels.begin(), levels.end());
    return levels;
}

} // namespace kiv::voice
