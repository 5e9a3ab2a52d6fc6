/*
 * Builds the JavaScript texts that carry voice level, spectrum and tuning to the core orb's page.
 * Each feed reads the provider, decides whether the change is worth sending, and formats the
 * numbers independently of the locale. The last level sent is the one piece of state; the rest are
 * static functions.
 */
#include "KivAvatars/CoreOrbFeed.h"

#include "KivTheme/AudioLevelProviding.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace kiv::desktop {

namespace {

constexpr float kSkipStep = 0.01f;
constexpr float kSkipBelow = 0.05f;
constexpr float kSilentSpectrum = 0.06f;
constexpr int kBandWidth = 10;
constexpr std::uint16_t kPatternStep = 31153;

// "%.<decimals>f" in every locale; what is not a finite number is 0.
std::string decimals(double value, int places)
{
    if (!std::isfinite(value))
        value = 0;
    char buffer[64];
    // A number too long for the buffer, such as 1e80 written out in fixed form, is sent as 0, so
    // the script stays valid.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, places);
    if (error != std::errc())
        return "0";
    return std::string(buffer, end);
}

// Ten values per band: 0 to 9 bass, 10 to 19 mid, 20 to 29 high, the rest presence.
float bandFor(int index, const theme::AudioLevelProviding& provider)
{
    switch (index / kBandWidth) {
    case 0:
        return provider.bass();
    case 1:
        return provider.mid();
    case 2:
        return provider.high();
    default:
        return provider.presence();
    }
}

} // namespace

// The explosion and particle size here repeat the defaults of CoreOrbTuning, so the two must be
// changed together.
std::string CoreOrbFeed::documentStartScript()
{
    return "(function() {\n"
           "    window.kivAudioLevel = 0;\n"
           "    window.kivAudioLevels = [];\n"
           "    window.kivAudioBridge = true;\n"
           "    window.kivAvatarConfig = { explosion: 0.4, particleSize: 2.65 };\n"
           "})();";
}

std::string CoreOrbFeed::configScript(const CoreOrbTuning& tuning)
{
    return "window.kivAvatarConfig={explosion:" + decimals(tuning.explosion, 3) + ",particleSize:" + decimals(tuning.particleSize, 3)
        + "};";
}

std::string CoreOrbFeed::holdScript(bool still)
{
    return still ? "window.kivHoldStill=true;" : "window.kivHoldStill=false;";
}

std::vector<float> CoreOrbFeed::spectrum(float level, const theme::AudioLevelProviding& provider)
{
    std::vector<float> values(kSpectrumSize, 0.0f);
    // Written as a negated comparison so that a NaN level also counts as silence.
    if (!(level > kSilentSpectrum))
        return values;
    auto bins = provider.bins();
    if (bins.size() == static_cast<std::size_t>(kSpectrumSize))
        return bins;
    // A fixed pattern of at most ten per cent around each band's level.
    std::uint16_t n = 0;
    for (int i = 0; i < kSpectrumSize; ++i) {
        auto band = bandFor(i, provider);
        if (band > 0) {
            // n / 65535 runs from 0 to 1, so the factor runs from 0.9 to 1.1. For a band of 0.5,
            // the first value (n = 0) is 0.45 and the second (n = 31153) about 0.4975.
            auto varied = band + (static_cast<float>(n) / 65535.0f - 0.5f) * 0.2f * band;
            values[static_cast<std::size_t>(i)] = std::max(0.0f, varied);
        }
        // Wraps around at 65536 and advances for silent bands too, so a position gets the same
        // variation in every feed and the picture does not flicker.
        n = static_cast<std::uint16_t>(n + kPatternStep);
    }
    return values;
}

std::optional<std::string> CoreOrbFeed::next(const theme::AudioLevelProviding& provider, const CoreOrbTuning& tuning)
{
    auto level = provider.level();
    if (!std::isfinite(level))
        level = 0;
    // Compares with the last level sent, not the last one seen, so a slow drift adds up: after
    // 0.02, a level of 0.025 is skipped and 0.031 is sent. The initial -1 lets a first level of 0
    // through. A tuning changed meanwhile waits for the next feed that is sent.
    if (std::fabs(level - m_lastAvg) < kSkipStep && m_lastAvg < kSkipBelow)
        return std::nullopt;
    m_lastAvg = level;
    std::string script = "window.kivAudioLevel=" + decimals(level, 4) + ";window.kivAudioLevels=[";
    auto values = spectrum(level, provider);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            script += ',';
        script += decimals(values[i], 3);
    }
    return script + "];" + configScript(tuning);
}

} // namespace kiv::desktop
