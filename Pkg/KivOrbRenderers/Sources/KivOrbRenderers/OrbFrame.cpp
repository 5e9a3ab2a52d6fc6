/*
 * Gathers what the orb renderers share from frame to frame: audio levels and settings are read
 * into plain values, drags become angles, points are projected, and colours, gradients and random
 * numbers are made. Most functions depend on their arguments alone. The state that outlives a call
 * is the process's clock and motion setting, the notifier, and one random engine per thread.
 * Installing new functions replaces clock and setting together and only then signals, so a
 * listener that reads the setting again gets the new one.
 */
#include "KivOrbRenderers/OrbFrame.h"

#include "KivOrbRenderers/OrbEnvironmentNotifier.h"

#include <QRadialGradient>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <random>

namespace kiv::orbs {

namespace {

// 1 January 2001 00:00 UTC in Unix time.
constexpr double kEpoch2001 = 978307200.0;

float finiteLevel(float value)
{
    // Only NaN and the infinities are replaced; finite values pass unclamped, so 1.7 stays 1.7.
    return std::isfinite(value) ? value : 0.0f;
}

struct Environment {
    OrbEnvironment::Clock clock;
    OrbEnvironment::MotionSetting reduceMotion;
};

Environment& environment()
{
    // Built on first use with both functions empty, which is the state in which the defaults
    // apply.
    static Environment current;
    return current;
}

} // namespace

AudioSample AudioSample::read(const theme::AudioLevelProviding& provider)
{
    AudioSample sample { finiteLevel(provider.level()), finiteLevel(provider.bass()), finiteLevel(provider.mid()), finiteLevel(provider.high()),
        finiteLevel(provider.presence()), provider.bins() };
    // The bins are cleaned in the sample's own vector, so the provider's data is left as it was.
    std::transform(sample.bins.begin(), sample.bins.end(), sample.bins.begin(), finiteLevel);
    return sample;
}

AudioSample AudioSample::current()
{
    auto provider = theme::AvatarAudio::provider();
    return read(*provider);
}

double OrbInputs::setting(const QString& name, double fallback) const
{
    auto found = settings.find(name);
    return found == settings.end() ? fallback : found->second;
}

// An absent name gives no value instead of a number, which lets `radius` tell an unset radius from
// one set to 0.
std::optional<double> OrbInputs::optionalSetting(const QString& name) const
{
    auto found = settings.find(name);
    return found == settings.end() ? std::nullopt : std::optional<double>(found->second);
}

ParticleLook ParticleLook::read(const OrbInputs& inputs, double colorSpreadFallback)
{
    return {
        .orbRadius = inputs.optionalSetting(QStringLiteral("orbRadius")),
        .explosion = inputs.setting(QStringLiteral("explosion"), 0.4),
        .particleSize = inputs.setting(QStringLiteral("particleSize"), 1.0),
        .colorSpread = inputs.setting(QStringLiteral("colorSpread"), colorSpreadFallback),
        .glow = inputs.setting(QStringLiteral("glow"), 0.0),
    };
}

double ParticleLook::radius(QSizeF size) const
{
    // In a 200 by 300 area an unset radius becomes 0.44 · 200 = 88; a set one is used whatever the
    // size.
    return orbRadius.value_or(0.44 * std::min(size.width(), size.height()));
}

float meanLevel(const std::vector<float>& levels, float sampleLevel)
{
    // Without this test an empty series would divide 0 by 0 and give NaN.
    if (levels.empty())
        return sampleLevel;
    return std::accumulate(levels.begin(), levels.end(), 0.0f) / static_cast<float>(levels.size());
}

TurnedView::TurnedView(double psi, double chi, QPointF centre, double radius)
    : m_cosPsi(std::cos(psi))
    , m_sinPsi(std::sin(psi))
    , m_cosChi(std::cos(chi))
    , m_sinChi(std::sin(chi))
    , m_centre(centre)
    , m_radius(radius)
{
}

std::optional<TurnedView::Seen> TurnedView::see(double x, double y, double z) const
{
    // The turn about the vertical comes first, and the second turn works on its result `z1`;
    // swapping the two would show a different view.
    auto x1 = m_cosPsi * x - m_sinPsi * z;
    auto z1 = m_sinPsi * x + m_cosPsi * z;
    auto y2 = m_cosChi * y - m_sinChi * z1;
    auto z2 = m_sinChi * y + m_cosChi * z1;
    auto depth = z2 + 4.5;
    if (depth <= 0.3)
        return std::nullopt;
    // The centre has depth 4.5 and scale 1. A point one unit nearer gets 4.5 / 3.5 ≈ 1.29, one
    // unit further 4.5 / 5.5 ≈ 0.82. The limit on depth keeps the scale below 15. Below, y is
    // subtracted because screen y grows downwards.
    auto scale = 4.5 / depth;
    return Seen { { m_centre.x() + m_radius * x1 * scale, m_centre.y() - m_radius * y2 * scale }, scale, depth };
}

void DragRotation::change(OrbDrag variant, QPointF translation, QPointF location)
{
    switch (variant) {
    case OrbDrag::none:
        return;
    case OrbDrag::tilted:
    case OrbDrag::tiltedWithHue:
        touching = true;
        // The translation counts from the start of the drag, so it is added to the angle stored by
        // `end`; adding it to `rotY` would count earlier movement again. 100 points turn the orb
        // by 0.8 rad.
        rotY = lastRotY + translation.x() * kTiltedSensitivity;
        rotX = std::clamp(lastRotX - translation.y() * kTiltedSensitivity, -kPitchLimit, kPitchLimit);
        if (variant == OrbDrag::tiltedWithHue)
            touchHueShift = location.x() / kHueShiftPoints;
        return;
    case OrbDrag::free:
        // The first change of a free drag takes the current angles as its start, and later changes
        // measure from them until `end` clears `touching`.
        if (!touching) {
            touching = true;
            lastRotX = rotX;
            lastRotY = rotY;
        }
        rotY = lastRotY + translation.x() * kFreeSensitivity;
        rotX = lastRotX + translation.y() * kFreeSensitivity;
        return;
    }
}

void DragRotation::end()
{
    touching = false;
    // Storing the reached angles lets the next drag go on from here without a jump.
    lastRotY = rotY;
    lastRotX = rotX;
}

double secondsSince2001()
{
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count() - kEpoch2001;
}

double frameStep(double time, double previousTime, double cap)
{
    // A previous time of 0 means that no frame has run yet. With a cap of 0.05, going from 10 to
    // 10.016 gives 0.016, to 12 gives 0.05 and to 9 gives 0.
    if (previousTime == 0)
        return cap;
    return std::clamp(time - previousTime, 0.0, cap);
}

double wrapHue(double hue)
{
    // `fmod` keeps the sign of its argument: 1.25 becomes 0.25, but −0.25 stays negative and needs
    // the added 1 to become 0.75.
    auto wrapped = std::fmod(hue, 1.0);
    return wrapped < 0 ? wrapped + 1.0 : wrapped;
}

QColor hsv(double hue, double saturation, double value, double alpha)
{
    // `QColor::fromHsvF` rejects components outside 0...1, so all four are brought into range
    // first.
    return QColor::fromHsvF(static_cast<float>(wrapHue(hue)), static_cast<float>(std::clamp(saturation, 0.0, 1.0)),
        static_cast<float>(std::clamp(value, 0.0, 1.0)), static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
}

namespace {

std::mt19937& orbRandom()
{
    // Each thread has an engine of its own, so draws need no lock and seeding one thread leaves
    // the others' sequences alone.
    static thread_local std::mt19937 random { std::random_device {}() };
    return random;
}

} // namespace

double uniformRandom(double low, double high)
{
    return std::uniform_real_distribution<double>(low, high)(orbRandom());
}

void seedOrbRandom(std::uint32_t seed)
{
    orbRandom().seed(seed);
}

QRadialGradient softDot(QPointF centre, double radius, const QColor& colour, std::initializer_list<double> opacities)
{
    QRadialGradient gradient(centre, radius);
    auto count = opacities.size();
    std::size_t index = 0;
    for (auto opacity : opacities) {
        auto stop = colour;
        // The opacities scale the colour's own alpha: 1, 0.5, 0 on a half-transparent colour give
        // about 0.5, 0.25, 0 at positions 0, 0.5 and 1. A single opacity sits at 0, which avoids
        // dividing by zero.
        stop.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0) * colour.alphaF()));
        gradient.setColorAt(count > 1 ? static_cast<double>(index) / static_cast<double>(count - 1) : 0.0, stop);
        ++index;
    }
    return gradient;
}

