/*
 * Builds the video pipeline and wraps it as a tool family. The constructor joins one ffmpeg
 * launcher, an animation engine, EbSynth, a frame stylizer and a path rule into a single tools
 * object. The family's definition and execute callbacks share ownership of that pipeline, and its
 * ffmpeg and ffprobe checks ask the same launcher the engine uses. Folders and programs are looked
 * up when asked for, not fixed at construction.
 */
#include "KivBrain/Assembly/VideoAnimationAssembly.h"

#include "KivArt/ArtBackend.h"
#include "KivBase/Environment.h"
#include "KivBase/UserDirectories.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/FFmpegLauncher.h"
#include "KivBrain/Assembly/ArtAssembly.h"
#include "KivBrain/Tools/TurnStopScope.h"
#include "KivConfig/AppConfig.h"
#include "KivProcess/Executable.h"

#include <fmt/format.h>

namespace kiv::brain {

namespace fs = std::filesystem;

// The order matters: media is set before the path rule copies it, and the tools come last because
// they are built from the four parts before them.
VideoAnimationAssembly::VideoAnimationAssembly(BrainShared& shared, art::FrameRenderPorts renderer)
    : ffmpeg(std::make_shared<FFmpegLauncher>(FFmpegLauncher::Environment::read()))
{
    // Both stay empty when the brain has no log, and are handed on that way.
    std::function<void(std::string_view)> debugLog;
    std::function<void(std::string_view)> log;
    if (shared.log) {
        // The closure holds only a view of the line, so it is good only while this call lasts; the
        // text is copied when the closure runs.
        debugLog = [brainLog = shared.log](std::string_view line) { brainLog->emitDebug([line] { return std::string(line); }); };
        log = [brainLog = shared.log](std::string_view line) { brainLog->emit(Severity::info, line); };
    }
    manager = std::make_unique<art::VideoAnimationManager>(art::VideoAnimationManager::Options {
        [launcher = ffmpeg] { return launcher->resolveBinary(); }, art::VideoAnimationManager::defaultTemporaryFolder(), debugLog,
        fs::path(shared.layout.data) / "video-staging-folders", shared.ffmpegMemory });
    ebsynth = std::make_unique<art::VideoEbSynth>(art::EbSynthResolver(art::EbSynthResolver::Environment::read()), debugLog, shared.ffmpegMemory);
    stylizer = std::make_unique<art::VideoFrameStylizer>(std::move(renderer));
    media = fs::path(shared.layout.data) / "media";
    // The Videos folder the screen recorder and the player use, read afresh
    // so a changed user-dirs file is followed.
    paths = std::make_unique<art::VideoPathRule>(
        [config = shared.appConfig.get(), media = media] {
            // Two roots are there even without a config; two sandbox folders, for example, make
            // four. The config is a borrowed pointer and must outlive this rule.
            std::vector<fs::path> roots { base::userVideosDirectory(base::homeDirectory(), base::xdgConfigHome()), media };
            for (const auto& sandbox : config ? config->sandboxPaths() : std::vector<std::string> {})
                roots.emplace_back(sandbox);
            return roots;
        },
        [engine = manager.get()](const fs::path& path) { return engine->insideWorkingDir(path); });
    tools = std::make_unique<art::VideoAnimationTools>(art::VideoAnimationTools::Parts { *manager, *ebsynth, *stylizer, *paths, std::move(log) });
}

// Looks the Videos folder up on each call, as the path rule does, so the description and the check
// agree after a change. The jobs' working folders are accepted too but not named here.
std::string VideoAnimationAssembly::allowedFolders() const
{
    return fmt::format("your Videos folder ({}), Kiv's media folder ({}) or a sandbox folder set in Kiv's settings",
        base::userVideosDirectory(base::homeDirectory(), base::xdgConfigHome()), media.string());
}

VideoAnimationAssembly::~VideoAnimationAssembly() = default;

ToolFamily makeVideoAnimationFamily(const ArtFamilyInputs& inputs)
{
    auto detect = [](const std::string& code) { return std::string(art::nameOf(art::detectBackend(code))); };
    auto video = std::make_shared<VideoAnimationAssembly>(inputs.shared, art::FrameRenderPorts { inputs.renderer, detect });
    // Stylized frames are drawn in the desktop's web views.
    const ToolNeed window = ToolNeed::window();
    // Reads the environment again at each check, apart from the resolver the pipeline was built
    // with.
    const ToolNeed ebsynth = ToolNeed::programNamed("ebsynth", [] { return art::EbSynthResolver(art::EbSynthResolver::Environment::read()).isAvailable(); });
    // ffmpeg is found as the tools find it (the override, else the login
    // shell's PATH), and ffprobe beside it.
    const ToolNeed ffmpeg = ToolNeed::programNamed("ffmpeg", [launcher = video->ffmpeg] { return launcher->resolveBinary().has_value(); });
    const ToolNeed ffprobe = ToolNeed::programNamed("ffprobe", [launcher = video->ffmpeg] {
        auto found = launcher->resolveBinary();
        // With no ffmpeg found this is false before the empty result is dereferenced.
        return found && process::programStarts(art::VideoAnimationManager::ffprobeBeside(*found), { "-hide_banner", "-version" });
    });
    // Needs are keyed by tool name, so a renamed tool must be renamed here too. Generative
    // animation needs all four, while applying a preset needs ffmpeg alone.
    return { .toolNames = art::VideoAnimationTools::toolNames(),
        .definition = [video](const std::string& name) { return art::VideoAnimationTools::definition(name, video->allowedFolders()); },
        .execute = [video](const std::string& name, const ToolArguments& args) -> Expected<std::string> {
            // The stop scope is read at each call, so it belongs to the turn that is calling.
            return video->tools->execute(name, args, TurnStopScope::current());
        },
        .toolNeeds = { { "video_extract_frames", { ffmpeg, ffprobe } }, { "video_apply_preset", { ffmpeg } }, { "video_reassemble", { ffmpeg } },
            { "video_animate_preset", { ffmpeg, ffprobe } }, { "video_stylize_frame", { window } },
            { "video_animate_generative", { window, ebsynth, ffmpeg, ffprobe } }, { "video_animate_ebsynth", { ebsynth, ffmpeg, ffprobe } },
            { "video_animate_ebsynth_multi", { ebsynth, ffmpeg, ffprobe } }, { "video_ebsynth_status", { ebsynth } } } };
}

} // namespace kiv::brain
