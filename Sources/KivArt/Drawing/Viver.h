#pragma once

#include "KivBase/NlohmannJson.h"
#include "KivImageLibrary/CreationItem.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::flux {
class SAM2Extractor;
class ToonCrafterGenerator;
class WanGenerator;
}
namespace kiv::imagegen {
class ImageGenEngine;
}
namespace kiv::imagelibrary {
class ImageLibrary;
}

namespace kiv::art {

// The line-drawing tools: ballet dancers drawn as one continuous pen line in
// the hands of three artist viver through the image engine, a three-dancer
// sheet cut into its figures on the local ComfyUI server, and drawings set
// in motion there. The tools hand each other image-library ids; what they
// make is shown on the canvas. Every answer is compact JSON with sorted keys.
class Viver {
public:
    struct Soul {
        std::string name {};
        // How the line is drawn, woven into the prompt.
        std::string aestheticHint {};
    };

    struct DancerSubject {
        std::string label {};
        std::string pose {};
    };

    // One kept drawing.
    struct BloomImage {
        std::int64_t dancerIndex { 0 };
        // "triptych" for a sheet.
        std::string dancerLabel {};
        std::string soulName {};
        std::int64_t variant { 0 };
        std::string imageUUID {};
        std::string filePath {};
        std::int64_t width { 0 };
        std::int64_t height { 0 };
        std::string backend {};
    };

    struct ExtractedFigure {
        std::string slot {};
        std::string imageUUID {};
        std::string filePath {};
        std::int64_t width { 0 };
        std::int64_t height { 0 };
    };

    struct DrawingTween {
        std::string mp4Path {};
        std::int64_t frames { 0 };
        std::int64_t fps { 0 };
        std::string prompt {};
    };

    struct AnimatedVideo {
        std::string mp4Path {};
        std::int64_t frames { 0 };
        std::int64_t fps { 0 };
        std::string prompt {};
        std::string seedUUID {};
    };

    // Shows a page on the canvas and returns once it is there; a video comes
    // with its file, its media type and the creations-list item it is listed
    // under first.
    using CanvasWrite = std::function<void(const std::string& title, const std::string& page, const std::optional<std::string>& attachment,
        const std::optional<std::string>& mediaType, const std::optional<imagelibrary::CreationItem>& listed)>;

    struct Dependencies {
        std::function<std::shared_ptr<imagegen::ImageGenEngine>()> engine {};
        std::function<std::shared_ptr<imagelibrary::ImageLibrary>()> library {};
        // A fresh client per call, so each call probes the server.
        std::function<std::unique_ptr<flux::SAM2Extractor>()> sam2 {};
        std::function<std::unique_ptr<flux::ToonCrafterGenerator>()> toonCrafter {};
        std::function<std::unique_ptr<flux::WanGenerator>()> wan {};
        CanvasWrite show {};
        // The "[Viver] " lines: each attempt and each failed step, detail
        // for the debug log beside the tool catalogue's line for a failed call.
        std::function<void(std::string_view)> log {};
        // The pause between a hand's attempts; a real wait that a stop ends when empty.
        std::function<void(std::chrono::nanoseconds, std::stop_token)> sleep {};
    };

    static constexpr std::array<std::string_view, 5> toolNames { "bloom_drawing", "bloom_triptych", "extract_figures", "animate_drawing_pair",
        "animate_image" };
    static constexpr std::array<std::string_view, 3> sheetPositions { "LEFT", "CENTER", "RIGHT" };
    static constexpr std::array<std::string_view, 3> figureSlots { "left", "center", "right" };
    static constexpr int handAttempts = 3;
    // Bounds of what a model may hand the tools.
    static constexpr std::size_t kMaxPromptCharacters = 2000;
    static constexpr std::size_t kMaxIdCharacters = 128;

    static const std::vector<Soul>& drawingRoster();
    static const std::vector<DancerSubject>& defaultDancers();

    // Exact and case-sensitive; nothing for any other name.
    static std::optional<nlohmann::json> definition(std::string_view name);
    // {"error":message,"ok":false}.
    static std::string errorJSON(std::string_view message);

    explicit Viver(Dependencies dependencies);

    // Never fails: every problem is in the answer text.
    std::string execute(std::string_view toolName, const nlohmann::json& args, std::stop_token stop = {}) const;

