/*
 * Carries out the tool calls that style a single frame or a whole clip. The three clip tools check
 * their arguments, pack them into a Road and hand runRoad a callback that does the propagation, so
 * extraction, encoding, clean-up and the common part of the answer are written once. The callback
 * receives the extracted frames and returns its result with the answer keys peculiar to that tool.
 * The frame tool needs no working folder and calls the stylizer directly. Argument errors are
 * answered at once, while errors after extraction has begun pass through the road's failure
 * handler, which knows about stop requests.
 */
#include "KivArtVideo/VideoAnimationTools.h"

#include "KivArtVideo/VideoToolArguments.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

namespace kiv::art {

namespace {

// The middle frame, so propagation runs as far forward as backward.
std::int64_t middleFrame(std::int64_t frameCount) { return frameCount >= 2 ? frameCount / 2 : 1; }

// What the propagation step adds to the road: its result and the answer's
// keys of its own.
struct Propagated {
    EbSynthResult result;
    nlohmann::json keys = nlohmann::json::object();
};
using Propagation = std::function<Expected<Propagated>(const ExtractResult& extracted)>;

// What a tool that renders code over a picture reads first, checked in this
// order: where the picture is, the code, and where the result goes.
struct CodedRender {
    std::string source;
    std::string code;
    std::string output;
};

// Refusals come back as errors for the caller to turn into an answer, and nothing is rendered
// until all of them are ruled out. The source key is a parameter because one tool calls it
// frame_path and the other video_path, and the messages should use the caller's own word.
Expected<CodedRender> codedRender(const arguments::Arguments& args, std::string_view sourceKey, const VideoPathRule& paths)
{
    auto source = KIV_TRY(arguments::requiredPath(args, sourceKey, paths));
    auto code = arguments::code(args);
    if (!code)
        return fail("missing code");
    auto output = KIV_TRY(arguments::requiredPath(args, "output_path", paths));
    KIV_TRY(distinctPaths(output, "output_path", source, sourceKey));
    KIV_TRY(arguments::freeOutput(args, "output_path", output));
    return CodedRender { std::move(source), std::move(*code), std::move(output) };
}

// The settings of one clip job, filled by position in the tools below, so the order of the members
// matters. The manager is held by reference and must outlive the job.
struct Road {
    VideoAnimationManager& manager;
    std::string video;
    std::string output;
    EbSynthOptions options;
    base::Replace replace { base::Replace::no };
    bool preserveAudio { true };
    bool cleanup { true };
    std::stop_token stop;
    // The answer to a step's error.
    std::function<std::string(const std::string&)> failure;
};

// Extraction, propagation, reassembly and clean-up, one after another. A
// failure removes the job's folder (unless it is to be kept); the output
// path is touched only by a reassembly that succeeded.
std::string runRoad(const Road& road, const Propagation& propagate)
{
    // A failure here is answered without clean-up, since extractFrames removes its own folder when
    // it fails and there is none to hand over.
    auto extracted = road.manager.extractFrames(road.video, 2, road.stop);
    if (!extracted)
        return road.failure(extracted.error().message);
    const auto& dir = extracted->workingDir;
    // From here on the working folder is this function's to remove, so each later failure has to
    // leave through this lambda.
    auto failed = [&](const std::string& message) {
        if (road.cleanup)
            road.manager.cleanup(dir);
        return road.failure(message);
    };
    auto propagated = propagate(*extracted);
    if (!propagated)
        return failed(propagated.error().message);
    // A stop that arrives after the last child has finished leaves a successful propagation
    // behind; without this test a long encode would still be started. The text reaches only the
    // log, as the answer then says that the job was stopped.
    if (road.stop.stop_requested())
        return failed("stopped before reassembly");
    // The output folder now holds the keyframes as well as the synthesised frames. Using the
    // source's own frame rate keeps the clip's length, and the audio, when wanted, is taken from
    // the source video.
    auto written = road.manager.reassemble(propagated->result.outputDir, extracted->metadata.fps, road.output,
        road.preserveAudio ? std::optional(road.video) : std::nullopt, 18, road.replace, road.stop);
    if (!written)
        return failed(written.error().message);
    // Has to follow the reassembly, which reads the frames from this folder. Only the files go;
    // the paths and metadata in `extracted` stay usable for the answer.
    if (road.cleanup)
        road.manager.cleanup(dir);
    const auto& metadata = extracted->metadata;
    auto answer = propagated->keys;
    // Update overwrites equal keys, so the common values win over any the callback supplied. The
    // working folder is reported as empty once removed, since its path would lead nowhere.
    answer.update(nlohmann::json { { "ok", true }, { "output_path", written->string() }, { "frame_count", metadata.frameCount },
        { "fps", metadata.fps }, { "width", metadata.width }, { "height", metadata.height },
        { "synth_seconds", propagated->result.totalSeconds }, { "per_frame_average", propagated->result.perFrameAverage },
        { "weight", road.options.weight }, { "uniformity", road.options.uniformity }, { "patch_size", road.options.patchSize },
        { "audio_remuxed", road.preserveAudio }, { "cleaned_up", road.cleanup },
        { "working_dir", road.cleanup ? std::string() : dir.root.string() } });
    return answerJSON(answer);
}

} // namespace

// Everything that can be refused from the arguments alone is refused before extraction, the first
// costly step. The range of the keyframe index is the exception: the frame count is not known
// until the clip has been extracted, so singleKeyframe checks it.
std::string VideoAnimationTools::execAnimateEbsynth(const Arguments& args, std::stop_token stop) const
{
    auto paths = arguments::requiredPaths<3>(args, { "video_path", "styled_keyframe_path", "output_path" }, m_parts.paths);
    if (!paths)
        return errorJSON(paths.error().message);
    const auto& [video, styled, output] = *paths;
    // The output is compared with both inputs, so the finished clip cannot replace the video or
    // the styled image it was made from.
    for (const auto& [input, key] : { std::pair { &video, "video_path" }, std::pair { &styled, "styled_keyframe_path" } }) {
        if (auto distinct = distinctPaths(output, "output_path", *input, key); !distinct)
            return errorJSON(distinct.error().message);
    }
    if (auto free = arguments::freeOutput(args, "output_path", output); !free)
        return errorJSON(free.error().message);
    // Asked early to spare a useless extraction. The propagation looks the program up again, as it
    // may have disappeared in the meantime.
    if (!m_parts.ebsynth.resolver().isAvailable())
        return errorJSON(EbSynthResolver::installHint());
    auto options = arguments::ebsynthOptions(args);
    if (!options)
        return errorJSON(options.error().message);
    // The handler binds the tool's name for the log and holds a copy of the token, which shares
    // its stop state with the original.
    Road road { m_parts.manager, video, output, *options, arguments::replace(args), arguments::boolean(args, "preserve_audio", true),
        arguments::boolean(args, "cleanup", true), stop,
        [this, stop](const std::string& message) { return failureJSON("video_animate_ebsynth", message, stop); } };
    auto given = arguments::optionalInteger(args, "keyframe_index");
    return runRoad(road, [&](const ExtractResult& extracted) -> Expected<Propagated> {
        auto frameCount = extracted.metadata.frameCount;
        // Without an index, a clip of 100 frames uses frame 50 and a clip of one frame uses frame
        // 1. A given index is not clamped: 0 or 101 fails as out of range.
        auto keyframe = given.value_or(middleFrame(frameCount));
        auto result = KIV_TRY(m_parts.ebsynth.singleKeyframe(extracted.workingDir, keyframe, styled, frameCount, road.options, stop));
        return Propagated { result, { { "keyframe_index", keyframe } } };
    });
}

std::string VideoAnimationTools::execAnimateEbsynthMulti(const Arguments& args, std::stop_token stop) const
{
    auto paths = arguments::videoAndFreeOutput(args, m_parts.paths);
    if (!paths)
        return errorJSON(paths.error().message);
    const auto& [video, output] = *paths;
    const auto* list = arguments::find(args, "keyframes");
    // The tests run from left to right, so the elements are examined only once the value is known
    // to be a filled array. That each one is an object is what lets the loop below take object
    // references without a type error.
    if (!list || !list->is_array() || list->empty() || !std::ranges::all_of(*list, [](const auto& item) { return item.is_object(); }))
        return errorJSON("missing keyframes (expected non-empty array of {index, styled_path})");
    if (!m_parts.ebsynth.resolver().isAvailable())
        return errorJSON(EbSynthResolver::installHint());
    // Tested before any entry's path is resolved; 64 entries pass and 65 are refused.
    if (list->size() > kMaxKeyframes)
        return errorJSON(fmt::format("keyframes holds {} entries; at most {} are allowed", list->size(), kMaxKeyframes));
    std::vector<Keyframe> keyframes;
    for (const auto& item : *list) {
        const auto& entry = item.get_ref<const nlohmann::json::object_t&>();
        auto index = arguments::optionalInteger(entry, "index");
        if (!index)
            return errorJSON("keyframe entry missing integer 'index'");
        auto styled = arguments::path(entry, "styled_path");
        if (!styled)
            return errorJSON("keyframe entry missing 'styled_path'");
        // Each styled image obeys the same path rule as the top-level arguments, and it is the
        // rule's answer, not the caller's text, that is compared and stored.
        auto allowed = m_parts.paths.allowed(*styled);
        if (!allowed)
            return errorJSON(allowed.error().message);
        if (auto distinct = distinctPaths(output, "output_path", *allowed, "styled_path"); !distinct)
            return errorJSON(distinct.error().message);
        keyframes.push_back({ *index, *allowed });
    }
    auto options = arguments::ebsynthOptions(args);
    if (!options)
        return errorJSON(options.error().message);
    Road road { m_parts.manager, video, output, *options, arguments::replace(args), arguments::boolean(args, "preserve_audio", true),
        arguments::boolean(args, "cleanup", true), stop,
        [this, stop](const std::string& message) { return failureJSON("video_animate_ebsynth_multi", message, stop); } };
    return runRoad(road, [&](const ExtractResult& extracted) -> Expected<Propagated> {
        // The list is passed by value, so multiKeyframe sorts a copy and this one keeps the order
        // of the request. That is why the indices are sorted again for the answer.
        auto result = KIV_TRY(m_parts.ebsynth.multiKeyframe(extracted.workingDir, keyframes, extracted.metadata.frameCount, road.options, stop));
        std::vector<std::int64_t> indices;
        for (const auto& keyframe : keyframes)
            indices.push_back(keyframe.index);
        std::ranges::sort(indices);
        return Propagated { result, { { "keyframe_indices", indices }, { "keyframe_count", indices.size() } } };
    });
}

// Renders one picture without EbSynth, so neither the program's presence nor a working folder
// matters here.
std::string VideoAnimationTools::execStylizeFrame(const Arguments& args) const
{
    auto job = codedRender(args, "frame_path", m_parts.paths);
    if (!job)
        return errorJSON(job.error().message);
    // The size is counted in bytes after surrounding whitespace was trimmed; exactly 1048576 bytes
    // still pass.
    if (job->code.size() > kMaxCodeBytes)
        return errorJSON(fmt::format("code is {} bytes; at most {} are rendered", job->code.size(), kMaxCodeBytes));
    auto styled = m_parts.stylizer.stylize(job->source, job->code, arguments::backend(args), job->output, arguments::replace(args));
    if (!styled)
        return errorJSON(styled.error().message);
    // The backend comes from the stylizer's result, not from the argument.
    return answerJSON({ { "ok", true }, { "output_path", styled->outputPath }, { "width", styled->width }, { "height", styled->height },
        { "backend", styled->backend }, { "duration_seconds", styled->durationSeconds } });
}

// Works like the single-keyframe tool, except that the styled image is rendered by the given code
// from one of the clip's own frames, which exists only after extraction. Rendering therefore
// happens inside the callback, and its failure cleans up the working folder like any other.
std::string VideoAnimationTools::execAnimateGenerative(const Arguments& args, std::stop_token stop) const
{
    auto job = codedRender(args, "video_path", m_parts.paths);
    if (!job)
        return errorJSON(job.error().message);
    if (!m_parts.ebsynth.resolver().isAvailable())
        return errorJSON(EbSynthResolver::installHint());
    // Refers into `job`, which lives until the road has been run.
    const auto& code = job->code;
    if (code.size() > kMaxCodeBytes)
        return errorJSON(fmt::format("code is {} bytes; at most {} are rendered", code.size(), kMaxCodeBytes));
    auto backend = arguments::backend(args);
    auto options = arguments::ebsynthOptions(args);
    if (!options)
        return errorJSON(options.error().message);
    Road road { m_parts.manager, job->source, job->output, *options, arguments::replace(args), arguments::boolean(args, "preserve_audio", true),
        arguments::boolean(args, "cleanup", true), stop,
        [this, stop](const std::string& message) { return failureJSON("video_animate_generative", message, stop); } };
    auto given = arguments::optionalInteger(args, "keyframe_index");
    return runRoad(road, [&](const ExtractResult& extracted) -> Expected<Propagated> {
        const auto& dir = extracted.workingDir;
        auto frameCount = extracted.metadata.frameCount;
        auto keyframe = given.value_or(middleFrame(frameCount));
        // Frame 50 becomes styled_00050.png. Lying in the keyframes folder, it is out of the way
        // of the synthesised frames, so protectedStyle uses it without a copy.
        auto styledPath = dir.keyframes / fmt::format("styled_{:05d}.png", keyframe);
        auto styled = KIV_TRY(m_parts.stylizer.stylize(framePath(dir.frames, keyframe).string(), code, backend, styledPath.string(), base::Replace::no));
        auto result = KIV_TRY(m_parts.ebsynth.singleKeyframe(dir, keyframe, styled.outputPath, frameCount, road.options, stop));
        // The styled image disappears with the working folder, so its path is given only when the
        // folder is kept.
        return Propagated { result,
            { { "keyframe_index", keyframe }, { "backend", styled.backend }, { "stylize_seconds", styled.durationSeconds },
                { "styled_keyframe_path", road.cleanup ? std::string() : styled.outputPath } } };
    });
}

} // namespace kiv::art
