/*
 * Builds the voice objects, joins them to the shared core and takes them down in order. The
 * constructor makes the voices, then the audio and speech output that use them, then the
 * conversation over both, and last the pill and the recorder; each step relies on what earlier
 * ones made, so their order matters. It also leaves the core a "voice" tool family, two window
 * properties and a boot step that arms the voice. The service hosts must be given through
 * followAgents before that step runs. Tool calls and remote audio levels arrive on other threads
 * and are handed to the main queue.
 */
#include "KivDesktop/Voice/VoiceAssembly.h"

#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/BrainConfig.h"
#include "KivConfig/KeychainManager.h"
#include "KivDesktop/Hosts/AutonomyHost.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivBase/Environment.h"
#include "KivBase/Time.h"
#include "KivBrain/FFmpegLauncher.h"
#include "KivDesktop/Voice/FFmpegWindowCapturer.h"
#include "KivDesktop/Voice/RecordingState.h"
#include "KivDesktop/Voice/VoiceStatusPillModel.h"
#include "KivDesktop/Voice/VoiceTools.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivVoice/AudioEngine.h"
#include "KivVoice/AudioLevelMonitor.h"
#include "KivVoice/ElevenLabsSpeech.h"
#include "KivVoice/ElevenLabsVoicesService.h"
#include "KivVoice/PiperTTSEngine.h"
#include "KivVoice/PocketSphinxBackend.h"
#include "KivVoice/SpeechBackend.h"
#include "KivVoice/SpeechRecognizer.h"
#include "KivVoice/TTSManager.h"
#include "KivVoice/VoiceEngine.h"
#include "KivVoiceQt/AvatarAudioBridge.h"
#include "KivVoiceQt/MprisRemoteCommands.h"
#include "KivVoiceQt/QtAudioBackend.h"
#include "KivVoiceQt/SpeechOutputModel.h"
#include "KivVoiceQt/VoiceEngineAdapter.h"
#include "KivVoiceQt/VoiceEngineState.h"

#include <future>
#include <memory>

#include <QGuiApplication>
#include <QQmlContext>

