#pragma once

#include "KivArtVideo/VideoAnimationManager.h"
#include "KivArtVideo/VideoEbSynth.h"
#include "KivArtVideo/VideoFrameStylizer.h"
#include "KivArtVideo/VideoPaths.h"

#include "KivBase/NlohmannJson.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::art {

// The video stylisation tools the models and the gateway's video routes
// call: nine names, a definition each, and one executor that answers a
// compact JSON object with sorted keys (an error is {"error":…,"ok":false}).
// Every path argument must lie inside the allowed roots.
class VideoAnimationTools {
public:
    using Arguments = nlohmann::json::object_t;

    struct Parts {
        VideoAnimationManager& manager;
        const VideoEbSynth& ebsynth;
        const VideoFrameStylizer& stylizer;
        const VideoPathRule& paths;
        // Where the lines about stopped jobs go; nowhere when empty.
        std::function<void(std::string_view)> log {};
    };

    static constexpr std::string_view kStopped = "the stylisation was stopped";

    static constexpr std::size_t kMaxKeyframes = 64;
    static constexpr std::size_t kMaxCodeBytes = 1024 * 1024;

    explicit VideoAnimationTools(Parts parts);

    static const std::vector<std::string>& toolNames();
    static std::optional<nlohmann::json> definition(std::string_view name);
    // The same, a tool that takes paths saying in which folders they must lie
    // (`folders`: the folders as the user knows them, in a phrase).
    static std::optional<nlohmann::json> definition(std::string_view name, std::string_view folders);
    static std::string errorJSON(const std::string& message);

    std::string execute(const std::string& toolName, const Arguments& args, std::stop_token stop = {}) const;

private:
    std::string execExtract(const Arguments& args, std::stop_token stop) const;
    std::string execApplyPreset(const Arguments& args, std::stop_token stop) const;
    std::string execReassemble(const Arguments& args, std::stop_token stop) const;
    std::string execAnimatePreset(const Arguments& args, std::stop_token stop) const;
    std::string execAnimateEbsynth(const Arguments& args, std::stop_token stop) const;
    std::string execAnimateEbsynthMulti(const Arguments& args, std::stop_token stop) const;
    std::string execStylizeFrame(const Arguments& args) const;
    std::string execAnimateGenerative(const Arguments& args, std::stop_token stop) const;
    std::string execEbsynthStatus() const;

    // The answer to a failed step: its error, or, once the turn asked to
    // stop (which is what ended the step's child), that the stylisation was
    // stopped, with the step's own error on the log.
    std::string failureJSON(std::string_view tool, const std::string& message, const std::stop_token& stop) const;

    Parts m_parts;
};

// The answer's text: compact, keys sorted, or the fixed encoding failure.
std::string answerJSON(const nlohmann::json& answer);

} // namespace kiv::art
