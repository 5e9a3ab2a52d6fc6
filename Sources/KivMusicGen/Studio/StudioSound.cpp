/*
 * Keeps each voice's raw name and ring length together in one switch, which the lookups by voice
 * and by name both read.
 */
#include "KivMusicGen/Studio/StudioSound.h"

namespace kiv::musicgen {

namespace {

struct SoundFacts {
    std::string_view raw;
    // In seconds. renderVoice also divides by it to get a hit's progress, so it must stay above
    // zero, and a longer value stretches the envelope too.
    double length;
};

constexpr SoundFacts facts(StudioSound sound)
{
    switch (sound) {
    case StudioSound::kick:
        return { "Kick", 0.46 };
    case StudioSound::sub:
        return { "Sub", 0.72 };
    case StudioSound::chord:
        return { "Chord", 0.34 };
    case StudioSound::hat:
        return { "Hat", 0.08 };
    case StudioSound::clap:
        return { "Clap", 0.18 };
    case StudioSound::perc:
        return { "Perc", 0.16 };
    }
    return { "Kick", 0.46 };
}

} // namespace

std::string_view rawValue(StudioSound sound)
{
    return facts(sound).raw;
}

std::optional<StudioSound> studioSound(std::string_view raw)
{
    for (auto sound : kAllStudioSounds)
        if (facts(sound).raw == raw)
            return sound;
    return std::nullopt;
}

double voiceLength(StudioSound sound)
{
    return facts(sound).length;
}

} // namespace kiv::musicgen