namespace kiv::desktop {

namespace {

// Speaks on the main thread and waits, on the caller's, until it was heard,
// was not, or the wait for its length ran out.
Expected<VoiceTools::Spoken> speakAndWait(MainQueue& mainQueue, voice::TTSManager& speech, const std::string& text)
{
    // Shared with the callback because speech may finish after this function has given up waiting.
    // The block below captures the text by reference, which holds only because runAndWait returns
    // after the block has run.
    auto heard = std::make_shared<std::promise<Expected<void>>>();
    auto outcome = heard->get_future();
    mainQueue.runAndWait([&speech, &text, heard] {
        speech.speak(text, [heard](Expected<void> result) {
            try {
                // A second result would throw, the promise being already set; it is swallowed and
                // the first one stands.
                heard->set_value(std::move(result));
            } catch (const std::future_error&) {
            }
        });
    });
    // The size is in bytes, so text with multi-byte letters gets a longer wait than its character
    // count would give. Running out of time is not a failure: the speech goes on and the caller is
    // told so.
    if (outcome.wait_for(VoiceTools::speakingBound(text.size())) != std::future_status::ready)
        return VoiceTools::Spoken::stillPlaying;
    Expected<void> result = fail("the speech output closed before it was heard");
    try {
        result = outcome.get();
    } catch (const std::future_error&) {
    }
    if (!result)
        return std::unexpected(result.error());
    return VoiceTools::Spoken::heard;
}

} // namespace

VoiceAssembly::VoiceAssembly(DesktopCore& core)
    : m_core(core)
{
    makeVoices();
    makeAudio();
    makeConversation();
    showOnPill();
    // The tool host calls from its own threads: speech starts on the main
    // thread, and the call waits there for it to be heard.
    core.brainOptions.toolFamilies.emplace("voice",
        VoiceTools::family([this](const std::string& text) { return speakAndWait(m_core.mainQueue, *m_speechOutput, text); }));
    // The brain gets the same engine the speech output uses, not a second one.
    core.brainOptions.piperEngine = m_piperEngine;
    // These are bare pointers: this assembly still owns both objects, so it must outlive the
    // windows that read them.
    core.hooks.windowProperties.insert({ { QStringLiteral("voicePill"), QVariant::fromValue<QObject*>(m_pill.get()) },
        { QStringLiteral("recording"), QVariant::fromValue<QObject*>(m_recording.get()) } });
    // Arming the voice muted asks for the microphone: on Linux a check
    // that a capture device exists, which opens nothing.
    core.hooks.bootSteps.push_back([this] {
        m_audio->requestMicPermission();
        // This reads the hosts pointer without a check, so followAgents must have been called by
        // now.
        arm();
    });
}

// The service hosts, and with them the active agent's observer that calls
// the engine, are gone before this assembly.
VoiceAssembly::~VoiceAssembly()
{
    // The slot's function captures this assembly, so it is taken out before the objects go.
    m_core.desktopMode.updateSlots([](brain::DesktopModeSlots& desktopSlots) { desktopSlots.ingestRemoteAudioLevel = nullptr; });
    // Users go before what they use: the adapter refers to the state and the engine, the state to
    // the engine, and the engine to the media keys and the recognizer. The other members follow in
    // reverse order of declaration, which takes the recorder before its capturer and the speech
    // output before the audio engine. Keep that in mind when moving a member in the header.
    m_adapter.reset();
    m_state.reset();
    m_engine.reset();
    m_remoteCommands.reset();
    m_recognizer.reset();
}

void VoiceAssembly::followAgents(ServiceHosts& hosts)
{
    // Nothing is followed yet; the pointer is kept for arm(), whose callbacks go on using the
    // hosts, so they must stay alive after this call.
    m_hosts = &hosts;
}

VoiceParts VoiceAssembly::parts()
{
    // The references are good for as long as this assembly lives, and the constructor has made
    // every object behind them.
    return { *m_audio, *m_speechOutput, *m_engine, *m_state, *m_adapter, *m_pill, *m_recording };
}

void VoiceAssembly::makeVoices()
{
    // A bare pointer that both key functions below capture, so the shared core must outlive the
    // two services. Each call of such a function asks for the keys again, so one added later is
    // found.
    auto* keys = m_core.shared->apiKeys.get();
    // No offline speech library is built in yet: every voice reports that it
    // failed to load and the callers take their fallbacks.
    m_piperEngine = std::make_shared<voice::PiperTTSEngine>(m_core.layout.data, std::make_shared<voice::UnavailableOfflineTtsBackend>());
    voice::ElevenLabsVoicesService::Options catalogue;
    catalogue.keys = [keys] { return keys->getAllAPIKeys(); };
    catalogue.apiHost = voice::ElevenLabsVoicesService::apiHostFromSettings(m_core.settings);
    catalogue.session.caFile = m_core.options.voiceCatalogueCAFile;
    m_catalogue = std::make_unique<voice::ElevenLabsVoicesService>(std::move(catalogue));
    // Same keys, host setting and CA file as the catalogue, so voices are listed and spoken
    // through one service.
    voice::ElevenLabsSpeech::Options cloud;
    cloud.keys = [keys] { return keys->getAllAPIKeys(); };
    cloud.apiHost = voice::ElevenLabsVoicesService::apiHostFromSettings(m_core.settings);
    cloud.session.caFile = m_core.options.voiceCatalogueCAFile;
    cloud.cacheDirectory = m_core.layout.data + "/tts_cache";
    m_cloudSpeech = std::make_shared<voice::ElevenLabsSpeech>(std::move(cloud));
}

void VoiceAssembly::makeAudio()
{
    // A backend from the options is borrowed; otherwise one is made and owned here. The owning
    // member is declared before the audio engine, so it is destroyed after the engine that refers
    // to it.
    voice::AudioBackend* backend = m_core.options.audioBackend;
    if (!backend) {
        m_ownAudioBackend = std::make_unique<voice::QtAudioBackend>();
        backend = m_ownAudioBackend.get();
    }
    m_audio = std::make_unique<voice::AudioEngine>(voice::AudioEngine::Dependencies {
        .backend = *backend, .mainQueue = m_core.mainQueue, .scheduler = m_core.scheduler, .settings = m_core.settings });
    // The three voice functions each hold their own shared pointer, so the engines they call live
    // at least as long as the functions do.
    m_speechOutput = std::make_unique<voice::TTSManager>(voice::TTSManager::Dependencies {
        .audioEngine = *m_audio,
        .mainQueue = m_core.mainQueue,
        .scheduler = m_core.scheduler,
        .piper = [engine = m_piperEngine](const std::string& text, const std::string& agentID,
                     float speed) { return engine->synthesize(text, agentID, speed); },
        .loadPiperModels = [engine = m_piperEngine] { engine->loadModels(); },
        .cloud = [speech = m_cloudSpeech](const std::string& text, const std::string& voiceID,
                     const std::function<bool()>& cancelled) { return speech->synthesize(text, voiceID, cancelled); } });
    m_speechOutputModel = std::make_unique<voice::SpeechOutputModel>(*m_speechOutput);
    m_avatarAudio = std::make_unique<voice::AvatarAudioBridge>(*m_audio);
    m_levelMonitor = std::make_unique<voice::AudioLevelMonitor>(*m_audio, m_core.scheduler);
    // setContextProperty takes no ownership: the objects stay with this assembly and QML reaches
    // them by these names.
    auto* context = m_core.engine.rootContext();
    context->setContextProperty(QStringLiteral("speechOutput"), m_speechOutputModel.get());
    context->setContextProperty(QStringLiteral("avatarAudio"), m_avatarAudio.get());
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &VoiceAssembly::followApplicationState);
    // The gateway's walkie-talkie level route calls this on its own thread.
    m_core.desktopMode.updateSlots([this](brain::DesktopModeSlots& desktopSlots) {
        desktopSlots.ingestRemoteAudioLevel = [this](float level) {
            // The level is copied into the posted call, so the gateway's thread need not wait for
            // the main one.
            m_core.mainQueue.post([this, level] { m_audio->setRemoteInputLevel(level); });
        };
    });
}

