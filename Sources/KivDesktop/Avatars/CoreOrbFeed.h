#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kiv::theme {
class AudioLevelProviding;
}

namespace kiv::desktop {

// The agent's two tunings the core orb's page reads.
struct CoreOrbTuning {
    double explosion { 0.4 };
    double particleSize { 2.65 };
};

// What the core orb's page is told: the globals set as its document starts,
// and each feed of the voice level, forty spectrum values and the tuning, as
// script texts of numbers only (C-locale, non-finite numbers sent as 0). In
// steady near-silence a feed is skipped: after one sent below 0.05, none
// until the level moves by 0.01.
class CoreOrbFeed {
public:
    static constexpr int kSpectrumSize = 40;

    static std::string documentStartScript();
    static std::string configScript(const CoreOrbTuning& tuning);
    // Holds the page on the frame it shows (reduced motion), or lets it go.
    static std::string holdScript(bool still);
    // The spectrum sent at `level`: zeros in near-silence, the 40 bins as
    // they are, or 40 values made from the four bands.
    static std::vector<float> spectrum(float level, const theme::AudioLevelProviding& provider);

    // The script of the next feed, or nothing when the skip rule holds.
    std::optional<std::string> next(const theme::AudioLevelProviding& provider, const CoreOrbTuning& tuning);

private:
    float m_lastAvg { -1 };
};

} // namespace kiv::desktop
