#pragma once

#include "KivFlux/ComfyClient.h"
#include "KivMusicGen/MusicGenLog.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

namespace kiv::musicgen {

// Text to music with ACE-Step 3.5B on the local ComfyUI server: a fixed
// seven-node graph whose SaveAudioMP3 file comes back as bytes. The server
// keeps its own copy; the caller saves the returned bytes.
class ACEStepBackend {
public:
    // `connection.logError` is replaced: every line goes to `log`.
    ACEStepBackend(flux::ComfyConnection connection, std::string checkpointName, MusicGenLog log);

    static flux::ComfyMember member();

    bool checkComfyUI() { return m_client.checkAvailable(); }

    // The MP3, or nothing after at most one failure line. Does not probe.
    std::optional<std::string> generate(const std::string& tags, const std::string& lyrics, double seconds, std::int64_t steps, double cfg,
        std::stop_token stop = {});

    // The graph, with a new seed.
    nlohmann::json buildACEStepWorkflow(const std::string& tags, const std::string& lyrics, double seconds, std::int64_t steps,
        double cfg) const;

private:
    std::optional<std::string> pollForAudio(const std::string& promptId, std::stop_token stop);
    void info(const std::string& line) const;

    const MusicGenLog m_log;
    const std::string m_checkpointName;
    flux::ComfyClient m_client;
};

} // namespace kiv::musicgen