void VoiceAssembly::followApplicationState(Qt::ApplicationState state)
{
    // Inactive, hidden and suspended all count as not active, so going from inactive to hidden
    // tells the engine nothing new. The flag starts false: the first report the engine gets is
    // that the application became active.
    bool active = state == Qt::ApplicationActive;
    if (active == m_applicationActive)
        return;
    m_applicationActive = active;
    if (active)
        m_audio->applicationDidBecomeActive();
    else
        m_audio->applicationDidResignActive();
}

void VoiceAssembly::makeConversation()
{
    // Borrowed or owned by the same rule as the audio backend.
    voice::SpeechBackend* speechBackend = m_core.options.speechBackend;
    if (!speechBackend) {
        m_ownSpeechBackend = std::make_unique<voice::PocketSphinxBackend>();
        speechBackend = m_ownSpeechBackend.get();
    }
    m_recognizer = std::make_unique<voice::SpeechRecognizer>(voice::SpeechRecognizer::Dependencies {
        .audio = *m_audio, .backend = *speechBackend, .mainQueue = m_core.mainQueue, .scheduler = m_core.scheduler });
    m_remoteCommands = std::make_unique<voice::MprisRemoteCommands>();
    // The gateway's address and token are read at each call, not fixed here, so a later change of
    // either reaches the engine. The media keys go in as a bare pointer, which is why the
    // destructor drops the engine before them.
    m_engine = std::make_unique<voice::VoiceEngine>(voice::VoiceEngine::Dependencies {
        .tts = *m_speechOutput,
        .speech = *m_recognizer,
        .audio = *m_audio,
        .mainQueue = m_core.mainQueue,
        .scheduler = m_core.scheduler,
        .settings = m_core.settings,
        .center = m_core.center,
        .http = m_core.http,
        .gateway = [this] { return voice::GatewayAccess { .baseURL = m_core.baseURL(), .token = m_core.inApp.bearer() }; },
        .remoteCommands = m_remoteCommands.get() });
    m_state = std::make_unique<voice::VoiceEngineState>(*m_engine);
    m_adapter = std::make_unique<voice::VoiceEngineAdapter>(*m_engine, *m_state);
    m_core.engine.rootContext()->setContextProperty(QStringLiteral("voiceEngine"), m_state.get());
    m_core.engine.rootContext()->setContextProperty(QStringLiteral("voiceAdapter"), m_adapter.get());
}

