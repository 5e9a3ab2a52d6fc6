#pragma once

#include <atomic>
#include <memory>
#include <vector>

namespace kiv::theme {

// The live voice level every avatar reads while it draws, published by
// whoever carries the audio (the desktop installs its voice bridge), so the
// theme never depends on the application making the sound. Getters answer
// from values already held: they are read on every frame of every orb.
class AudioLevelProviding {
public:
    virtual ~AudioLevelProviding() = default;

    virtual float level() const = 0;
    virtual float bass() const = 0;
    virtual float mid() const = 0;
    virtual float high() const = 0;
    virtual float presence() const = 0;
    // Spectrum magnitudes, lowest frequency first; may be empty.
    virtual std::vector<float> bins() const { return {}; }

    // An orb view appeared on or left the screen; calls come in pairs.
    virtual void addVisibleView() = 0;
    virtual void removeVisibleView() = 0;
};

// Silence: every level 0, no bins, the view calls ignored.
class NullAudioLevelProvider final : public AudioLevelProviding {
public:
    // The one instance the library itself uses, made once for the process.
    static const std::shared_ptr<NullAudioLevelProvider>& shared();

    float level() const override { return 0; }
    float bass() const override { return 0; }
    float mid() const override { return 0; }
    float high() const override { return 0; }
    float presence() const override { return 0; }
    void addVisibleView() override { }
    void removeVisibleView() override { }
};

// The process's one provider slot. It is never empty: until someone installs
// a provider it holds `NullAudioLevelProvider::shared()`. A reader takes its
// own reference for the frame, so a provider replaced meanwhile stays alive
// until that frame is done.
class AvatarAudio {
public:
    static std::shared_ptr<AudioLevelProviding> provider();
    // Installs `provider`; an empty pointer puts the silent provider back.
    static void setProvider(std::shared_ptr<AudioLevelProviding> provider);

    AvatarAudio() = delete;

private:
    static std::atomic<std::shared_ptr<AudioLevelProviding>>& slot();
};

} // namespace kiv::theme
