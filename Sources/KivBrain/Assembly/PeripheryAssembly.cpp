#include "KivBrain/Assembly/PeripheryAssembly.h"

#include "KivBase/Environment.h"
#include "KivBase/KIVLog.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Creative/CreativeProviderInstaller.h"
#include "KivBrain/FFmpegLauncher.h"
#include "KivBrain/Routes/FFmpegRoutes.h"
#include "KivBrain/Mesh/MeshStatusBridge.h"
#include "KivBrain/Host/RebuildRestart.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivVoice/EspeakSynthesizer.h"
#include "KivVoice/PiperTTSEngine.h"
#include "KivVoice/SpeechCleaner.h"

#include <cstdlib>
#include <filesystem>

namespace kiv::brain {

namespace {

std::unique_ptr<IMessageBridge> iMessageBridgeFor(BrainShared& shared, const BrainOptions& options)
{
    auto database = options.messagesDatabase
        ? options.messagesDatabase
        : std::make_shared<SQLiteMessagesDatabase>(SQLiteMessagesDatabase::defaultPath(base::homeDirectory()));
    auto scripts = options.scriptRunner ? options.scriptRunner : std::make_shared<UnavailableScriptRunner>();
    return std::make_unique<IMessageBridge>(IMessageBridge::Options { shared.settings, database, scripts });
}

// Every phase change is also announced, so the chat's install cards follow it.
void announcePhase(notify::NotificationCenter& center, const std::string& providerID, const ProviderInstallPhase& phase)
{
    center.post(std::string(CreativeProviderInstaller::phaseDidChangeNotification),
        { { "providerID", providerID }, { "phase", toJson(phase) } });
}

std::unique_ptr<CreativeProviderInstaller> creativeInstallerFor(BrainShared& shared, const BrainOptions& options)
{
    CreativeProviderInstaller::Options installer;
    installer.openURL = options.openWebPage;
    installer.temporaryDirectory = shared.layout.installerDirectory();
    installer.pinnedSHA256 = CreativeProviderInstaller::catalogueSHA256();
    installer.onPhase = [log = shared.log, center = shared.notifications](const std::string& providerID, const ProviderInstallPhase& phase) {
        log->emit(Severity::info, "[Installer] " + providerID + " " + toJson(phase).dump());
        announcePhase(*center, providerID, phase);
    };
    return std::make_unique<CreativeProviderInstaller>(std::move(installer));
}

std::shared_ptr<voice::PiperTTSEngine> piperEngineFor(const BrainShared& shared, const BrainOptions& options)
{
    if (options.speech.loadModels || options.speech.synthesize)
        return nullptr;
    if (options.piperEngine)
        return options.piperEngine;
    return std::make_shared<voice::PiperTTSEngine>(shared.layout.data, std::make_shared<voice::UnavailableOfflineTtsBackend>());
}

// The program's slots as given, or the offline voices' own.
SpeechSlots speechSlotsFor(const BrainOptions& options, const std::shared_ptr<voice::PiperTTSEngine>& engine)
{
    SpeechSlots slots = options.speech;
    if (!slots.cleanForSpeech)
        slots.cleanForSpeech = [](const std::string& text) { return voice::cleanForSpeech(text); };
    if (!engine)
        return slots;
    slots.loadModels = [engine] { engine->loadModels(); };
    // Without a Piper voice the system voice answers, at the same speed:
    // speed 1 is its normal rate.
    slots.synthesize = [engine](const std::string& text, const std::string& agentID, float speed) {
        auto audio = engine->synthesize(text, agentID, speed);
        if (audio)
            return audio;
        audio = voice::EspeakSynthesizer::synthesizeWAV(text, voice::EspeakSynthesizer::defaultVoice, 0.5f * speed);
        if (!audio)
            base::KIVLog::warn("no voice could speak: no Piper voice is loaded and espeak-ng made no speech", "Speech");
        return audio;
    };
    return slots;
}

// KIV_TEST_LANDLOCK_VERSION holds the ffmpeg route's confinement to an
// older Landlock version than the kernel's, so a test shows what a kernel
// of that version keeps out.
FFmpegExec::Settings ffmpegExecSettings(const BrainShared& shared)
{
    std::error_code error;
    FFmpegExec::Settings settings { std::filesystem::temp_directory_path(error), std::nullopt, shared.ffmpegMemory };
    if (auto limit = base::environmentValue("KIV_TEST_LANDLOCK_VERSION"); limit && !limit->empty())
        settings.landlockVersionLimit = std::atoi(limit->c_str());
    return settings;
}

} // namespace

PeripheryAssembly::PeripheryAssembly(BrainShared& shared, const BrainOptions& options)
    : meshStatus(std::make_unique<MeshStatusBridge>())
    , ffmpeg(std::make_shared<FFmpegLauncher>(FFmpegLauncher::Environment::read()))
    , healthFFmpegBinary(std::make_shared<LatestValue<std::optional<std::string>>>([launcher = ffmpeg] { return launcher->resolveBinary(); }))
    , ffmpegExec(std::make_shared<FFmpegExec>(ffmpegExecSettings(shared)))
    , iMessage(iMessageBridgeFor(shared, options))
    , creativeInstaller(creativeInstallerFor(shared, options))
    , piperEngine(piperEngineFor(shared, options))
    , m_shared(shared)
    , m_iMessageReply(options.iMessageReply)
    , m_speech(speechSlotsFor(options, piperEngine))
    , m_imageLibrary(options.imageLibrary)
    , m_rebuildTrigger(options.rebuild)
{
    if (!options.rebuild) {
        auto folder = RebuildRestart::privateDirectoryFor(shared.layout.runtime, shared.layout.data);
        rebuild = std::make_shared<RebuildRestart>(RebuildRestart::forRunningProgram(folder));
    }
}

PeripheryAssembly::~PeripheryAssembly() = default;

void PeripheryAssembly::start()
{
    if (iMessage->isEnabled())
        iMessage->start(m_iMessageReply);
}

void PeripheryAssembly::stop()
{
    iMessage->stop();
}

void PeripheryAssembly::offerRoutes(GatewayServices& services) const
{
    services.meshStatus = meshStatus.get();
    services.ffmpegBinaryResolver = [launcher = ffmpeg] { return launcher->resolveBinary(); };
    services.health.ffmpegBinary = [binary = healthFFmpegBinary] { return binary->get(); };
    auto& periphery = services.periphery;
    periphery.settings = m_shared.settings;
    periphery.log = m_shared.log;
    std::error_code error;
    periphery.currentDirectory = std::filesystem::current_path(error).string();
    periphery.ffmpeg = ffmpegExec;
    periphery.speech = m_speech;
    periphery.creations = std::make_shared<CreationsStore>(m_shared.layout.data, m_imageLibrary);
    if (m_rebuildTrigger) {
        periphery.rebuild = m_rebuildTrigger;
    } else {
        periphery.rebuild = [rebuild = rebuild](const std::string& workDirectory) { rebuild->trigger(workDirectory); };
    }
}

} // namespace kiv::brain
