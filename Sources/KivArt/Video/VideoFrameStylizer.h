#pragma once

#include "KivBase/Error.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kiv::art {

// What the art renderers are asked for when art code becomes a video frame.
struct FrameRenderRequest {
    // "p5js" or "svg": detection has already replaced "auto".
    std::string backend;
    std::string code;
    int width { 0 };
    int height { 0 };
    double settleSeconds { 0 };
    double timeoutSeconds { 0 };
    std::string backgroundCSSColor;
};

// The art subsystem's renderers as the stylizer uses them: its backend
// detection and its web-view renderers, answering PNG bytes. A program
// without renderers (a headless brain) leaves them empty.
struct FrameRenderPorts {
    std::function<std::string(const std::string& code)> detectBackend;
    std::function<Expected<std::string>(const FrameRenderRequest& request)> render;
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
    static constexpr std::string_view kNoRenderer = "art rendering is not available: this program has no web-view renderer";

    explicit VideoFrameStylizer(FrameRenderPorts ports);

    // `backend` is "auto", "p5js", "svg", "glsl" or "blender". The output's
    // parent folder is created when missing; the caller has judged the path.
    Expected<StylizeResult> stylize(const std::string& framePath, const std::string& code, const std::string& backend,
        const std::string& outputPath) const;

    // The pixel size a PNG header states, nothing when it is not a PNG.
    static std::optional<std::pair<std::int64_t, std::int64_t>> pngDimensions(const std::string& path);

private:
    FrameRenderPorts m_ports;
};

} // namespace kiv::art