    // The prompts the hands send.
    static std::string figurePrompt(const DancerSubject& dancer, const Soul& soul, std::int64_t variant);
    static std::string sheetPrompt(const Soul& soul, std::int64_t variant, const std::vector<DancerSubject>& dancers);

    // One drawing, up to three attempts with pauses of 2 s and 4 s between
    // them; the last attempt's failure when none drew.
    std::expected<BloomImage, std::string> hand(std::int64_t dancerIndex, const DancerSubject& dancer, const Soul& soul, std::int64_t variant,
        const std::optional<std::string>& referenceImageData, std::stop_token stop = {}) const;
    std::expected<BloomImage, std::string> triptychHand(const Soul& soul, std::int64_t variant, const std::vector<DancerSubject>& dancers,
        const std::optional<std::string>& referenceImageData, std::stop_token stop = {}) const;

    // Every dancer × soul × variant (variants clamped into 1…4), at most
    // `maxConcurrent` hands at once (≤ 0: one), sorted by dancer index, soul
    // name, then variant; failed items are left out.
    std::vector<BloomImage> bloomDrawings(const std::vector<DancerSubject>& dancers, const std::vector<Soul>& viver, std::int64_t variants,
        const std::optional<std::string>& referenceImageData, int maxConcurrent, std::stop_token stop = {}) const;
    // One sheet per soul × variant, sorted by soul name, then variant.
    std::vector<BloomImage> bloomTriptychs(const std::vector<Soul>& viver, std::int64_t variants, const std::vector<DancerSubject>& dancers,
        const std::optional<std::string>& referenceImageData, int maxConcurrent, std::stop_token stop = {}) const;

    // The grid of kept drawings as one page under the canvas's content cap:
    // each file embedded as it is while that fits, else as a smaller copy.
    static std::string bloomGridHTML(const std::vector<BloomImage>& images, std::size_t pageLimit);
    static std::string extractGridHTML(const std::vector<ExtractedFigure>& figures);

    // One to three figures in slot order. Every failure is a "[Viver] "
    // line, and the error the tool answers: its cause and what to do.
    std::expected<std::vector<ExtractedFigure>, std::string> extractFigures(const std::string& triptychUUID, std::stop_token stop = {}) const;
    std::expected<DrawingTween, std::string> animateDrawingPair(const std::string& frameAUUID, const std::string& frameBUUID, const std::string& prompt,
        std::int64_t frames, std::int64_t fps, std::stop_token stop = {}) const;
    std::expected<AnimatedVideo, std::string> animateImage(const std::string& seedUUID, const std::string& prompt, std::int64_t frames, std::int64_t fps,
        std::stop_token stop = {}) const;

private:
    std::string execBloomDrawing(const nlohmann::json& args, std::stop_token stop) const;
    std::string execBloomTriptych(const nlohmann::json& args, std::stop_token stop) const;
    std::string execExtractFigures(const nlohmann::json& args, std::stop_token stop) const;
    std::string execAnimateDrawingPair(const nlohmann::json& args, std::stop_token stop) const;
    std::string execAnimateImage(const nlohmann::json& args, std::stop_token stop) const;

    // What a batch of hands drew, and why the last one that failed did.
    struct Batch {
        std::vector<BloomImage> made;
        std::string lastFailure;
    };
    static Batch runHands(std::size_t count, int maxConcurrent, const std::function<std::expected<BloomImage, std::string>(std::size_t)>& hand);
    Batch drawBloom(const std::vector<DancerSubject>& dancers, const std::vector<Soul>& viver, std::int64_t variants,
        const std::optional<std::string>& referenceImageData, int maxConcurrent, std::stop_token stop) const;
    Batch drawTriptychs(const std::vector<Soul>& viver, std::int64_t variants, const std::vector<DancerSubject>& dancers,
        const std::optional<std::string>& referenceImageData, int maxConcurrent, std::stop_token stop) const;
    std::expected<BloomImage, std::string> attempt(const std::string& prompt, const std::string& tag, std::int64_t width, std::int64_t height,
        const std::optional<std::string>& referenceImageData, std::stop_token stop) const;
    void show(const std::string& title, const std::string& page, const std::optional<std::string>& attachment = std::nullopt,
        const std::optional<std::string>& mediaType = std::nullopt,
        const std::optional<imagelibrary::CreationItem>& listed = std::nullopt) const;
    void log(std::string_view line) const;
    void pause(std::chrono::nanoseconds duration, std::stop_token stop) const;

    Dependencies m_deps;
};

} // namespace kiv::art
