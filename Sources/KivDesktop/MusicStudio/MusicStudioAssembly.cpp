/*
 * Registers the Music Studio as one of the desktop's own apps. The constructor adds a hook that
 * builds a new app object at each call, and that object is given a factory which makes a new view
 * model whenever it is run.
 */
#include "KivDesktop/MusicStudio/MusicStudioAssembly.h"

#include "KivBrain/FFmpegLauncher.h"

#include "KivDesktop/Shell/ControlledApp.h"
#include "KivMusicGen/Studio/StudioFiles.h"
#include "KivMusicStudio/MusicStudioViewModel.h"
#include "KivMusicStudio/QtStudioAudio.h"

namespace kiv::desktop {

// The hook and the factory both hold `this`, so the assembly must outlive their use.
MusicStudioAssembly::MusicStudioAssembly(DesktopCore& core)
    : m_core(core)
    , m_ffmpeg(std::make_shared<brain::FFmpegLauncher>(brain::FFmpegLauncher::Environment::read()))
{
    core.hooks.ownApps.emplace_back(kAppID, [this] {
        return std::make_shared<ControlledApp>(ControlledAppFacts { .id = kAppID,
                                                   .displayName = "Music Studio",
                                                   .icon = "waveform",
                                                   .removable = true,
                                                   .viewSource = "qrc:/qt/qml/Kiv/MusicStudio/MusicStudioView.qml" },
            m_core.mainQueue, m_core.controls, nullptr, [this] { return makeViewModel(); });
    });
}

QObject* MusicStudioAssembly::makeViewModel() const
{
    auto documents = m_core.options.documentsDirectory.value_or("");
    // The model has no parent, so whoever receives it owns it. The lambda shares the launcher and
    // looks for ffmpeg again at each take.
    return new musicstudio::MusicStudioViewModel({ .audio = std::make_unique<musicstudio::QtStudioAudio>([ffmpeg = m_ffmpeg] { return ffmpeg->resolveBinary(); }),
        .outputDirectory = [documents] { return musicgen::studioOutputDirectory(documents); },
        .now = [] { return time::Clock::now(); } });
}

} // namespace kiv::desktop
