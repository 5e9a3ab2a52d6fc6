#pragma once

#include "KivArtVideo/VideoAnimationTools.h"
#include "KivBrain/Tools/ToolFamily.h"

#include <filesystem>
#include <memory>
#include <string>

namespace kiv::brain {

struct ArtFamilyInputs;
struct BrainShared;
class FFmpegLauncher;

// The video stylisation pipeline: its one engine, EbSynth, the frame
// stylizer over the art renderers the program brings, and the tool family
// the models and the gateway's video routes call. Paths are confined to the
// user's sandbox folders, the media folder, the Videos folder (the one the
// rest of the program uses) and the jobs' own working folders.
class VideoAnimationAssembly {
public:
    VideoAnimationAssembly(BrainShared& shared, art::FrameRenderPorts renderer);
    ~VideoAnimationAssembly();
    VideoAnimationAssembly(const VideoAnimationAssembly&) = delete;
    VideoAnimationAssembly& operator=(const VideoAnimationAssembly&) = delete;

    std::shared_ptr<FFmpegLauncher> ffmpeg;
    std::unique_ptr<art::VideoAnimationManager> manager;
    std::unique_ptr<art::VideoEbSynth> ebsynth;
    std::unique_ptr<art::VideoFrameStylizer> stylizer;
    std::unique_ptr<art::VideoPathRule> paths;
    std::unique_ptr<art::VideoAnimationTools> tools;
    std::filesystem::path media;

    // The folders the tools' paths must lie in, as the tools' descriptions
    // name them.
    std::string allowedFolders() const;
};

// The "video_animation" family over a pipeline of its own, which lives as
// long as the family does; the gateway's video routes call the same family.
ToolFamily makeVideoAnimationFamily(const ArtFamilyInputs& inputs);

} // namespace kiv::brain
