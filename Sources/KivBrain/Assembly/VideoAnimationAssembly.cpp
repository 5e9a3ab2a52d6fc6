#include "KivBrain/Assembly/VideoAnimationAssembly.h"

#include "KivArt/ArtBackend.h"
#include "KivBase/UserDirectories.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/FFmpegLauncher.h"
#include "KivBrain/Assembly/ArtAssembly.h"
#include "KivBrain/Tools/TurnStopScope.h"
#include "KivConfig/AppConfig.h"

namespace kiv::brain {

namespace fs = std::filesystem;

VideoAnimationAssembly::VideoAnimationAssembly(BrainShared& shared, art::FrameRenderPorts renderer)
    : ffmpeg(std::make_shared<FFmpegLauncher>(FFmpegLauncher::Environment::read()))
{
    manager = std::make_unique<art::VideoAnimationManager>(art::VideoAnimationManager::Options {
        [launcher = ffmpeg] { return launcher->resolveBinary(); }, art::VideoAnimationManager::defaultTemporaryFolder() });
    ebsynth = std::make_unique<art::VideoEbSynth>(art::EbSynthResolver(art::EbSynthResolver::Environment::read()));
    stylizer = std::make_unique<art::VideoFrameStylizer>(std::move(renderer));
    auto media = fs::path(shared.layout.data) / "media";
    auto videos = base::xdgUserDirectory("XDG_VIDEOS_DIR");
    paths = std::make_unique<art::VideoPathRule>(
        [config = shared.appConfig.get(), media, videos] {
            std::vector<fs::path> roots { media };
            if (videos)
                roots.emplace_back(*videos);
            for (const auto& sandbox : config ? config->sandboxPaths() : std::vector<std::string> {})
                roots.emplace_back(sandbox);
            return roots;
        },
        [engine = manager.get()](const fs::path& path) { return engine->insideWorkingDir(path); });
    std::function<void(std::string_view)> log;
    if (shared.log)
        log = [brainLog = shared.log](std::string_view line) { brainLog->emit(Severity::info, line); };
    tools = std::make_unique<art::VideoAnimationTools>(art::VideoAnimationTools::Parts { *manager, *ebsynth, *stylizer, *paths, std::move(log) });
}

VideoAnimationAssembly::~VideoAnimationAssembly() = default;

ToolFamily makeVideoAnimationFamily(const ArtFamilyInputs& inputs)
{
    auto detect = [](const std::string& code) { return std::string(art::nameOf(art::detectBackend(code))); };
    auto video = std::make_shared<VideoAnimationAssembly>(inputs.shared, art::FrameRenderPorts { inputs.renderer, detect });
    return { art::VideoAnimationTools::toolNames(), [](const std::string& name) { return art::VideoAnimationTools::definition(name); },
        [video](const std::string& name, const ToolArguments& args) -> Expected<std::string> {
            return video->tools->execute(name, args, TurnStopScope::current());
        } };
}

} // namespace kiv::brain
