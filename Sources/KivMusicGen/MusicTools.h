#pragma once

#include "KivMusicGen/ACEStepBackend.h"
#include "KivMusicGen/MusicGenEngine.h"

#include "KivBase/NlohmannJson.h"

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::musicgen {

// Shows a finished song's page on the canvas and returns once it is there:
// the page, the saved file when there is one, and its media type.
using SongDelivery = std::function<void(const std::string& title, const std::string& page,
    const std::optional<std::string>& attachmentPath, const std::string& mediaType)>;

// The music tool for the models, "generate_music": the cloud song service
// when a key resolves, else (and after a failed cloud attempt) ACE-Step on
// the local ComfyUI. The song plays on the canvas before the tool answers one
// line of JSON. The key never reaches a result, a page or a log line.
class MusicTools {
public:
    static constexpr std::array<std::string_view, 1> toolNames { "generate_music" };

    struct Dependencies {
        std::shared_ptr<MusicGenEngine> suno {};
        std::shared_ptr<ACEStepBackend> aceStep {};
        // The user's cloud song key, or nothing; callable from any thread.
        std::function<std::optional<std::string>()> keyResolver {};
        // Where locally made songs are saved.
        std::string outputDir {};
        SongDelivery deliver {};
    };

    // Creates the output folder; a failure shows later as an unsaved song.
    explicit MusicTools(Dependencies dependencies);

    static std::optional<nlohmann::json> definition(std::string_view name);
    std::string execute(std::string_view name, const nlohmann::json& args) const;

    // The length ACE-Step is asked for: 10 … 240 seconds, 30 when not given.
    static double clampedSeconds(const nlohmann::json& args);

private:
    std::string generate(const nlohmann::json& args) const;
    std::string deliverCloud(const MusicGenSuccess& song) const;
    std::string deliverLocal(const std::string& mp3, const std::optional<std::string>& title, const std::string& prompt, double seconds) const;
    void show(const std::string& title, const std::string& page, const std::optional<std::string>& attachment) const;

    const Dependencies m_deps;
    mutable std::mutex m_mutex;
    mutable std::optional<std::string> m_lastSunoError;
};

} // namespace kiv::musicgen
