#pragma once

#include "KivTheme/AudioLevelProviding.h"

#include <QColor>
#include <QPointF>
#include <QRadialGradient>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <vector>

class QPainter;

namespace kiv::orbs {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kStops = std::numeric_limits<double>::infinity();
// The golden angle π(3 − √5), which spreads the points of a Fibonacci sphere.
inline constexpr double kGoldenAngle = 2.399963229728653;

// How often an orb draws, in seconds; kStops draws no further frame.
struct OrbTimeline {
    double active;
    double inactive;
};

// The provider's values for one frame, read once. A value that is not a
// finite number reads as 0, so nothing undefined reaches the drawing.
struct AudioSample {
    float level { 0 };
    float bass { 0 };
    float mid { 0 };
    float high { 0 };
    float presence { 0 };
    std::vector<float> bins;

    static AudioSample read(const theme::AudioLevelProviding& provider);
    // The slot's current provider, held only while it is read.
    static AudioSample current();
};

// What the orb's owner hands a renderer: the colour and identity of the
// agent, the optional hue and saturation, a level series of its own and the
// renderer's tuning by parameter name.
struct OrbInputs {
    QColor color { Qt::white };
    bool isActive { true };
    QString agentID;
    std::optional<double> customHue;
    double customSaturation { 1.0 };
    std::vector<float> audioLevels;
    std::map<QString, double> settings;

    double setting(const QString& name, double fallback) const;
    std::optional<double> optionalSetting(const QString& name) const;
};

// The look the particle orbs share, read from their settings: the radius a
// person set, how far loud audio throws the particles, their size, how far
// their hues spread and the halo's strength.
struct ParticleLook {
    std::optional<double> orbRadius;
    double explosion { 0.4 };
    double particleSize { 1.0 };
    double colorSpread { 0.7 };
    double glow { 0.0 };

    static ParticleLook read(const OrbInputs& inputs, double colorSpreadFallback = 0.7);
    // The radius set, else 0.44 of the smaller side.
    double radius(QSizeF size) const;
};

// The mean of the levels an orb was given, else the sample's own level.
float meanLevel(const std::vector<float>& levels, float sampleLevel);

// The orb's unit space turned by `psi` about the vertical and `chi` about the
// horizontal, seen in perspective from 4.5 units away and laid on the screen
// around `centre` at `radius` points a unit.
class TurnedView {
public:
    struct Seen {
        QPointF at;
        double scale;
        double depth;
    };

    TurnedView(double psi, double chi, QPointF centre, double radius);
    // Nothing for a point too near the eye or behind it.
    std::optional<Seen> see(double x, double y, double z) const;

private:
    double m_cosPsi, m_sinPsi, m_cosChi, m_sinChi;
    QPointF m_centre;
    double m_radius;
};

// The two ways a drag turns an orb; renderers with drags of their own keep
// their state themselves and see `none` here.
enum class OrbDrag {
    none,
    // 0.008 rad per point, pitch within ±1.2.
    tilted,
    // As `tilted`, and the pointer's x / 300 becomes a hue shift.
    tiltedWithHue,
    // 0.01 rad per point, unbounded.
    free,
};

// The rotation a person gives the orb by dragging, kept where they leave it.
struct DragRotation {
    static constexpr double kTiltedSensitivity = 0.008;
    static constexpr double kFreeSensitivity = 0.01;
    static constexpr double kPitchLimit = 1.2;
    static constexpr double kHueShiftPoints = 300;

    double rotX { 0.15 };
    double rotY { 0 };
    double lastRotX { 0.15 };
    double lastRotY { 0 };
    double touchHueShift { 0 };
    bool touching { false };

    // `translation` from where the drag began, `location` in the item's points.
    void change(OrbDrag variant, QPointF translation, QPointF location);
    void end();
};

// A drag as the canvas sees it, in the item's points: how far it moved from
// where it began, where the pointer is, and its velocity in points per
// second (for flings).
struct OrbDragEvent {
    QPointF translation;
    QPointF location;
    QPointF velocity;
    bool ended { false };
};

// The frame time folded into `cycle` seconds, for the arguments of waves: a
// wave whose rate is a whole multiple of 2π / cycle has the same phase at
// the folded time, and its sine keeps a small argument (at the full time,
// some 800 million seconds, the library's sine takes its slow reduction).
inline double foldedTime(double time, double cycle)
{
    return std::fmod(time, cycle);
}
// The cycle of waves whose rates are multiples of 0.005 rad/s.
inline constexpr double kWaveCycle = 400 * kPi;

// Seconds since 1 January 2001 00:00 UTC, the orbs' frame time.
double secondsSince2001();

// The step a renderer integrates by: the time since the last frame, never
// below 0 (a clock set back) nor above `cap`; `cap` on the first frame.
double frameStep(double time, double previousTime, double cap);

// A hue, saturation, value and opacity, each 0...1, as a colour; the hue
// wraps into 0...1.
QColor hsv(double hue, double saturation, double value, double alpha = 1.0);
double wrapHue(double hue);

// A draw from the process's unseeded uniform source, low…high.
double uniformRandom(double low, double high);
// Starts this thread's draws of `uniformRandom` from `seed`: a thumbnail is
// then the same picture each time it is drawn.
void seedOrbRandom(std::uint32_t seed);

// A soft dot's fill: a radial gradient from `centre` (start radius 0) out to
// `radius` through evenly spaced stops of `colour` at the given opacities,
// the last of which is usually 0.
QRadialGradient softDot(QPointF centre, double radius, const QColor& colour, std::initializer_list<double> opacities);

// The hexcone conversion in single precision, for renderers that build
// their colours component by component; hue in [0, 1).
struct Rgb {
    float red;
    float green;
    float blue;
};
Rgb hsvToRgb(float hue, float saturation, float value);

// Clock and motion setting of every orb of the process. The program installs
// its own (the desktop's Avatars assembly); until then orbs read the system
// clock and draw with motion.
class OrbEnvironment {
public:
    using Clock = std::function<double()>;
    using MotionSetting = std::function<bool()>;

    static double now();
    static bool reduceMotion();
    // Empty functions put the defaults back.
    static void install(Clock clock, MotionSetting reduceMotion);
    // Tells every orb to read the motion setting again.
    static void motionSettingChanged();

    OrbEnvironment() = delete;
};

} // namespace kiv::orbs
