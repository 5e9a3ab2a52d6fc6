/*
 * Answers four video tool calls: pull frames out, style a folder of frames, build a video, and all
 * three in a row. Each call checks its arguments first, hands the work to m_parts.manager, and
 * answers with JSON text in success and failure alike. Refused arguments go out through errorJSON,
 * while failed work goes through failureJSON with the tool's name and the stop token. Used one by
 * one, the tools are joined by folders: the extract answer names folders that later calls can take
 * as source and destination.
 */
#include "KivArtVideo/VideoAnimationTools.h"

#include "KivArtVideo/VideoToolArguments.h"

#include <fmt/format.h>

namespace kiv::art {

namespace {

std::string unknownPreset() { return fmt::format("unknown preset; valid: {}", presetNameList()); }

// A missing, non-text or unknown preset all give nothing, so the callers have one refusal for the
// three.
std::optional<AnimationPreset> presetArgument(const arguments::Arguments& args)
{
    const auto* value = arguments::find(args, "preset");
    if (!value || !value->is_string())
        return std::nullopt;
    return presetNamed(value->get_ref<const std::string&>());
}

} // namespace

std::string VideoAnimationTools::execExtract(const Arguments& args, std::stop_token stop) const
{
    auto video = arguments::requiredPath(args, "video_path", m_parts.paths);
    if (!video)
        return errorJSON(video.error().message);
    auto extracted = m_parts.manager.extractFrames(*video, arguments::integer(args, "quality", 2), stop);
    if (!extracted)
        return failureJSON("video_extract_frames", extracted.error().message, stop);
    const auto& dir = extracted->workingDir;
    const auto& metadata = extracted->metadata;
    return answerJSON({ { "ok", true }, { "working_dir", dir.root.string() }, { "frames_dir", dir.frames.string() },
        { "keyframes_dir", dir.keyframes.string() }, { "output_dir", dir.output.string() }, { "metadata_file", dir.metadataFile.string() },
        { "width", metadata.width }, { "height", metadata.height }, { "fps", metadata.fps }, { "frame_count", metadata.frameCount },
        { "duration_seconds", metadata.durationSeconds } });
}

std::string VideoAnimationTools::execApplyPreset(const Arguments& args, std::stop_token stop) const
{
    auto paths = arguments::requiredPaths<2>(args, { "source_dir", "dest_dir" }, m_parts.paths);
    if (!paths)
        return errorJSON(paths.error().message);
    const auto& [source, dest] = *paths;
    auto preset = presetArgument(args);
    if (!preset)
        return errorJSON(unknownPreset());
    // Checked before the manager starts, since styling a folder onto itself could overwrite frames
    // still to be read.
    if (auto distinct = distinctPaths(dest, "dest_dir", source, "source_dir"); !distinct)
        return errorJSON(distinct.error().message);
    if (auto applied = m_parts.manager.applyPreset(*preset, source, dest, stop); !applied)
        return failureJSON("video_apply_preset", applied.error().message, stop);
    return answerJSON({ { "ok", true }, { "preset", presetName(*preset) }, { "summary", presetSummary(*preset) },
        { "filter_chain", presetFilterChain(*preset) }, { "dest_dir", dest } });
}

std::string VideoAnimationTools::execReassemble(const Arguments& args, std::stop_token stop) const
{
    auto paths = arguments::requiredPaths<2>(args, { "frames_dir", "output_path" }, m_parts.paths);
    if (!paths)
        return errorJSON(paths.error().message);
    const auto& [frames, output] = *paths;
    double fps = arguments::number(args, "fps", 30.0);
    std::optional<std::string> audio;
    // Left out, audio stays empty and the manager is given no sound source. Given, it must pass
    // the same path rule as the other paths and differ from the output, which would otherwise be
    // written over the sound's source.
    if (auto given = arguments::path(args, "audio_from_video")) {
        auto allowed = m_parts.paths.allowed(*given);
        if (!allowed)
            return errorJSON(allowed.error().message);
        if (auto distinct = distinctPaths(output, "output_path", *allowed, "audio_from_video"); !distinct)
            return errorJSON(distinct.error().message);
        audio = *allowed;
    }
    // A refusal here comes before any encoding is started.
    if (auto free = arguments::freeOutput(args, "output_path", output); !free)
        return errorJSON(free.error().message);
    auto written = m_parts.manager.reassemble(frames, fps, output, audio, arguments::integer(args, "crf", 18), arguments::replace(args), stop);
    if (!written)
        return failureJSON("video_reassemble", written.error().message, stop);
    return answerJSON({ { "ok", true }, { "output_path", written->string() }, { "fps", fps }, { "audio_remuxed", audio.has_value() } });
}

std::string VideoAnimationTools::execAnimatePreset(const Arguments& args, std::stop_token stop) const
{
    auto paths = arguments::videoAndFreeOutput(args, m_parts.paths);
    if (!paths)
        return errorJSON(paths.error().message);
    const auto& [video, output] = *paths;
    // Settled before the extraction, so a wrong name costs no frame work.
    auto preset = presetArgument(args);
    if (!preset)
        return errorJSON(unknownPreset());
    bool preserveAudio = arguments::boolean(args, "preserve_audio", true);
    bool cleanup = arguments::boolean(args, "cleanup", true);
    auto extracted = m_parts.manager.extractFrames(video, 2, stop);
    // No working folder is in hand yet, so this return does not go through the failed helper
    // below.
    if (!extracted)
        return failureJSON("video_animate_preset", extracted.error().message, stop);
    const auto& dir = extracted->workingDir;
    // Both later steps fail through here, so a wanted cleanup happens before the answer is given.
    // dir refers into extracted, which lives until the function returns.
    auto failed = [&](const std::string& message) {
        if (cleanup)
            m_parts.manager.cleanup(dir);
        return failureJSON("video_animate_preset", message, stop);
    };
    if (auto applied = m_parts.manager.applyPreset(*preset, dir.frames, dir.output, stop); !applied)
        return failed(applied.error().message);
    // The frame rate found at extraction is used again, so 250 frames at 25 fps make 10 seconds
    // once more. 18 matches the default crf of execReassemble.
    auto written = m_parts.manager.reassemble(dir.output, extracted->metadata.fps, output,
        preserveAudio ? std::optional(video) : std::nullopt, 18, arguments::replace(args), stop);
    if (!written)
        return failed(written.error().message);
    if (cleanup)
        m_parts.manager.cleanup(dir);
    const auto& metadata = extracted->metadata;
    // working_dir is empty after a cleanup, so the answer does not point at a folder that was told
    // to go.
    return answerJSON({ { "ok", true }, { "output_path", written->string() }, { "preset", presetName(*preset) }, { "fps", metadata.fps },
        { "frame_count", metadata.frameCount }, { "width", metadata.width }, { "height", metadata.height },
        { "audio_remuxed", preserveAudio }, { "cleaned_up", cleanup }, { "working_dir", cleanup ? std::string() : dir.root.string() } });
}

} // namespace kiv::art
