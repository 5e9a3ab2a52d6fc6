/*
 * Spreads several styled keyframes over a clip. The keyframes are sorted and checked, their styles
 * secured and their images installed; then the head, the tail and the gaps between neighbours are
 * synthesised. A gap is filled twice, once from each side, into temporary folders, and the two
 * versions are mixed into the output folder. The sort order and the matching positions in the
 * style list are what the later steps rely on.
 */
#include "KivArtVideo/VideoEbSynth.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <unistd.h>

namespace kiv::art {

namespace fs = std::filesystem;

namespace {

// Reports the first fault in index order: for indices 0, 5 and 5 that is the 0, not the duplicate.
// Duplicates are refused because two styles would compete for one result path.
Expected<void> validated(const std::vector<Keyframe>& sorted, std::int64_t frameCount)
{
    std::set<std::int64_t> seen;
    for (const auto& keyframe : sorted) {
        if (!seen.insert(keyframe.index).second)
            return fail(ebsynth_error::duplicateKeyframeIndex(keyframe.index));
        if (keyframe.index < 1 || keyframe.index > frameCount)
            return fail(ebsynth_error::keyframeOutOfRange(keyframe.index, frameCount));
        if (!isReadableFile(keyframe.styledPath))
            return fail(ebsynth_error::styleMissing(keyframe.styledPath));
    }
    return {};
}

} // namespace

Expected<EbSynthResult> VideoEbSynth::multiKeyframe(const WorkingDir& workingDir, std::vector<Keyframe> keyframes, std::int64_t frameCount,
    const EbSynthOptions& options, std::stop_token stop) const
{
    auto binary = m_resolver.binaryPath();
    if (!binary)
        return fail(ebsynth_error::binaryNotFound());
    if (frameCount < 1)
        return fail(ebsynth_error::framesDirEmpty(workingDir.frames));
    if (keyframes.empty())
        return fail(ebsynth_error::noKeyframes());
    // After this, front and back bound the head and tail, and neighbours form the gaps.
    std::ranges::stable_sort(keyframes, {}, &Keyframe::index);
    KIV_TRY(validated(keyframes, frameCount));
    // The styles the runs read, out of the way of what the runs write.
    std::vector<std::string> styles;
    // All styles are secured before the first install, because an install writes to the output
    // folder and could replace an image the runs still have to read. Filling the list in keyframe
    // order makes styles[i] belong to keyframes[i].
    for (const auto& keyframe : keyframes)
        styles.push_back(KIV_TRY(protectedStyle(workingDir, keyframe.index, keyframe.styledPath)));
    for (const auto& keyframe : keyframes)
        KIV_TRY(installKeyframe(workingDir, keyframe.index, keyframe.styledPath));

    Run run { *binary, options, std::move(stop), m_debugLog, m_memory };
    auto propagate = [&](std::size_t from, std::int64_t frame, const fs::path& output) {
        return synthesise(run, styles[from], framePath(workingDir.frames, keyframes[from].index), framePath(workingDir.frames, frame), output,
            frame);
    };
    auto start = std::chrono::steady_clock::now();
    for (auto frame = keyframes.front().index - 1; frame >= 1; --frame)
        KIV_TRY(propagate(0, frame, framePath(workingDir.output, frame)));
    for (auto frame = keyframes.back().index + 1; frame <= frameCount; ++frame)
        KIV_TRY(propagate(keyframes.size() - 1, frame, framePath(workingDir.output, frame)));
    // Writing the bound as `pair + 1` keeps the unsigned arithmetic from wrapping; a single
    // keyframe has no gap and skips the loop.
    for (std::size_t pair = 0; pair + 1 < keyframes.size(); ++pair) {
        auto a = keyframes[pair].index;
        auto b = keyframes[pair + 1].index;
        // Neighbours such as 7 and 8 have no frame between them.
        if (b - a < 2)
            continue;
        // Both directions produce the same frame names, so each needs a folder of its own.
        auto forward = workingDir.root / fmt::format("ebsynth_blend_{}_{}_fwd", a, b);
        auto backward = workingDir.root / fmt::format("ebsynth_blend_{}_{}_bwd", a, b);
        for (const auto& folder : { forward, backward }) {
            std::error_code error;
            fs::create_directories(folder, error);
            if (error)
                return fail(fmt::format("could not create {}: {}", folder.string(), error.message()));
        }
        for (auto frame = a + 1; frame < b; ++frame)
            KIV_TRY(propagate(pair, frame, framePath(forward, frame)));
        for (auto frame = b - 1; frame > a; --frame)
            KIV_TRY(propagate(pair + 1, frame, framePath(backward, frame)));
        for (auto frame = a + 1; frame < b; ++frame) {
            // The weight of the backward image grows towards b: with a = 10 and b = 20, frame 13
            // takes 0.3 from the backward image and 0.7 from the forward one.
            auto alpha = static_cast<double>(frame - a) / static_cast<double>(b - a);
            KIV_TRY(blendPNG(framePath(forward, frame).string(), framePath(backward, frame).string(), alpha,
                framePath(workingDir.output, frame).string(), frame));
        }
        std::error_code ignored;
        // Clearing after each gap keeps the intermediates of only one gap on disk at a time; a
        // failed removal does not fail the job.
        fs::remove_all(forward, ignored);
        fs::remove_all(backward, ignored);
    }
    auto total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Frames in a gap are run twice but counted once: 20 frames with 3 keyframes divide by 17.
    // When every frame is a keyframe, the floor of 1 avoids dividing by zero.
    auto synthesised = std::max<std::int64_t>(1, frameCount - static_cast<std::int64_t>(keyframes.size()));
    return EbSynthResult { workingDir.output, frameCount, total, total / static_cast<double>(synthesised) };
}

} // namespace kiv::art
