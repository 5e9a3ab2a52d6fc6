#pragma once

#include "KivBase/Error.h"
#include "KivFlux/ComfyClient.h"
#include "KivMusicGen/MusicGenLog.h"
#include "KivNet/SafeFetch.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kiv::musicgen {

struct MusicGenSuccess {
    std::string title;
    std::string prompt;
    std::string filePath;
    // The vault's link; none without a vault.
    std::optional<std::string> downloadURL;
    std::optional<double> durationSeconds;
    std::int64_t fileSizeBytes { 0 };
};

// A failure's message is meant for the user.
using MusicGenResult = Expected<MusicGenSuccess>;

// Keeps a saved song's bytes somewhere a link can reach: the bytes, the
// file's name, its media type and the link's lifetime in seconds.
using MusicVault = std::function<std::optional<std::string>(const std::string& bytes, const std::string& fileName,
    const std::string& mediaType, double lifetimeSeconds)>;

// A song from the keyed cloud song service: create, poll its feed until a clip
// is ready, download the MP3 and save it in "<baseDir>/Music". The key comes
// with every call and goes only into the Authorization header of the
// service's own requests; it is never logged, kept or put into a result.
class MusicGenEngine {
public:
    static constexpr int maxPolls = 40;
    static constexpr std::chrono::seconds pollInterval { 3 };

    struct Settings {
        std::string baseDir {};
        // The service's origin, from the settings.
        std::string serviceBaseURL {};
        MusicVault vault {};
        MusicGenLog log {};
        // Certificates to trust instead of the system's.
        std::string caFile {};
        // Screens the service-given MP3 address and every redirect hop;
        // kiv::ssrf::fetchScreen() when unset.
        net::TargetScreen audioScreen {};
        // The waits between feed requests; flux::sleepUnlessStopped when unset.
        flux::Sleeper sleeper {};
        // Where the key came from ("the SUNO_API_KEY variable of Kiv's
        // environment", the Models app's keys), named when the service
        // refuses it; kDefaultKeyPlace when unset.
        std::function<std::string()> keyPlace {};
    };
    static constexpr std::string_view kDefaultKeyPlace = "Models \u2192 Cloud API Keys or the SUNO_API_KEY variable";

    explicit MusicGenEngine(Settings settings);

    const std::string& outputDir() const { return m_outputDir; }

    MusicGenResult generate(const std::string& prompt, const std::string& apiKey, bool instrumental, const std::optional<std::string>& title,
        std::stop_token stop = {}) const;

    // The clip ids of a create answer, in the service's order.
    static std::vector<std::string> parseClipIDs(const std::string& body);

private:
    MusicGenResult pollAndDownload(const std::vector<std::string>& clipIDs, const std::string& apiKey, const std::string& prompt,
        std::stop_token stop) const;
    MusicGenResult download(const nlohmann::json& clip, const std::string& audioURL, const std::string& clipID, const std::string& prompt) const;
    std::optional<std::string> saveToFile(const std::string& mp3, const std::string& clipID, const std::optional<std::string>& title) const;
    void log(MusicGenLogLevel level, const std::string& line) const;

    const std::string m_outputDir;
    const std::string m_serviceBaseURL;
    const MusicVault m_vault;
    const MusicGenLog m_log;
    const std::function<std::string()> m_keyPlace;
    const flux::Sleeper m_sleeper;
    const net::FetchSession m_serviceSession;
    const net::FetchSession m_audioSession;
};

} // namespace kiv::musicgen
