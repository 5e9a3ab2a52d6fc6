/*
 * Turns library pictures into MP4 files through local ComfyUI models, either from two key frames
 * or from a single seed. Both tools take the same path: read and clamp the arguments, load the
 * pictures, check that the server is available, generate, write the file beside the source
 * picture, show it on the canvas and answer with its path. The public methods do the work and
 * return either a result or an error text; the exec methods add argument checks, the canvas page
 * and the JSON. What differs in wording, defaults and limits sits in two constant Motion records
 * that the shared helpers read.
 */
#include "KivArtDrawing/Viver.h"

#include "KivArtDrawing/ViverAnswers.h"
#include "KivBase/Files.h"
#include "KivBase/Uuid.h"
#include "KivFlux/ToonCrafterGenerator.h"
#include "KivFlux/WanGenerator.h"
#include "KivImageLibrary/ImageLibrary.h"
#include "KivText/Text.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

namespace kiv::art {

namespace {

constexpr std::string_view videoType = "video/mp4";

// What sets the two animation tools apart.
struct Motion {
    std::string_view tool;
    // The whole error answer when a required id is absent, empty or not text.
    std::string_view missingIds;
    std::string_view defaultPrompt;
    // The default applies when the argument is missing or not a number; the other two clamp
    // whatever was given.
    std::int64_t defaultFrames, fewestFrames, mostFrames;
    std::int64_t defaultFps;
    std::string_view titlePrefix;
    // Ends in an open bracket within an open paragraph; pageOf closes both, so a new opening must
    // end the same way.
    std::string_view pageOpening;
    std::string_view maker;
};

// Filled by position. Most fields are string views, so two swapped texts would still compile and
// only show up in the answers or on the canvas.
constexpr Motion tween { "animate_drawing_pair", "animate_drawing_pair requires `frame_a_uuid` and `frame_b_uuid`.", "smooth animation", 16, 2, 100,
    8, "Tween \u00b7 ", "<p>ToonCrafter tween (", "ToonCrafter" };
constexpr Motion wan { "animate_image", "animate_image requires `seed_uuid` (from a previous image library record).", "smooth cinematic motion",
    121, 33, 121, 24, "Wan \u00b7 ", "<p>Wan 2.2 TI2V animation (", "Wan" };

// Steps and cfg are passed to the generators as they stand; no tool argument changes them.
constexpr std::int64_t tweenSteps = 20;
constexpr double tweenCfg = 7.0;
constexpr std::int64_t wanSteps = 30;
constexpr double wanCfg = 5.0;

struct Call {
    std::string prompt;
    std::int64_t frames;
    std::int64_t fps;
};

// Brings out-of-range numbers to the nearest limit instead of refusing them. For the tween, frames
// 500 becomes 100 and fps 0 becomes 1; for the single image, frames 10 becomes 33. The lower limit
// of 1 on fps also keeps the division in listedVideo away from zero.
Call callOf(const Motion& motion, const nlohmann::json& args)
{
    return { viveranswers::promptOr(args, motion.defaultPrompt),
        std::clamp(viveranswers::wholeNumber(args, "frames", motion.defaultFrames), motion.fewestFrames, motion.mostFrames),
        std::clamp<std::int64_t>(viveranswers::wholeNumber(args, "fps", motion.defaultFps), 1, 60) };
}

// With the tween defaults this gives "Tween · 16f @ 8fps". The canvas page and the creations entry
// share it, so both carry the same title.
std::string titleOf(const Motion& motion, std::int64_t frames, std::int64_t fps)
{
    return fmt::format("{}{}f @ {}fps", motion.titlePrefix, frames, fps);
}

std::string pageOf(const Motion& motion, std::int64_t frames, std::int64_t fps, std::string_view prompt)
{
    // The prompt comes from the tool's arguments and is put into HTML, so it is escaped; the
    // opening is a constant with markup of its own and must not be.
    return fmt::format("{}{} frames, {} fps)<br>Prompt: {}</p>", motion.pageOpening, frames, fps, text::escapedHTML(prompt));
}

// Beside `source`, under a name no other video has.
std::string videoPathBeside(const std::string& source, std::string_view prefix)
{
    auto folder = std::filesystem::path(source).parent_path().string();
    // Eight characters of a random UUID tell the videos in one folder apart. A source /pics/a.png
    // with the prefix tween_ gives a path like /pics/tween_1b9d6bcd.mp4.
    return fmt::format("{}/{}{}.mp4", folder, prefix, Uuid::random().text().substr(0, 8));
}

imagelibrary::CreationItem listedVideo(const Motion& motion, const std::string& path, std::int64_t frames, std::int64_t fps,
    const std::string& prompt)
{
    imagelibrary::CreationItem item;
    // A fresh id for the list entry alone. The tool's answer does not carry it; it names the video
    // by its path.
    item.id = Uuid::random().text();
    item.title = titleOf(motion, frames, fps);
    item.filePath = path;
    item.backend = std::string(motion.maker);
    item.createdAt = std::chrono::system_clock::now();
    item.mediaType = std::string(videoType);
    item.prompt = prompt;
    // Converted to double before dividing, so fractions survive: 121 frames at 24 fps give about
    // 5.04 seconds, where whole numbers would give 5. The fps must not be zero, which callOf
    // ensures.
    item.durationSeconds = static_cast<double>(frames) / static_cast<double>(fps);
    return item;
}

constexpr std::string_view picturesLibraryClosed = "The image library is not open yet, so the pictures cannot be found. Try again once Kiv has finished starting.";

std::string notSaved(const std::string& path, const std::string& why)
{
    return "The video was made but could not be saved as " + path + " (" + why + "). Check that the disk has room and the folder can be written, then try again.";
}

} // namespace

// Takes frames and fps as given; clamping happens in callOf, so a direct caller must pass sensible
// values. The stop token goes to the generation alone; loading the pictures and writing the file
// do not look at it.
std::expected<Viver::DrawingTween, std::string> Viver::animateDrawingPair(const std::string& frameAUUID, const std::string& frameBUUID, const std::string& prompt,
    std::int64_t frames, std::int64_t fps, std::stop_token stop) const
{
    auto library = m_deps.library ? m_deps.library() : nullptr;
    if (!library || !library->isReady()) {
        log("[Viver] animate_drawing_pair: image library not available");
        return std::unexpected(std::string(picturesLibraryClosed));
    }
    // Each of these four steps runs only if the one before it succeeded. The last result therefore
    // stands for all of them, and a set frameB implies that frameA was found too.
    auto frameA = library->get(frameAUUID);
    auto frameB = frameA ? library->get(frameBUUID) : std::nullopt;
    auto bytesA = frameB ? base::readRegularFile(frameA->filePath) : std::nullopt;
    auto bytesB = bytesA ? base::readRegularFile(frameB->filePath) : std::nullopt;
    if (!bytesB) {
        log(fmt::format("[Viver] animate_drawing_pair: failed to load one of {}, {}", frameAUUID, frameBUUID));
        // Works out which id to name. The second lookup is skipped when the first fails, so a
        // missing frameA is the one reported even if both ids are unknown. If both records exist,
        // the trouble was reading a file, and the message says so instead.
        const auto& absent = frameA ? frameBUUID : frameAUUID;
        return std::unexpected(frameB ? std::string("The files of the two drawings could not both be read. Draw them again, then pass their new uuids.")
                                      : "The image library holds no drawing with the uuid '" + absent
                                    + "'. Pass the uuids of two drawings it holds, as bloom_drawing answered them.");
    }
    // The server is contacted only after both pictures are loaded, so a wrong id is answered
    // without needing ComfyUI.
    auto client = m_deps.toonCrafter ? m_deps.toonCrafter() : nullptr;
    if (!client || !client->checkAvailable()) {
        log("[Viver] animate_drawing_pair: ToonCrafter unavailable");
        return std::unexpected(std::string("ToonCrafter is not available: no local ComfyUI server answers with the ToonCrafter nodes and "
                                           "model. Install them in ComfyUI, start it, then try again."));
    }
    auto video = client->tween(*bytesA, *bytesB, prompt, frames, fps, tweenSteps, tweenCfg, stop);
    if (!video) {
        log("[Viver] animate_drawing_pair: ToonCrafter returned no frames");
        return std::unexpected(std::string("ToonCrafter on the local ComfyUI server made no video from the two drawings; ComfyUI's "
                                           "console names what stopped the run (most often too little GPU memory). Try again with fewer "
                                           "frames, or restart ComfyUI."));
    }
    // The folder is that of the first frame; where the second is stored plays no part.
    auto path = videoPathBeside(frameA->filePath, "tween_");
    auto written = base::writeNewFile(path, *video);
    if (!written) {
        log("[Viver] animate_drawing_pair: failed to write " + path);
        return std::unexpected(notSaved(path, written.error().message));
    }
    // The path reported is the one the write returned, not the one asked for.
    return DrawingTween { .mp4Path = *written, .frames = frames, .fps = fps, .prompt = prompt };
}

// Follows the same order as animateDrawingPair with one picture, and likewise leaves clamping to
// its caller.
std::expected<Viver::AnimatedVideo, std::string> Viver::animateImage(const std::string& seedUUID, const std::string& prompt, std::int64_t frames,
    std::int64_t fps, std::stop_token stop) const
{
    auto library = m_deps.library ? m_deps.library() : nullptr;
    if (!library || !library->isReady()) {
        log("[Viver] animate_image: image library not available");
        return std::unexpected(std::string(picturesLibraryClosed));
    }
    auto seed = library->get(seedUUID);
    auto bytes = seed ? base::readRegularFile(seed->filePath) : std::nullopt;
    if (!bytes) {
        log("[Viver] animate_image: failed to load " + seedUUID);
        // A found record means its file could not be read; no record means the id is unknown. The
        // two need different advice.
        return std::unexpected(seed ? "The file of the picture '" + seedUUID + "' could not be read. Make the picture again, then pass its new uuid."
                                    : "The image library holds no picture with the uuid '" + seedUUID + "'. Pass the seed_uuid of a picture it holds.");
    }
    auto client = m_deps.wan ? m_deps.wan() : nullptr;
    if (!client || !client->checkAvailable()) {
        log("[Viver] animate_image: Wan unavailable");
        return std::unexpected(std::string("Wan 2.2 is not available: no local ComfyUI server answers with a Wan 2.2 TI2V-5B model. "
                                           "Install the model in ComfyUI, start it, then try again."));
    }
    auto video = client->animate(*bytes, prompt, frames, fps, wanSteps, wanCfg, stop);
    if (!video) {
        log("[Viver] animate_image: Wan returned no video");
        return std::unexpected(std::string("Wan 2.2 on the local ComfyUI server made no video from the picture; ComfyUI's console names "
                                           "what stopped the run (most often too little GPU memory). Try again with fewer frames, or "
                                           "restart ComfyUI."));
    }
    auto path = videoPathBeside(seed->filePath, "wan_");
    auto written = base::writeNewFile(path, *video);
    if (!written) {
        log("[Viver] animate_image: failed to write " + path);
        return std::unexpected(notSaved(path, written.error().message));
    }
    // The seed's id travels with the result so that the answer can repeat it.
    return AnimatedVideo { .mp4Path = *written, .frames = frames, .fps = fps, .prompt = prompt, .seedUUID = seedUUID };
}

std::string Viver::execAnimateDrawingPair(const nlohmann::json& args, std::stop_token stop) const
{
    auto frameA = viveranswers::nonEmptyText(args, "frame_a_uuid");
    auto frameB = viveranswers::nonEmptyText(args, "frame_b_uuid");
    if (!frameA || !frameB)
        return errorJSON(tween.missingIds);
    // Runs before anything is loaded, so an overlong id or prompt reaches neither the library nor
    // the server.
    if (auto problem = viveranswers::overBounds(args, { "frame_a_uuid", "frame_b_uuid" }))
        return errorJSON(*problem);
    const auto call = callOf(tween, args);
    auto made = animateDrawingPair(*frameA, *frameB, call.prompt, call.frames, call.fps, stop);
    if (!made)
        return errorJSON(made.error());
    // Title, page, list entry and answer all use the values in `made`, so they describe the video
    // as it was requested after clamping. The answer is written only once show has returned.
    show(titleOf(tween, made->frames, made->fps), pageOf(tween, made->frames, made->fps, made->prompt), made->mp4Path, std::string(videoType),
        listedVideo(tween, made->mp4Path, made->frames, made->fps, made->prompt));
    return viveranswers::text({ { "fps", made->fps }, { "frame_a_uuid", *frameA }, { "frame_b_uuid", *frameB }, { "frames", made->frames },
        { "mp4_path", made->mp4Path }, { "ok", true }, { "prompt", made->prompt }, { "tool", tween.tool } });
}

std::string Viver::execAnimateImage(const nlohmann::json& args, std::stop_token stop) const
{
    auto seed = viveranswers::nonEmptyText(args, "seed_uuid");
    if (!seed)
        return errorJSON(wan.missingIds);
    if (auto problem = viveranswers::overBounds(args, { "seed_uuid" }))
        return errorJSON(*problem);
    // Same helpers as the tween, but with the `wan` record: a call giving only a seed asks for 121
    // frames at 24 fps.
    const auto call = callOf(wan, args);
    auto made = animateImage(*seed, call.prompt, call.frames, call.fps, stop);
    if (!made)
        return errorJSON(made.error());
    show(titleOf(wan, made->frames, made->fps), pageOf(wan, made->frames, made->fps, made->prompt), made->mp4Path, std::string(videoType),
        listedVideo(wan, made->mp4Path, made->frames, made->fps, made->prompt));
    return viveranswers::text({ { "fps", made->fps }, { "frames", made->frames }, { "mp4_path", made->mp4Path }, { "ok", true },
        { "prompt", made->prompt }, { "seed_uuid", made->seedUUID }, { "tool", wan.tool } });
}

} // namespace kiv::art