Rgb hsvToRgb(float hue, float saturation, float value)
{
    // Hue 0.25 at full saturation and value gives 1.5 sixths, x = 0.5 and m = 0, so case 1 returns
    // (0.5, 1, 0).
    auto sixths = hue * 6.0f;
    auto chroma = saturation * value;
    auto x = chroma * (1.0f - std::fabs(std::fmod(sixths, 2.0f) - 1.0f));
    auto m = value - chroma;
    switch (static_cast<int>(sixths) % 6) {
    case 0: return { chroma + m, x + m, m };
    case 1: return { x + m, chroma + m, m };
    case 2: return { m, chroma + m, x + m };
    case 3: return { m, x + m, chroma + m };
    case 4: return { x + m, m, chroma + m };
    default: return { chroma + m, m, x + m };
    }
}

double OrbEnvironment::now()
{
    const auto& clock = environment().clock;
    // Calling an empty `std::function` throws, hence the test before the call.
    return clock ? clock() : secondsSince2001();
}

bool OrbEnvironment::reduceMotion()
{
    const auto& setting = environment().reduceMotion;
    return setting && setting();
}

void OrbEnvironment::install(Clock clock, MotionSetting reduceMotion)
{
    environment() = { std::move(clock), std::move(reduceMotion) };
    motionSettingChanged();
}

void OrbEnvironment::motionSettingChanged()
{
    Q_EMIT OrbEnvironmentNotifier::shared().motionChanged();
}

OrbEnvironmentNotifier& OrbEnvironmentNotifier::shared()
{
    static OrbEnvironmentNotifier notifier;
    return notifier;
}

} // namespace kiv::orbs

#include "moc_OrbEnvironmentNotifier.cpp"
