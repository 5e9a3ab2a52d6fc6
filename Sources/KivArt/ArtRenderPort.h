#pragma once

#include "KivBase/Error.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kiv::art {

// A rendered still: the PNG file's bytes and its size in pixels.
struct PngImage {
    std::string bytes;
    int width { 0 };
    int height { 0 };
};

// How an SVG document is snapshotted: the view's size, the page's CSS
// background and how long to wait for the `svg` element before the
// snapshot is taken anyway.
struct SVGRenderOptions {
    std::int64_t width { 1024 };
    std::int64_t height { 1024 };
    std::string backgroundCSSColor { "transparent" };
    double timeoutSeconds { 10 };
};

// How a p5.js sketch is snapshotted: the view's size (also the size of a
// canvas made without one), the pause after the canvas appears, how long to
// wait for it and the page's CSS background.
struct P5RenderOptions {
    std::int64_t width { 1024 };
    std::int64_t height { 1024 };
    double settleSeconds { 0.5 };
    double timeoutSeconds { 30 };
    std::string backgroundCSSColor { "#000" };
};

// How a three.js scene runs. A snapshot never opens the microphone,
// whatever `enableAudioInput` says; a live view opens it only with the
// user's consent.
struct ThreeRenderOptions {
    std::int64_t width { 1024 };
    std::int64_t height { 1024 };
    double settleSeconds { 0.5 };
    double timeoutSeconds { 30 };
    std::string backgroundCSSColor { "#000" };
    bool enableAudioInput { true };

    // The set a snapshot is usually taken with: a longer settle, no audio.
    static ThreeRenderOptions snapshot()
    {
        return { 1024, 1024, 0.8, 30, "#000", false };
    }
};

// Where the brain's art tools turn agent-written code into pictures. Only a
// program with a desktop has the web engine that renders; it fills the
// port. Every call may come from any thread and blocks until the picture
// is there or the render failed; the error text names the renderer first
// ("SVGRenderer: ", "P5jsRenderer: ", "ThreeJsRenderer: ").
class ArtRenderPort {
public:
    virtual ~ArtRenderPort() = default;

    virtual Expected<PngImage> snapshotSVG(const std::string& svg, const SVGRenderOptions& options) = 0;
    virtual Expected<PngImage> snapshotP5(const std::string& sketch, const P5RenderOptions& options) = 0;
    virtual Expected<PngImage> snapshotThree(const std::string& scene, const ThreeRenderOptions& options) = 0;

    // The port of a program without a desktop: every call errs at once.
    static std::shared_ptr<ArtRenderPort> unavailable();
};

// The text every call of an unfilled port answers.
inline constexpr const char* kArtRendererUnavailable =
    "art rendering is not available: it needs the Kiv desktop, which renders in its web views";

} // namespace kiv::art
