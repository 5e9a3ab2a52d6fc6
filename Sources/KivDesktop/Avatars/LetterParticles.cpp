/*
 * Turns one character into a cloud of particles, moves it with the voice and paints it. regenerate
 * draws the glyph to a small raster, splits its pixels into outline and interior, thins both to a
 * target count and places a particle for each point kept, with one seeded generator running
 * through it all. step smooths the energy and advances the particles from where they last were;
 * paint projects them without changing them. A new letter, style or view size starts again from
 * particles at rest, while the smoothed energies carry over.
 */
#include "KivAvatars/LetterParticles.h"

#include "KivOrbRenderers/OrbFrame.h"
#include "KivOrbRenderers/SeededRandom.h"
#include "KivTheme/OrbStills.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kiv::desktop {

namespace {

constexpr std::uint64_t kSeedMultiplier = 2654435761ULL;
constexpr std::uint64_t kSeedWithoutScalar = 65;
constexpr int kInsideThreshold = 81;
// In raster pixels: 97.28 / 128 * 2 = 1.52 across in raster coordinates, and about 1.25 after
// kLetterScale, hence the letter's -0.62...0.62.
constexpr double kGlyphSide = 97.28;
constexpr int kReferencePixels = 102;
constexpr float kOutlineShare = 0.4f;

struct Point {
    float x, y;
};

struct GlyphPoints {
    std::vector<Point> outline;
    std::vector<Point> interior;
};

// The first character, white on black, its longer side 97.28 pixels and
// centred; row 0 is the top.
QImage rasterise(const QString& character)
{
    QImage raster(LetterParticles::kRasterSize, LetterParticles::kRasterSize, QImage::Format_Grayscale8);
    if (raster.isNull())
        return raster;
    raster.fill(0);
    QFont font(QString::fromUtf8(theme::kLetterStillFontFamily));
    font.setPixelSize(kReferencePixels);
    font.setBold(true);
    font.setHintingPreference(QFont::PreferNoHinting);
    QPainterPath glyph;
    glyph.addText(0, 0, font, character);
    auto bounds = glyph.boundingRect();
    // The 1.0 keeps a blank character such as a space from dividing by zero; its empty path then
    // yields no particles. Bounds of 50 x 75 give s = 1.297, a drawn width of 64.9 and a left
    // margin of 31.6.
    auto s = kGlyphSide / std::max({ bounds.width(), bounds.height(), 1.0 });
    QPainter painter(&raster);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before the scale, so the offset is in raster pixels. Text is laid out from its baseline,
    // so the box does not start at 0, 0 and its own origin has to be taken off.
    painter.translate((LetterParticles::kRasterSize - bounds.width() * s) / 2 - bounds.x() * s,
        (LetterParticles::kRasterSize - bounds.height() * s) / 2 - bounds.y() * s);
    painter.scale(s, s);
    painter.fillPath(glyph, Qt::white);
    return raster;
}

GlyphPoints pointsOf(const QImage& raster)
{
    constexpr int n = LetterParticles::kRasterSize;
    auto inside = [&](int column, int row) { return raster.constScanLine(row)[column] >= kInsideThreshold; };
    auto isOutline = [&](int column, int row) {
        // Leaving out the raster's border pixels keeps the neighbour lookups below within the
        // image.
        if (column < 1 || row < 1 || column > n - 2 || row > n - 2 || !inside(column, row))
            return false;
        for (int dc = -1; dc <= 1; ++dc) {
            for (int dr = -1; dr <= 1; ++dr) {
                if ((dc != 0 || dr != 0) && !inside(column + dc, row + dr))
                    return true;
            }
        }
        return false;
    };
    GlyphPoints points;
    for (int row = 0; row < n; ++row) {
        for (int column = 0; column < n; ++column) {
            if (!inside(column, row))
                continue;
            // Maps pixels to -1...1 and flips y: column 64 gives x = 0, row 0 gives y = 1 and row
            // 96 gives y = -0.5.
            Point point { 2.0f * static_cast<float>(column) / n - 1, 1 - 2.0f * static_cast<float>(row) / n };
            (isOutline(column, row) ? points.outline : points.interior).push_back(point);
        }
    }
    return points;
}

// A number from 0 to 1: 31 bits scaled by 2^-31. The cast to float can round the largest values
// up, so 1 itself can occur.
float draw(orbs::SeededRandom& random)
{
    return static_cast<float>(random.advance() >> 33) * 0x1p-31f;
}

// Reservoir sampling with the layout's own generator: the first `target`
// points, each later one replacing a chosen one by chance.
std::vector<Point> choose(const std::vector<Point>& points, std::size_t target, orbs::SeededRandom& random)
{
    if (points.size() <= target)
        return points;
    std::vector<Point> chosen(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(target));
    for (std::size_t i = target; i < points.size(); ++i) {
        // Point i stays with chance target / (i + 1): with a target of 120, point 120 replaces a
        // chosen one in 120 of 121 cases. Each later point costs one draw, kept or not.
        auto j = random.advance() % (i + 1);
        if (j < target)
            chosen[j] = points[i];
    }
    return chosen;
}

struct Placement {
    float jitter;
    float depth;
    bool isEdge;
};

// Each point takes six draws in a fixed order, so adding or reordering one shifts everything
// placed after it. Jitter is symmetric: r = 0.75 with jitter 0.008 moves a point by 0.004 before
// scaling. Particles start at home with zero velocity.
void place(const std::vector<Point>& points, Placement placement, const AgentParticleStyle& style, orbs::SeededRandom& random,
    std::vector<LetterParticle>& into)
{
    for (const auto& point : points) {
        float r[6];
        for (auto& value : r)
            value = draw(random);
        LetterParticle p {};
        p.homeX = (point.x + r[0] * 2 * placement.jitter - placement.jitter) * LetterParticles::kLetterScale;
        p.homeY = (point.y + r[1] * 2 * placement.jitter - placement.jitter) * LetterParticles::kLetterScale;
        p.homeZ = r[2] * 2 * placement.depth - placement.depth;
        p.cx = p.homeX;
        p.cy = p.homeY;
        p.cz = p.homeZ;
        p.phase = r[3] * 6.283185f;
        p.hueOffset = r[4] * 2 * style.hueSpread - style.hueSpread;
        p.size = style.sizeMin + r[5] * style.sizeSpread;
        p.isEdge = placement.isEdge;
        into.push_back(p);
    }
}

float fract(float x)
{
    return x - std::floor(x);
}

// A repeatable hash of v to 0...1, not a smooth noise: nearby inputs can give unrelated values.
float noise(float v)
{
    return fract(std::sin(v) * 43758.547f);
}

constexpr float kA = 12.9898f;
constexpr float kB = 78.233f;
constexpr float kC = 45.164f;

// The terms of one tick that are the same for every particle, worked out once in step.
struct StepTerms {
    float t, s, x, jitter, swim, friction, maxOffset, breathe;
};

// Sums the forces on one particle, damps its velocity and moves it by a quarter of that. The
// offsets from home are taken before any axis moves, so updating z first does not affect x and y.
void advance(LetterParticle& p, const StepTerms& k, const AgentParticleStyle& style)
{
    const float hx = p.homeX, hy = p.homeY, hz = p.homeZ;
    const float t = k.t, S = k.s, X = k.x;
    auto j1 = noise(1.8f * hx * kA + 1.8f * hy * kB + (0.02f * t + p.phase) * kC);
    auto j2 = noise(1.8f * hx * kB + 1.8f * hy * kA + (0.02f * t + p.phase + 100) * kC);
    auto b1 = std::sin(0.15f * t + 3 * p.phase);
    auto b2 = std::cos(0.1f * t + 2.7f * p.phase);

    float swimX = 0, swimY = 0, swimZ = 0;
    // Takes the noise's change along y as the push in x, and its negated change along x as the
    // push in y, so the swim turns around rather than running up the slope. Both stay within
    // k.swim; a near-silent voice skips the work.
    if (k.swim > 0.0005f) {
        auto q = 0.5f * t + p.phase;
        auto a = 1.5f * hx * kA;
        auto b = 1.5f * hy * kB;
        auto w = kC * q;
        auto m0 = 2 * noise(a + b + w) - 1;
        auto mX = 2 * noise(1.5f * (hx + 0.1f) * kA + b + w) - 1;
        auto mY = 2 * noise(a + 1.5f * (hy + 0.1f) * kB + w) - 1;
        swimX = (mY - m0) * 0.5f * k.swim;
        swimY = -(mX - m0) * 0.5f * k.swim;
        swimZ = (2 * noise(a + b + kC * (q + 200)) - 1) * k.swim * 0.3f;
    }

    float burstX = 0, burstY = 0, burstZ = 0;
    if (S > 0.005f) {
        // The 0.01 avoids dividing by zero for a particle at the centre. The burst points outward
        // from there with a small random part, and grows faster than the energy: its strength is
        // at most 0.027 * X at S = 1 but 0.00525 * X at S = 0.5.
        auto r = std::sqrt(hx * hx + hy * hy) + 0.01f;
        auto B = X * S * S * (1 + 0.8f * S) * noise(0.5f * t * kC + 7 * hx * kA + 7 * hy * kB) * 0.015f;
        auto g1 = noise(2 * t * kC + 11 * hx * kA + 13 * hy * kB);
        auto g2 = noise(2 * t * kC + 13 * hx * kB + 11 * hy * kA);
        auto g3 = noise(1.5f * t * kC + 9 * hx * kA + 9 * hy * kB);
        burstX = (hx / r) * B + (2 * g1 - 1) * B * 0.15f;
        burstY = (hy / r) * B + (2 * g2 - 1) * B * 0.15f;
        burstZ = (2 * g3 - 1) * B * 0.1f;
    }

    auto dx = p.cx - hx, dy = p.cy - hy, dz = p.cz - hz;
    // A louder voice softens the spring, down to 42% at S = 1, but never below 0.02, so there is
    // always some pull home. The distance term stiffens it for particles that strayed far.
    auto spring = std::max(10 * style.springK * (1 - 0.58f * S), 0.02f) + 0.15f * std::sqrt(dx * dx + dy * dy + dz * dz);
    auto damping = 0.72f * style.dampingXY;
    // This factor multiplies the velocity, so a higher value means less damping. With dampingXY =
    // 1 it goes from 0.72 in silence to 0.79 at S = 1.
    damping = damping + S * (1 - damping) * 0.25f;
    // std::clamp requires maxOffset to be zero or more.
    auto limit = [&](float value, float home) { return std::clamp(value, home - k.maxOffset, home + k.maxOffset); };

    p.vz = (p.vz + swimZ - dz * spring + burstZ) * k.friction * (damping - 0.05f);
    p.cz = limit(p.cz + 0.25f * p.vz, hz);
    p.vx = (p.vx + k.jitter * (2 * j1 - 1) + b1 * k.breathe + swimX - dx * spring + burstX) * k.friction * damping;
    p.vy = (p.vy + b2 * k.breathe + k.jitter * (2 * j2 - 1) + swimY - dy * spring + burstY) * k.friction * damping;
    p.cx = limit(p.cx + 0.25f * p.vx, hx);
    p.cy = limit(p.cy + 0.25f * p.vy, hy);
}

// A particle ready to paint. A greater depth is nearer the viewer, and index leads back to the
// particle once sorting has changed the order.
struct Projected {
    double x, y;
    float depth;
    double alpha;
    double size;
    std::size_t index;
};

// Hue is not clamped here, so callers pass one already wrapped into 0...1, as hueAt does.
QColor colourOf(double hue, double saturation, double brightness, double opacity)
{
    return QColor::fromHsvF(static_cast<float>(hue), static_cast<float>(std::clamp(saturation, 0.0, 1.0)),
        static_cast<float>(std::clamp(brightness, 0.0, 1.0)), static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
}

void disc(QPainter& painter, QPointF centre, double radius, const QBrush& brush)
{
    painter.setBrush(brush);
    painter.drawEllipse(centre, radius, radius);
}

} // namespace

LetterParticles::LetterParticles(double startTime)
    : m_style(AgentParticleStyle::forAgent(QStringLiteral("vello")))
    , m_startTime(startTime)
{
}

QString LetterParticles::firstCharacter(const QString& text)
{
    if (text.isEmpty())
        return {};
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    auto end = graphemes.toNextBoundary();
    return text.left(end > 0 ? end : text.size());
}

void LetterParticles::setLetter(const QString& letter)
{
    auto character = firstCharacter(letter);
    // Without particles the same letter goes on to regenerate, so a raster that failed before is
    // tried again.
    if (character == m_letter && !m_particles.empty())
        return;
    m_letter = character;
    regenerate();
}

void LetterParticles::setStyle(const AgentParticleStyle& style)
{
    if (style == m_style)
        return;
    // Replaces the whole style, including colours set by recolour, which have to be applied again
    // afterwards.
    m_style = style;
    regenerate();
}

void LetterParticles::setViewSize(double viewSize)
{
    if (viewSize == m_viewSize)
        return;
    m_viewSize = viewSize;
    regenerate();
}

// An empty value leaves the present colour as it is; it does not bring back the style's own.
void LetterParticles::recolour(std::optional<double> hue, std::optional<double> saturation, std::optional<double> brightness)
{
    if (hue)
        m_style.hue = *hue;
    if (saturation)
        m_style.saturation = *saturation;
    if (brightness)
        m_style.brightness = *brightness;
}

void LetterParticles::regenerate()
{
    if (m_letter.isEmpty()) {
        m_particles.clear();
        return;
    }
    auto raster = rasterise(m_letter);
    // Keeps the particles already there when the raster could not be allocated.
    if (raster.isNull())
        return;
    auto points = pointsOf(raster);
    auto total = scaledParticleCount(m_viewSize);
    // A total of 300 aims for 120 outline and 180 interior particles. A glyph with fewer points in
    // one group gets fewer there; the other does not make up for it.
    auto outlineTarget = static_cast<std::size_t>(static_cast<float>(total) * kOutlineShare);
    auto interiorTarget = static_cast<std::size_t>(total) - outlineTarget;
    auto scalars = m_letter.toUcs4();
    orbs::SeededRandom random((scalars.isEmpty() ? kSeedWithoutScalar : std::uint64_t(scalars.front())) * kSeedMultiplier);

    std::vector<LetterParticle> particles;
    // Both groups draw from the same generator, so the order of these four calls is part of the
    // layout.
    auto outline = choose(points.outline, outlineTarget, random);
    place(outline, { 0.008f, 0.1f, true }, m_style, random, particles);
    auto interior = choose(points.interior, interiorTarget, random);
    place(interior, { 0.015f, 0.2f, false }, m_style, random, particles);
    m_particles = std::move(particles);
}

void LetterParticles::step(float energy, double now, std::optional<float> explosion)
{
    // Rises fast and falls slowly: from 0 with energy 1 it reaches 0.35, then 0.5775. The steps
    // are per call, not per second, so the tick rate sets how quickly it follows. It runs without
    // particles too.
    m_smoothEnergy += (energy - m_smoothEnergy) * (energy > m_smoothEnergy ? 0.35f : 0.08f);
    m_smoothSizeEnergy += (energy - m_smoothSizeEnergy) * (energy > m_smoothSizeEnergy ? 0.18f : 0.05f);
    if (m_particles.empty())
        return;
    const float S = m_smoothEnergy;
    StepTerms terms {};
    terms.t = static_cast<float>(now - m_startTime);
    terms.s = S;
    terms.x = explosion.value_or(m_style.explosionMul);
    terms.jitter = 0.0018f * S + 0.00004f;
    terms.swim = m_style.swimSpeedMul * S * 0.1f;
    terms.friction = 1 - 0.08f * S;
    // In silence particles stay within 0.005 of home on each axis; with x = 1 and S = 1 they may
    // go 0.605 away.
    terms.maxOffset = 0.005f + terms.x * S * (0.25f + 0.35f * S);
    terms.breathe = S * m_style.breatheAmp + 0.000005f;
    for (auto& particle : m_particles)
        advance(particle, terms, m_style);
}

double LetterParticles::hueAt(const AgentParticleStyle& style, float hueOffset, double seconds)
{
    auto hue = style.isRainbow ? std::fmod(0.08 * seconds + hueOffset, 1.0) : style.hue + hueOffset * style.hueSpread;
    // Adding 1 first brings a slightly negative hue back into range: -0.03 becomes 0.97.
    return std::fmod(hue + 1, 1.0);
}

int LetterParticles::paint(QPainter& painter, QSizeF canvas, double now, float particleSizeMul) const
{
    if (canvas.width() <= 0 || canvas.height() <= 0 || m_particles.empty())
        return 0;
    const double R = std::min(canvas.width(), canvas.height()) / 2;
    const QPointF centre(canvas.width() / 2, canvas.height() / 2);
    const double sizeMul = std::max(scaledSizeMul(m_viewSize), R / 50);
    const double S = m_smoothEnergy;

    std::vector<Projected> projected;
    projected.reserve(m_particles.size());
    for (std::size_t i = 0; i < m_particles.size(); ++i) {
        const auto& p = m_particles[i];
        auto depth = (p.cz + 1.3f) / 2.6f;
        // Letter coordinates have y up; the canvas has it down.
        projected.push_back({ centre.x() + R * p.cx, centre.y() - R * p.cy, depth, (0.8 + 0.2 * S) * (0.4 + 0.6 * depth),
            (0.8 + 1.5 * m_smoothSizeEnergy) * p.size * (0.8 + 0.4 * depth), i });
    }
    // Far particles come first so that near ones cover them; equal depths keep their placement
    // order from frame to frame.
    std::stable_sort(projected.begin(), projected.end(), [](const Projected& a, const Projected& b) { return a.depth < b.depth; });

    const double t = now - m_startTime;
    const double saturation = m_style.saturation;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    int drawn = 0;
    for (const auto& q : projected) {
        auto distance = std::hypot(q.x - centre.x(), q.y - centre.y());
        // Full strength up to 0.75 R from the centre, half at 0.865 R and nothing from 0.98 R, so
        // no hard edge shows.
        auto fade = std::min((0.98 * R - distance) / (0.23 * R), 1.0);
        if (fade <= 0.01)
            continue;
        const auto& particle = m_particles[q.index];
        auto hue = hueAt(m_style, particle.hueOffset, t);
        // The floor of 1.2 keeps particles visible in small views.
        auto rho = std::max(sizeMul * q.size * particleSizeMul * 0.58, 1.2);
        auto a = q.alpha * fade;
        ++drawn;

        // A dark body first, then a glow and a glint towards the upper left and a faint reflection
        // at the lower right; each covers the one before.
        disc(painter, { q.x, q.y }, rho, colourOf(hue, 0.9 * saturation, 0.15, 0.95 * a));

        QPointF glowCentre(q.x - 0.16 * rho, q.y - 0.16 * rho);
        QRadialGradient glow(glowCentre, 0.65 * rho);
        glow.setColorAt(0, colourOf(hue, 0.7 * saturation, 0.95, 0.45 * a));
        glow.setColorAt(1, colourOf(hue, 0.7 * saturation, 0.95, 0));
        disc(painter, glowCentre, 0.65 * rho, glow);

        auto glint = (0.7 + 0.3 * std::sin(2 * t + 20 * particle.hueOffset)) * a * (0.7 + 0.3 * q.depth);
        if (glint > 0.02)
            disc(painter, { q.x - 0.35 * rho, q.y - 0.35 * rho }, 0.21 * rho, QColor::fromRgbF(1, 1, 1, static_cast<float>(std::min(glint, 1.0))));
        if (0.45 * a > 0.02)
            disc(painter, { q.x + 0.3 * rho, q.y + 0.3 * rho }, 0.13 * rho, colourOf(hue, 0.3 * saturation, 0.9, 0.45 * a));
    }
    painter.restore();
    return drawn;
}

} // namespace kiv::desktop
