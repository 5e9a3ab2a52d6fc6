/*
 * Joins speech input, speech output and the gateway into one voice engine and mirrors its state on
 * the voice pill. makeVoiceEngine builds the chain from the recognizer upwards and needs the pill
 * that makeShellModels creates. armVoice then gives the engine its voice lookup, a quiet start and
 * an agent to speak for, and releaseVoiceEngine takes the chain down again.
 */
#include "KivDesktop/KivDesktopApp.h"

#include "KivBrain/BrainConfig.h"
#include "KivDesktop/VoiceStatusPillModel.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivVoice/PocketSphinxBackend.h"
#include "KivVoice/SpeechRecognizer.h"
#include "KivVoice/TTSManager.h"
#include "KivVoice/VoiceEngine.h"
#include "KivVoiceQt/MprisRemoteCommands.h"
#include "KivVoiceQt/VoiceEngineState.h"

#include <QQmlContext>

// The voice conversation: the recognizer over the audio engine, the engine
// with its gateway turns and media keys, and its state on the voice pill.
namespace kiv::desktop {

namespace {

constexpr std::string_view kLeadPersona = "vello";

} // namespace

void KivDesktopApp::makeVoiceEngine()
{
    // A backend from the options is borrowed and stays with whoever supplied it; the PocketSphinx
    // one is created and owned here only when none was given.
    voice::SpeechBackend* speechBackend = m_options.speechBackend;
    if (!speechBackend) {
        m_ownSpeechBackend = std::make_unique<voice::PocketSphinxBackend>();
        speechBackend = m_ownSpeechBackend.get();
    }
    m_speechRecognizer = std::make_unique<voice::SpeechRecognizer>(voice::SpeechRecognizer::Dependencies {
        .audio = *m_audioEngine, .backend = *speechBackend, .mainQueue = m_mainQueue, .scheduler = m_scheduler });
    m_remoteCommands = std::make_unique<voice::MprisRemoteCommands>();
    // The gateway is passed as a function, so the base URL and token are read whenever the engine
    // asks and a later change is picked up without rebuilding it.
    m_voiceEngine = std::make_unique<voice::VoiceEngine>(voice::VoiceEngine::Dependencies {
        .tts = *m_speechOutput,
        .speech = *m_speechRecognizer,
        .audio = *m_audioEngine,
        .mainQueue = m_mainQueue,
        .scheduler = m_scheduler,
        .settings = m_settings,
        .center = notify::NotificationCenter::defaultCenter(),
        .http = m_http,
        .gateway = [this] { return voice::GatewayAccess { .baseURL = baseURL(), .token = brain::BrainConfig::gatewayToken() }; },
        .remoteCommands = m_remoteCommands.get() });
    m_voiceState = std::make_unique<voice::VoiceEngineState>(*m_voiceEngine);
    // The QML context does not take ownership; m_voiceState remains the owner.
    m_engine.rootContext()->setContextProperty(QStringLiteral("voiceEngine"), m_voiceState.get());

    auto* pill = m_voicePill.get();
    // Turns one state into three flags. Listening gives true, false, false; a state outside these
    // three clears them all, so at most one is on once the calls are done.
    auto showState = [this, pill] {
        auto state = m_voiceEngine->state();
        pill->setListening(state == voice::VoiceState::listening);
        pill->setThinking(state == voice::VoiceState::thinking);
        pill->setSpeaking(state == voice::VoiceState::speaking);
    };
    // With the pill as context object, Qt drops these connections when either the state object or
    // the pill is destroyed.
    connect(m_voiceState.get(), &voice::VoiceEngineState::stateChanged, pill, showState);
    connect(m_voiceState.get(), &voice::VoiceEngineState::isMicMutedChanged, pill, [this, pill] { pill->setMicMuted(m_voiceEngine->isMicMuted()); });
    connect(m_voiceState.get(), &voice::VoiceEngineState::isMutedChanged, pill, [this, pill] { pill->setSpeakerMuted(m_voiceEngine->isMuted()); });
    connect(m_voiceState.get(), &voice::VoiceEngineState::lastAssistantResponseChanged, pill,
        [this, pill] { pill->setLastAssistantUtterance(QString::fromStdString(m_voiceEngine->lastAssistantResponse())); });
}

void KivDesktopApp::armVoice()
{
    // Translates the registry's config into the engine's own type of the same name and passes a
    // missing one on as nullopt. The answer function is moved into the callback so that it still
    // exists if the registry replies after this lambda has returned.
    m_voiceEngine->agentVoiceResolver = [this](const std::string& agentID,
                                            std::function<void(std::optional<voice::VoiceEngine::AgentVoiceConfig>)> answer) {
        m_hosts->agentRegistry().voiceConfig(agentID, [answer = std::move(answer)](std::optional<AgentVoiceConfig> config) {
            if (!config) {
                answer(std::nullopt);
                return;
            }
            answer(voice::VoiceEngine::AgentVoiceConfig { .voiceEngine = config->voiceEngine,
                .piperVoiceID = config->piperVoiceID,
                .elevenLabsVoiceID = config->elevenLabsVoiceID,
                .systemVoiceIdentifier = config->systemVoiceIdentifier });
        });
    };
    // Set before activate, so that an agent becomes active with microphone and speaker muted and
    // automatic listening off.
    m_voiceEngine->setMicMuted(true);
    m_voiceEngine->setMuted(true);
    m_voiceEngine->setAutoListen(false);
    // The lead persona is the active agent until the user picks another;
    // the voice then follows whichever agent is active.
    auto active = m_hosts->activeAgent().selectedAgentID();
    m_voiceEngine->activate(active.empty() ? std::string(kLeadPersona) : active);
    // An empty ID is ignored, which leaves the voice with the agent it already had.
    m_hosts->onActiveAgentChanged = [this](const std::string& id) {
        if (m_voiceEngine && !id.empty())
            m_voiceEngine->activate(id);
    };
}

void KivDesktopApp::releaseVoiceEngine()
{
    // The hook goes first, so an agent change can no longer call into an engine that is being
    // taken down. The rest follows in reverse order of creation, because the state wraps the
    // engine and the engine uses the remote commands and the recognizer.
    if (m_hosts)
        m_hosts->onActiveAgentChanged = nullptr;
    m_voiceState.reset();
    m_voiceEngine.reset();
    m_remoteCommands.reset();
    m_speechRecognizer.reset();
}

} // namespace kiv::desktop
