#pragma once

#include "KivArt/ArtRenderPort.h"
#include "KivBase/Error.h"
#include "KivBase/OutputFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kiv::art {

// The art subsystem's pieces the stylizer renders with: its renderers and
// its backend detection (which names "p5js", "svg", "glsl" or "blender").
struct FrameRenderPorts {
    std::shared_ptr<ArtRenderPort> renderer;
    std::function<std::string(const std::string& code)> detectBackend;
};

struct StylizeResult {
    std::string outputPath;
    std::int64_t width { 0 };
    std::int64_t height { 0 };
    std::string backend;
    double durationSeconds { 0 };
};

// Renders art code at a video frame's exact pixel size into a PNG, the
// styled keyframe EbSynth needs.
class VideoFrameStylizer {
public:
    static constexpr int kMaxSide = 4096;
    static constexpr std::string_view kNoDetection = "backend detection is not available: name the backend (p5js or svg)";

    explicit VideoFrameStylizer(FrameRenderPorts ports);

    // `backend` is "auto", "p5js", "svg", "glsl" or "blender". The output's
    // parent folder is created when missing; the caller has judged the path.
    Expected<StylizeResult> stylize(const std::string& framePath, const std::string& code, const std::string& backend,
        const std::string& outputPath, base::Replace replace) const;

    // The pixel size a PNG header states, nothing when it is not a PNG.
    static std::optional<std::pair<std::int64_t, std::int64_t>> pngDimensions(const std::string& path);

private:
    FrameRenderPorts m_ports;
};

} // namespace kiv::art