void VoiceAssembly::showOnPill()
{
    // The pill keeps its idle defaults until the adapter first reports a change.
    m_pill = std::make_unique<VoiceStatusPillModel>();
    makeRecorder();
    auto* pill = m_pill.get();
    // With the pill as context, the connection ends when either the adapter or the pill is
    // destroyed, so neither captured pointer is used after its object is gone. Each report copies
    // the whole state; the pill's setters skip what didn't change.
    connect(m_adapter.get(), &voice::VoiceObserving::voiceChanged, pill, [adapter = m_adapter.get(), pill] {
        pill->setListening(adapter->isListening());
        pill->setThinking(adapter->isThinking());
        pill->setSpeaking(adapter->isSpeaking());
        pill->setMicMuted(adapter->isMicMuted());
        pill->setSpeakerMuted(adapter->isSpeakerMuted());
        pill->setLastAssistantUtterance(adapter->lastAssistantUtterance());
    });
}

// Qt's xcb platform draws on the display the environment names; ffmpeg
// records that one.
void VoiceAssembly::makeRecorder()
{
    // The recorder keeps a reference to this capturer, so it is made first.
    m_capturer = std::make_unique<FFmpegWindowCapturer>(std::make_shared<brain::FFmpegLauncher>(brain::FFmpegLauncher::Environment::read()),
        base::environmentValue("DISPLAY").value_or(""), m_core.mainQueue);
    auto videos = m_core.videosDirectory();
    // Copied into the function below; where the options set no clock, the real time names the
    // file.
    auto wallClock = m_core.options.wallClock;
    // The window is looked up at each start, not now, so the recording takes whichever is focused
    // then.
    m_recording = std::make_unique<RecordingState>(RecordingState::Dependencies { .capturer = *m_capturer,
        .settings = m_core.settings,
        .scheduler = m_core.scheduler,
        .targetWindow = applicationWindowArea,
        .folder = videos + "/Kiv",
        .localNow = [wallClock] { return time::localParts(wallClock ? wallClock() : time::Clock::now()); } });
}

void VoiceAssembly::arm()
{
    auto& agents = m_hosts->agentRegistry();
    // In place before the first agent is activated below. The registry and the voice engine each
    // have their own AgentVoiceConfig type, so the fields are copied across one by one, and an
    // agent without a configuration is passed on as nothing.
    m_engine->agentVoiceResolver = [&agents](const std::string& agentID,
                                        std::function<void(std::optional<voice::VoiceEngine::AgentVoiceConfig>)> answer) {
        // The answer is moved into the callback so that it survives a reply that comes after this
        // call has returned.
        agents.voiceConfig(agentID, [answer = std::move(answer)](std::optional<AgentVoiceConfig> config) {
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
    m_adapter->bootMuted();
    // The lead agent is the active agent until the user picks another; the
    // voice then follows whichever agent is active.
    auto active = m_hosts->activeAgent().selectedAgentID();
    m_adapter->activate(active.empty() ? std::string(AutonomyHost::kLeadAgentID) : active);
    // An empty id is ignored, and the voice stays with the agent it had.
    m_hosts->onActiveAgentChanged = [this](const std::string& id) {
        if (m_engine && !id.empty())
            m_engine->activate(id);
    };
}

} // namespace kiv::desktop

#include "moc_VoiceAssembly.cpp"
