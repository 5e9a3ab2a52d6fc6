/*
 * Builds the JSON descriptions that tell an agent which video tools exist and which arguments each
 * takes. Small helpers put together a property, an enum or a number range, and makeDefinitions
 * combines them into one map keyed by tool name. The map is built on the first lookup and then
 * kept; lookups hand out copies, so callers may edit what they get. One lookup returns the plain
 * definition, the other adds a sentence about the permitted folders to it. The list of names is
 * kept by hand beside the map, so a new tool has to be entered in both.
 */
#include "KivArtVideo/VideoAnimationTools.h"

#include "KivBase/OutputFile.h"

#include <fmt/format.h>

#include <map>

namespace kiv::art {

namespace {

using nlohmann::json;

json property(std::string_view type, std::string_view description)
{
    // Each inner pair starts with a string, which is what makes nlohmann read the braces as an
    // object and not as an array of arrays.
    return { { "type", type }, { "description", description } };
}

// Takes the property by value and returns it, so calls can be nested: withEnum(property(...),
// names) limits a string to the listed values.
json withEnum(json base, std::vector<std::string> values)
{
    base["enum"] = std::move(values);
    return base;
}

// Both ends are inclusive, as JSON Schema defines them: bounds of 1 and 31 accept 1 and 31 and
// exclude 0 and 32. The bounds are ints, so this suits whole-number arguments.
json withBounds(json base, int minimum, int maximum)
{
    base["minimum"] = minimum;
    base["maximum"] = maximum;
    return base;
}

json tool(std::string_view name, std::string_view description, json properties, std::vector<std::string> required)
{
    // The arguments form an object schema of their own. "required" is added only when there is
    // something to list; a tool without mandatory arguments has no such key.
    json parameters { { "type", "object" }, { "properties", std::move(properties) } };
    if (!required.empty())
        parameters["required"] = std::move(required);
    return { { "name", name }, { "description", description }, { "parameters", std::move(parameters) } };
}

// Offered by both preset tools. The description of video_apply_preset spells out the same five
// names in prose, so a change here has to be made there too.
const std::vector<std::string> kPresetNames { "sketch", "watercolor", "comic", "oilpaint", "neon" };
// Shared by the two tools that render code. All five names are offered, though the text of
// video_stylize_frame tells the agent that glsl and blender currently throw.
const std::vector<std::string> kBackendNames { "auto", "p5js", "svg", "glsl", "blender" };

// Argument texts used by more than one tool are held once, so that the agent reads the same
// promise and the same default wherever the argument appears.
constexpr std::string_view kPreserveAudio = "If true, remux the source's audio onto the output. Default true.";
constexpr std::string_view kCleanup = "If true, delete the temporary working dir after success. Default true.";
constexpr std::string_view kVideoPath = "Absolute path or file:// URL to the source video.";
// The text speaks of an overwrite argument that the tool entries below don't list; the loop at the
// end of makeDefinitions adds the replace argument to them.
constexpr std::string_view kFinalOutput = "Where to write the final stylized mp4: a path where no file is yet, unless overwrite is true.";

// The transparent comparator std::less<> lets definition() search with a string_view without first
// building a std::string.
std::map<std::string, json, std::less<>> makeDefinitions()
{
    std::map<std::string, json, std::less<>> made;
    // Only the video is mandatory. quality is left out of the required list, and its text names
    // the default of 2 for a call without it.
    made["video_extract_frames"] = tool("video_extract_frames",
        "Split a video file into a sequence of PNG frames and report back the working directory plus metadata (fps, frame count, "
        "resolution, duration). Use this to inspect a video before choosing a stylization strategy, or as the first step in a manual "
        "stylize-then-reassemble workflow.",
        { { "video_path", property("string", kVideoPath) },
            { "quality", withBounds(property("integer", "FFmpeg -qscale:v value (1=best, 31=worst). Default 2."), 1, 31) } },
        { "video_path" });
    // This tool writes to dest_dir and has no output_path, so the loop below gives it no replace
    // argument. That agrees with its text, which says existing files are not replaced.
    made["video_apply_preset"] = tool("video_apply_preset",
        "Apply an FFmpeg-based stylization preset to every frame in a source directory and write the styled frames into a destination "
        "directory. Each frame is filtered independently \u2014 no temporal coherence \u2014 so motion-heavy scenes will flicker. Available "
        "presets: sketch, watercolor, comic, oilpaint, neon.",
        { { "source_dir", property("string", "Directory containing frames named frame_00001.png, frame_00002.png, \u2026") },
            { "dest_dir", property("string", "Where to write the stylized frames: a new folder (created), or one holding none of the names written; no file already there is replaced.") },
            { "preset", withEnum(property("string", "Which filter chain to apply."), kPresetNames) } },
        { "source_dir", "dest_dir", "preset" });
    // fps is a "number" and not an "integer", so fractional rates such as 29.97 can be passed. crf
    // runs from 0 to 51, with lower values meaning better quality.
    made["video_reassemble"] = tool("video_reassemble",
        "Encode a directory of PNG frames into an H.264 mp4 at the requested fps. Optionally remux the audio from the original source "
        "video onto the result.",
        { { "frames_dir", property("string", "Directory containing frame_%05d.png frames.") },
            { "fps", property("number", "Output framerate (usually matches the source).") },
            { "output_path", property("string", "Absolute path for the encoded mp4: a path where no file is yet, unless overwrite is true; then the file there is replaced once the encoding has succeeded, and left as it was when it fails.") },
            { "audio_from_video", property("string", "Optional path to a source video whose audio track will be remuxed onto the output.") },
            { "crf", withBounds(property("integer", "Constant Rate Factor (0=lossless, 23=default, 51=worst). Default 18 for high quality."), 0, 51) } },
        { "frames_dir", "fps", "output_path" });
    // Preset, input and output are mandatory; the two booleans are optional and their shared texts
    // state that both default to true.
    made["video_animate_preset"] = tool("video_animate_preset",
        "End-to-end preset-based stylization: extract \u2192 apply preset \u2192 reassemble. Faster setup than running the three steps "
        "separately when no per-frame inspection is needed. Use this when the user just wants \"make this video look like a sketch\" "
        "without intermediate decisions.",
        { { "video_path", property("string", "Absolute path to the source video.") },
            { "preset", withEnum(property("string", "Stylization preset to apply to every frame."), kPresetNames) },
            { "output_path", property("string", kFinalOutput) }, { "preserve_audio", property("boolean", kPreserveAudio) },
            { "cleanup", property("boolean", kCleanup) } },
        { "video_path", "preset", "output_path" });
    // The useful range of weight and the odd patch_size are told in prose only. The schema itself
    // would let a weight of 20 or a patch size of 4 through, so the code that reads the arguments
    // has to judge them.
    made["video_animate_ebsynth"] = tool("video_animate_ebsynth",
        "Full coherent-style animation pipeline. The agent stylizes ONE keyframe (any way it likes \u2014 art_render, generate_image, a "
        "hand-painted PNG) and EbSynth propagates that style through every other frame using the original frames as guides. Result is a "
        "single mp4 at output_path with the source's audio remuxed on by default. Slow: CPU-only EbSynth takes a few seconds per 1080p "
        "frame, so a 30s 30fps clip takes roughly 30-75 minutes or more. Check video_ebsynth_status first \u2014 returns ok:false with "
        "install instructions when the binary is missing.",
        { { "video_path", property("string", kVideoPath) },
            { "styled_keyframe_path",
                property("string", "Path to the agent's stylized version of the keyframe. Must match the source frame's dimensions exactly.") },
            { "output_path", property("string", kFinalOutput) },
            { "keyframe_index",
                property("integer",
                    "1-based index of the source frame the styled keyframe corresponds to. Defaults to the middle frame so propagation has "
                    "equal forward/backward range.") },
            { "weight", property("number", "EbSynth -weight (style fidelity). Default 6.0; useful range [4, 12]. Higher = closer to style image.") },
            { "uniformity", property("number", "EbSynth -uniformity (patch distribution). Default 3500.") },
            { "patch_size", property("integer", "EbSynth -patchsize. Must be odd. Default 5; 7 helps on textured styles, 3 on linework.") },
            { "preserve_audio", property("boolean", kPreserveAudio) }, { "cleanup", property("boolean", kCleanup) } },
        { "video_path", "styled_keyframe_path", "output_path" });
    // The schema of one keyframe is written out by hand, because tool() wraps its result in a name
    // and description that an array item must not have. The inner braces of "required" hold plain
    // strings, not pairs, and so become an array.
    json keyframeItem { { "type", "object" },
        { "properties",
            { { "index", property("integer", "1-based source frame index this stylized image corresponds to.") },
                { "styled_path", property("string", "Absolute path or file:// URL to the stylized PNG.") } } },
        { "required", { "index", "styled_path" } } };
    json keyframes = property("array",
        "Two or more stylized keyframes spanning the clip. Order doesn't matter \u2014 they're sorted by index internally. Each keyframe "
        "must be the same dimensions as the source frames.");
    // "items" is what tells the agent the shape of each array element. The demand for two or more
    // keyframes stands in the description, not in a minItems bound.
    keyframes["items"] = std::move(keyframeItem);
    // There is no keyframe_index here, since each entry of keyframes carries its own index. The
    // array schema is moved in, so the local is not to be used after this.
    made["video_animate_ebsynth_multi"] = tool("video_animate_ebsynth_multi",
        "Multi-keyframe coherent animation. The agent supplies several stylized keyframes (typically 3-6 across a clip \u2014 e.g. start, "
        "middle, end, plus shot-change boundaries). Each adjacent pair gets a forward + backward EbSynth pass, blended linearly so the "
        "styled look stays anchored across the whole clip without the drift a single keyframe accumulates over many seconds. Cost: roughly "
        "2x video_animate_ebsynth in the regions between keyframes; head/tail regions are 1x. Check video_ebsynth_status first.",
        { { "video_path", property("string", kVideoPath) }, { "keyframes", std::move(keyframes) },
            { "output_path", property("string", kFinalOutput) },
            { "weight", property("number", "EbSynth -weight (style fidelity). Default 6.0; useful range [4, 12].") },
            { "uniformity", property("number", "EbSynth -uniformity (patch distribution). Default 3500.") },
            { "patch_size", property("integer", "EbSynth -patchsize. Must be odd. Default 5.") },
            { "preserve_audio", property("boolean", kPreserveAudio) }, { "cleanup", property("boolean", kCleanup) } },
        { "video_path", "keyframes", "output_path" });
    // The frame is read only for its size. The PNG written here serves as the styled_keyframe_path
    // of video_animate_ebsynth, or as a styled_path in the multi-keyframe tool.
    made["video_stylize_frame"] = tool("video_stylize_frame",
        "Render generative-art code (p5.js sketch, SVG document, \u2026) at the exact pixel dimensions of a source video frame and write "
        "the resulting PNG. The output_path is what you pass into video_animate_ebsynth as `styled_keyframe_path` \u2014 dimension match "
        "is required for EbSynth's patch matcher to work. This tool is the bridge from art_render's prompt-only world into the video "
        "pipeline. Backend is auto-detected from the code by default (same heuristics as art_render).",
        { { "frame_path", property("string", "Absolute path or file:// URL to the source frame PNG (used only to read pixel dimensions).") },
            { "code", property("string", "Generative-art source code: p5.js sketch, raw SVG, etc. Same shape as art_render.") },
            { "output_path", property("string", "Where to write the styled PNG: a path where no file is yet, unless overwrite is true. Parent directory is created if missing.") },
            { "backend",
                withEnum(property("string", "Renderer to use. Default 'auto' detects from the code. glsl/blender currently throw."),
                    kBackendNames) } },
        { "frame_path", "code", "output_path" });
    // Takes code where video_animate_ebsynth takes a finished keyframe, and repeats that tool's
    // tuning arguments with the same stated defaults. A change to those defaults has to reach all
    // three EbSynth entries.
    made["video_animate_generative"] = tool("video_animate_generative",
        "End-to-end generative animation: extract the source video, render the agent's generative-art code as a styled keyframe at the "
        "source's exact dimensions, propagate that style through every frame with EbSynth, and reassemble. One call, one mp4 out. Use "
        "this when the agent has a single coherent style idea for the whole clip; for shot changes or evolving styles, drive "
        "video_stylize_frame + video_animate_ebsynth_multi by hand. Check video_ebsynth_status first.",
        { { "video_path", property("string", kVideoPath) },
            { "code", property("string", "Generative-art source code (p5.js sketch, SVG, \u2026) for the styled keyframe.") },
            { "output_path", property("string", kFinalOutput) },
            { "backend", withEnum(property("string", "Renderer to use for the styled keyframe. Default 'auto'."), kBackendNames) },
            { "keyframe_index",
                property("integer", "1-based source frame index to use as the keyframe. Defaults to the middle frame for balanced propagation.") },
            { "weight", property("number", "EbSynth -weight. Default 6.0; useful range [4, 12].") },
            { "uniformity", property("number", "EbSynth -uniformity. Default 3500.") },
            { "patch_size", property("integer", "EbSynth -patchsize. Must be odd. Default 5.") },
            { "preserve_audio", property("boolean", "If true, remux source audio onto the output. Default true.") },
            { "cleanup", property("boolean", kCleanup) } },
        { "video_path", "code", "output_path" });
    // json::object() is passed because empty braces would make a JSON null, while "properties" has
    // to be an object.
    made["video_ebsynth_status"] = tool("video_ebsynth_status",
        "Check whether the EbSynth CLI is installed and runnable. Returns {ok:true, binary_path:\"\u2026\"} when available, or {ok:false, "
        "install_hint:\"\u2026\"} when missing. Cheap (one stat) \u2014 call before video_animate_ebsynth so you can fall back to a preset "
        "pipeline or surface install instructions instead of starting a long synthesis that will fail.",
        json::object(), {});
    // Each tool with an output_path gains the optional replace argument: six of the nine do, while
    // video_extract_frames, video_apply_preset and video_ebsynth_status stay as they are. A new
    // tool gets it by naming its argument output_path.
    for (auto& entry : made) {
        // This must stay a reference: with a copy, the added property would never reach the map.
        auto& properties = entry.second["parameters"]["properties"];
        if (properties.contains("output_path"))
            properties[std::string(base::replaceArgumentName)] = property("boolean", base::replaceArgumentDescription);
    }
    return made;
}

} // namespace

const std::vector<std::string>& VideoAnimationTools::toolNames()
{
    // The order is chosen here and differs from that of the map, which sorts by name. Each entry
    // has to match a key in makeDefinitions exactly, or definition() returns nothing for it.
    static const std::vector<std::string> names { "video_extract_frames", "video_apply_preset", "video_reassemble", "video_animate_preset",
        "video_animate_ebsynth", "video_animate_ebsynth_multi", "video_stylize_frame", "video_animate_generative", "video_ebsynth_status" };
    return names;
}

std::optional<nlohmann::json> VideoAnimationTools::definition(std::string_view name)
{
    // Built once, on the first call; C++ makes other threads wait while that happens. The name
    // lists above have to be initialised by then, so this is not for use in another file's static
    // initialisers.
    static const auto definitions = makeDefinitions();
    auto found = definitions.find(name);
    if (found == definitions.end())
        return std::nullopt;
    // Returns a copy, which the overload below relies on when it extends the description.
    return found->second;
}

std::optional<nlohmann::json> VideoAnimationTools::definition(std::string_view name, std::string_view folders)
{
    auto found = definition(name);
    // An unknown name passes through as nothing. The status tool takes no path, so a sentence
    // about folders would have no meaning there.
    if (!found || name == "video_ebsynth_status")
        return found;
    (*found)["description"] = found->at("description").get<std::string>()
        + fmt::format(" Every path must be absolute and lie in {}, or in a working folder these tools made; other paths are refused.", folders);
    // With folders given as "/a or /b", the description now ends by saying that paths must lie in
    // /a or /b, or in a working folder of these tools. The stored definition is unchanged, so
    // repeated calls don't pile up sentences.
    return found;
}

} // namespace kiv::art
