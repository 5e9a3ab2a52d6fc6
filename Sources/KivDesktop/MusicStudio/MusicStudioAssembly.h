#pragma once

#include "KivDesktop/Core/DesktopCore.h"

#include <memory>

namespace kiv::brain {
class FFmpegLauncher;
}

namespace kiv::desktop {

// The Music Studio in place of its row of the built-in table: each view a
// new studio model on Qt Multimedia's devices and ffmpeg, writing into the
// Documents folder the options name (the user's own when they name none).
class MusicStudioAssembly {
public:
    static constexpr const char* kAppID = "kiv.music-studio";

    explicit MusicStudioAssembly(DesktopCore& core);
    MusicStudioAssembly(const MusicStudioAssembly&) = delete;
    MusicStudioAssembly& operator=(const MusicStudioAssembly&) = delete;

private:
    QObject* makeViewModel() const;

    DesktopCore& m_core;
    std::shared_ptr<brain::FFmpegLauncher> m_ffmpeg;
};

} // namespace kiv::desktop
