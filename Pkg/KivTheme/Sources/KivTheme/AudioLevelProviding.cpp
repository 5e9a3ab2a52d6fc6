/*
 * Keeps both the silent provider and the atomic slot as function-local statics: the first call
 * builds them, the slot's initialiser pulls in the silent provider it needs, and no initialisation
 * order between source files matters.
 */
#include "KivTheme/AudioLevelProviding.h"

namespace kiv::theme {

const std::shared_ptr<NullAudioLevelProvider>& NullAudioLevelProvider::shared()
{
    static const auto silent = std::make_shared<NullAudioLevelProvider>();
    return silent;
}

std::atomic<std::shared_ptr<AudioLevelProviding>>& AvatarAudio::slot()
{
    static std::atomic<std::shared_ptr<AudioLevelProviding>> current { NullAudioLevelProvider::shared() };
    return current;
}

std::shared_ptr<AudioLevelProviding> AvatarAudio::provider()
{
    return slot().load();
}

void AvatarAudio::setProvider(std::shared_ptr<AudioLevelProviding> provider)
{
    if (!provider)
        provider = NullAudioLevelProvider::shared();
    slot().store(std::move(provider));
}

} // namespace kiv::theme
