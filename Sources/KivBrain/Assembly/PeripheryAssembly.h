#pragma once

#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/IMessage/IMessageBridge.h"
#include "KivBrain/LatestValue.h"
#include "KivBrain/Routes/GatewayServices.h"

#include <memory>
#include <optional>
#include <string>

namespace kiv::voice {
class PiperTTSEngine;
}

namespace kiv::brain {

class CreativeProviderInstaller;
class FFmpegExec;
class FFmpegLauncher;
class MeshStatusBridge;
class RebuildRestart;

// The periphery: the mesh's status, the ffmpeg lookup, the developer
// rebuild, the iMessage bridge (started when switched on) and the creative
// app installer, each over this brain's own folders and settings.
class PeripheryAssembly {
public:
    PeripheryAssembly(BrainShared& shared, const BrainOptions& options);
    ~PeripheryAssembly();
    PeripheryAssembly(const PeripheryAssembly&) = delete;
    PeripheryAssembly& operator=(const PeripheryAssembly&) = delete;

    void start();
    void stop();
    void offerRoutes(GatewayServices& services) const;

    std::unique_ptr<MeshStatusBridge> meshStatus;
    // One ffmpeg lookup for health and the ffmpeg route, so its login shell
    // runs once rather than on every request; health reads the last answer.
    std::shared_ptr<FFmpegLauncher> ffmpeg;
    std::shared_ptr<LatestValue<std::optional<std::string>>> healthFFmpegBinary;
    std::shared_ptr<FFmpegExec> ffmpegExec;
    // Absent when the program gave its own rebuild action.
    std::shared_ptr<RebuildRestart> rebuild;
    std::unique_ptr<IMessageBridge> iMessage;
    std::unique_ptr<CreativeProviderInstaller> creativeInstaller;
    // The offline voices behind the speech slots; absent when the program
    // gave slots of its own.
    std::shared_ptr<voice::PiperTTSEngine> piperEngine;

private:
    BrainShared& m_shared;
    const IMessageBridge::Handler m_iMessageReply;
    const SpeechSlots m_speech;
    const std::shared_ptr<CreationsImageLibrary> m_imageLibrary;
    const RebuildTrigger m_rebuildTrigger;
};

} // namespace kiv::brain
