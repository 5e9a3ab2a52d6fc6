/*
 * Paints the still orb pictures with QPainter, one function for each style. Each picture is
 * centred on the canvas and sized from its shorter edge through frameOf, while many dot radii and
 * pen widths are fixed canvas units. Whatever is painted later lies on top, so the order of calls
 * is part of each picture. The results are repeatable: scattered styles start OrbStillRandom from
 * a fixed seed, and the others follow closed formulas. Code that changes the painter's transform
 * or composition mode saves and restores it, so pictures do not affect one another.
 */
#include "KivTheme/OrbStills.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace kiv::theme {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kMiterLimit = 10;

// A component that is not a finite number paints as 0; the painter only
// takes 0...1.
float paintComponent(double value)
{
    // This must come before the clamp, which would pass NaN through. Infinity also becomes 0 here,
    // not 1.
    if (!std::isfinite(value))
        return 0;
    return static_cast<float>(std::clamp(value, 0.0, 1.0));
}

QColor paintColour(const Rgba& colour)
{
    return QColor::fromRgbF(paintComponent(colour.red), paintComponent(colour.green), paintComponent(colour.blue),
        paintComponent(colour.alpha));
}

QColor hsb(double hue, double saturation, double brightness, double opacity = 1)
{
    return QColor::fromHsvF(paintComponent(hue), paintComponent(saturation), paintComponent(brightness),
        paintComponent(opacity));
}

// Multiplies the alpha the colour already has instead of replacing it, so a half-transparent tint
// stays fainter throughout: alpha 0.5 with factor 0.7 gives 0.35.
QColor withOpacity(QColor colour, double factor)
{
    colour.setAlphaF(paintComponent(colour.alphaF() * factor));
    return colour;
}

// The canvas measurements the pictures share. side is the shorter edge, so on a 200 by 100 canvas
// it is 100 and a radius of 0.42 * side, or 42, fits both ways.
struct Frame {
    double width;
    double height;
    QPointF centre;
    double side;
};

Frame frameOf(QSizeF canvas)
{
    return { canvas.width(), canvas.height(), { canvas.width() / 2, canvas.height() / 2 },
        std::min(canvas.width(), canvas.height()) };
}

QRectF circle(QPointF centre, double radius)
{
    return { centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius };
}

// Spreads the colours evenly from the centre to endRadius: three colours land at 0, 0.5 and 1. A
// single colour goes to 0, which avoids dividing by zero. Beyond endRadius the last colour
// continues.
QRadialGradient radial(QPointF centre, double endRadius, std::initializer_list<QColor> colours)
{
    QRadialGradient gradient(centre, endRadius);
    const auto count = static_cast<double>(colours.size());
    int index = 0;
    for (const auto& colour : colours)
        gradient.setColorAt(count > 1 ? index++ / (count - 1) : 0, colour);
    return gradient;
}

// The miter limit affects only pens with a miter join. It is set explicitly because Qt's default
// of 2 cuts sharp corners off much sooner.
QPen strokeStyle(const QColor& colour, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join)
{
    QPen pen(QBrush(colour), width, Qt::SolidLine, cap, join);
    pen.setMiterLimit(kMiterLimit);
    return pen;
}

void fillCircle(QPainter& painter, QPointF centre, double radius, const QBrush& brush)
{
    QPainterPath path;
    path.addEllipse(circle(centre, radius));
    painter.fillPath(path, brush);
}

void strokePolyline(QPainter& painter, const std::vector<QPointF>& points, const QPen& pen)
{
    // front() on an empty vector is undefined, so this check has to come first.
    if (points.empty())
        return;
    QPainterPath path(points.front());
    for (std::size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    painter.strokePath(path, pen);
}

// Scales a vector to length 1. A zero vector would divide by zero; the mesh code passes only
// icosahedron corners and sums of two neighbouring corners, neither of which is zero.
std::array<double, 3> unit(std::array<double, 3> v)
{
    auto length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return { v[0] / length, v[1] / length, v[2] / length };
}

} // namespace

// A linear congruential step: the new state is both the source of this result and the start of the
// next one. Changing either constant changes every scattered picture.
double OrbStillRandom::next()
{
    m_state = m_state * 1664525u + 1013904223u;
    return m_state / 4294967295.0;
}

// Gives one dot its four numbers. Callers take all four for each dot, so dot n always starts at
// draw 4n and its look does not depend on how earlier dots used theirs.
std::array<double, 4> OrbStillRandom::nextFour()
{
    // Drawn one by one, in order: the order is part of the picture.
    auto u1 = next();
    auto u2 = next();
    auto u3 = next();
    return { u1, u2, u3, next() };
}

void drawLetterStill(QPainter& painter, QSizeF canvas, const Rgba& colour, const QString& letter)
{
    // Glyphs are laid out at a fixed reference size and scaled, so the
    // letter keeps its fractional size and no hinting snaps its outline.
    constexpr int kReferencePixels = 200;
    auto f = frameOf(canvas);
    auto r = 0.42 * f.side;
    auto tint = paintColour(colour);
    // The glow fades to nothing exactly at the edge of the disc, so no rim shows.
    fillCircle(painter, f.centre, r, radial(f.centre, r, { withOpacity(tint, 0.55), withOpacity(tint, 0.18), Qt::transparent }));

    QFont font(QString::fromUtf8(kLetterStillFontFamily));
    font.setPixelSize(kReferencePixels);
    font.setWeight(QFont::DemiBold);
    font.setHintingPreference(QFont::PreferNoHinting);
    QFontMetricsF metrics(font);
    QPainterPath glyphs;
    glyphs.addText(0, 0, font, letter);
    // Brings the reference em down to 0.95 of the radius: with side 100, r is 42 and the factor
    // 0.1995, for an em of 39.9 units.
    auto factor = 0.95 * r / kReferencePixels;
    // Centred on the text's box: its advance across, ascent plus descent down.
    auto left = -metrics.horizontalAdvance(letter) / 2;
    // Text is laid out with its baseline at 0, so this moves the middle of the box there. Ascent
    // 190 and descent 50 give 70, and the box then runs from -120 to 120.
    auto baseline = -(metrics.ascent() + metrics.descent()) / 2 + metrics.ascent();
    // QTransform applies the last call to a point first: the glyphs are centred on the origin,
    // then scaled, then moved to the middle of the canvas. In another order the offsets would be
    // scaled wrongly.
    QTransform place;
    place.translate(f.centre.x(), f.centre.y());
    place.scale(factor, factor);
    place.translate(left, baseline);
    painter.fillPath(place.map(glyphs), tint);
}

// Draws three cosine strands, a third of a turn apart, running from top to bottom. The angle grows
// by 4 pi over the height, so each strand makes two full swings. Opacity falls from 0.7 to 0.55 to
// 0.4, which sets the strands apart.
void drawHelixStill(QPainter& painter, QSizeF canvas, const Rgba& colour)
{
    constexpr int kSegments = 60;
    auto f = frameOf(canvas);
    auto r = 0.4 * f.side;
    auto top = f.centre.y() - r;
    auto tint = paintColour(colour);
    for (int s = 0; s < 3; ++s) {
        auto phase = s * 2 * kPi / 3;
        std::vector<QPointF> strand;
        // The bound is inclusive: 60 segments need 61 points, and the last one lands exactly on
        // the bottom edge.
        for (int i = 0; i <= kSegments; ++i) {
            auto t = static_cast<double>(i) / kSegments;
            strand.emplace_back(f.centre.x() + 0.9 * r * std::cos(phase + 4 * kPi * t), top + 2 * r * t);
        }
        strokePolyline(painter, strand, strokeStyle(withOpacity(tint, 0.7 - 0.15 * s), 1.6, Qt::RoundCap, Qt::MiterJoin));
    }
}

void drawSpectrumStill(QPainter& painter, QSizeF canvas, const Rgba&)
{
    constexpr int kSpokes = 80;
    auto f = frameOf(canvas);
    auto r = 0.42 * f.side;
    for (int i = 0; i < kSpokes; ++i) {
        // Runs from 0 to 79/80 and never reaches 1, so the last spoke neither falls on the first
        // nor repeats its hue.
        auto t = static_cast<double>(i) / kSpokes;
        auto a = 2 * kPi * t;
        // The outer end varies between 0.25 r and 0.95 r in three lobes. Every spoke starts at
        // 0.45 r, so where the sine drops below about -0.43 the spoke points inward instead.
        auto length = r * (0.6 + 0.35 * std::sin(3 * a));
        QPainterPath spoke({ f.centre.x() + 0.45 * r * std::cos(a), f.centre.y() + 0.45 * r * std::sin(a) });
        spoke.lineTo(f.centre.x() + length * std::cos(a), f.centre.y() + length * std::sin(a));
        painter.strokePath(spoke, strokeStyle(hsb(t, 0.85, 1), 1.4, Qt::RoundCap, Qt::MiterJoin));
    }
}

// Scatters dots in a two-lobed cloud. The four random numbers set angle, distance, dot size and
// opacity, in that order.
void drawMurmurationStill(QPainter& painter, QSizeF canvas, const Rgba& colour)
{
    constexpr int kDots = 140;
    auto f = frameOf(canvas);
    auto r = 0.42 * f.side;
    auto tint = paintColour(colour);
    OrbStillRandom random(kMurmurationSeed);
    for (int dot = 0; dot < kDots; ++dot) {
        auto [u1, u2, u3, u4] = random.nextFour();
        auto a = 2 * kPi * u1;
        // The last factor runs from 0.15 to 0.95 and peaks at 45 and 225 degrees, which stretches
        // the cloud along one diagonal. The exponent 0.6 is above the 0.5 of an even spread, so
        // dots gather towards the middle.
        auto d = r * std::pow(u2, 0.6) * (0.55 + 0.4 * std::sin(2 * a));
        QPointF p(f.centre.x() + d * std::cos(a), f.centre.y() + 0.7 * d * std::sin(a));
        fillCircle(painter, p, 0.7 + 1.3 * u3, withOpacity(tint, 0.35 + 0.5 * u4));
    }
}

// Integrates the Lorenz system with plain Euler steps and projects x and z onto the canvas. The
// result depends only on the canvas size, and the step size and start point are part of the
// picture: the system is chaotic, so a small change gives a different curve.
std::vector<QPointF> lorenzStillPoints(QSizeF canvas)
{
    constexpr int kSteps = 1500;
    constexpr int kSettlingSteps = 81;
    constexpr double kSigma = 10;
    constexpr double kRho = 28;
    constexpr double kBeta = 8.0 / 3.0;
    constexpr double kDt = 0.01;
    auto f = frameOf(canvas);
    auto k = f.side / 60;
    double x = 0.1;
    double y = 0;
    double z = 0;
    std::vector<QPointF> points;
    points.reserve(kSteps - kSettlingSteps);
    for (int n = 0; n < kSteps; ++n) {
        // All three new values must come from the old ones before any is stored. The first step
        // gives x = 0.09 and y = 0.028; storing x early would make y 0.0252 and bend the path.
        auto nx = x + kSigma * (y - x) * kDt;
        auto ny = y + (x * (kRho - z) - y) * kDt;
        auto nz = z + (x * y - kBeta * z) * kDt;
        x = nx;
        y = ny;
        z = nz;
        // The first 81 steps are computed but not kept, so the run-in from the start point is not
        // drawn. The other 1419 match the reserved size.
        if (n >= kSettlingSteps)
            points.emplace_back(f.centre.x() + k * x, f.centre.y() + 0.6 * k * (z - 25));
    }
    return points;
}

void drawLorenzStill(QPainter& painter, QSizeF canvas, const Rgba& colour)
{
    strokePolyline(painter, lorenzStillPoints(canvas),
        strokeStyle(withOpacity(paintColour(colour), 0.85), 0.8, Qt::RoundCap, Qt::RoundJoin));
}

void drawLightningStill(QPainter& painter, QSizeF canvas, const Rgba& colour)
{
    constexpr int kBolts = 6;
    constexpr int kJoints = 6;
    constexpr double kCoreRadius = 4;
    auto f = frameOf(canvas);
    auto length = 0.45 * f.side;
    auto tint = paintColour(colour);
    auto pen = strokeStyle(withOpacity(tint, 0.85), 1.2, Qt::RoundCap, Qt::RoundJoin);
    for (int b = 0; b < kBolts; ++b) {
        auto base = b * kPi / 3 + 0.1;
        std::vector<QPointF> bolt { f.centre };
        for (int j = 1; j <= kJoints; ++j) {
            auto t = static_cast<double>(j) / kJoints;
            // The sideways swing comes from sines of the bolt and joint numbers, so no random
            // generator is needed. It shrinks with t, from at most about 0.18 radians at the first
            // joint to 0 at the last, so the tips sit exactly 60 degrees apart.
            auto angle = base + 0.22 * (1 - t) * std::sin(1.91 * b + 2.37 * j);
            bolt.emplace_back(f.centre.x() + length * t * std::cos(angle), f.centre.y() + length * t * std::sin(angle));
        }
        strokePolyline(painter, bolt, pen);
    }
    // Painted last to cover the point where the bolts meet. The disc keeps a radius of 4 while its
    // gradient grows with the canvas: at side 100 the gradient ends at 11.25, so only its inner,
    // whiter part shows.
    fillCircle(painter, f.centre, kCoreRadius, radial(f.centre, 0.25 * length, { Qt::white, tint, Qt::transparent }));
}

void drawPulseStill(QPainter& painter, QSizeF canvas, const Rgba& colour)
{
    auto f = frameOf(canvas);
    auto r = 0.45 * f.side;
    auto tint = paintColour(colour);
    for (int i = 0; i < 3; ++i) {
        QPainterPath ring;
        // The radii are 0.45, 0.67 and 0.89 of r, with opacities 0.7, 0.52 and 0.34, so the rings
        // fade outwards.
        ring.addEllipse(circle(f.centre, r * (0.45 + 0.22 * i)));
        painter.strokePath(ring, QPen(withOpacity(tint, 0.7 - 0.18 * i), 1.5));
    }
    fillCircle(painter, f.centre, 0.12 * r, tint);
}

void drawNebulaStill(QPainter& painter, QSizeF canvas, const Rgba& colour)
{
    constexpr int kStars = 22;
    auto f = frameOf(canvas);
    auto r = 0.48 * f.side;
    auto tint = paintColour(colour);
    fillCircle(painter, f.centre, r,
        radial(f.centre, r, { withOpacity(tint, 0.85), hsb(0.72, 0.7, 0.5, 0.45), Qt::transparent }));
    OrbStillRandom random(kNebulaSeed);
    for (int star = 0; star < kStars; ++star) {
        auto [u1, u2, u3, u4] = random.nextFour();
        // Stars fill a square reaching 0.8 r each way, not the disc. Those near its corners can
        // lie up to 1.13 r from the centre, outside the glow but still on the canvas.
        QPointF p(f.centre.x() + 1.6 * r * (u1 - 0.5), f.centre.y() + 1.6 * r * (u2 - 0.5));
        fillCircle(painter, p, 0.5 + u3, withOpacity(Qt::white, 0.55 + 0.35 * u4));
    }
}

// Builds a unit sphere mesh from an icosahedron by splitting each face into four and pushing the
// new corners out to the sphere. The 12 corners gain one midpoint for each of the 30 edges, giving
// 42 vertices and 80 faces.
OrbMesh coreStillMesh()
{
    constexpr double t = 1.618033988749895;
    // Must exceed every vertex index, or two different edges could share a key.
    constexpr int kEdgeKeyBase = 4096;
    OrbMesh mesh;
    const std::array<std::array<double, 3>, 12> base { { { -1, t, 0 }, { 1, t, 0 }, { -1, -t, 0 }, { 1, -t, 0 },
        { 0, -1, t }, { 0, 1, t }, { 0, -1, -t }, { 0, 1, -t }, { t, 0, -1 }, { t, 0, 1 }, { -t, 0, -1 }, { -t, 0, 1 } } };
    // The raw corners lie about 1.902 from the origin, so they are normalised before midpoints are
    // taken. They keep indices 0 to 11, which the face table relies on.
    for (const auto& v : base)
        mesh.vertices.push_back(unit(v));
    const std::array<std::array<int, 3>, 20> faces { { { 0, 11, 5 }, { 0, 5, 1 }, { 0, 1, 7 }, { 0, 7, 10 },
        { 0, 10, 11 }, { 1, 5, 9 }, { 5, 11, 4 }, { 11, 10, 2 }, { 10, 7, 6 }, { 7, 1, 8 }, { 3, 9, 4 }, { 3, 4, 2 },
        { 3, 2, 6 }, { 3, 6, 8 }, { 3, 8, 9 }, { 4, 9, 5 }, { 2, 4, 11 }, { 6, 2, 10 }, { 8, 6, 7 }, { 9, 8, 1 } } };
    std::map<int, int> midpoints;
    // Returns the index of the vertex halfway along an edge, creating it on first use.
    // Neighbouring faces name the same edge in opposite directions, so the key puts the smaller
    // index first: 5, 11 and 11, 5 both give 20491. Without this, shared vertices would be
    // duplicated.
    auto midpoint = [&](int i, int j) {
        auto key = std::min(i, j) * kEdgeKeyBase + std::max(i, j);
        if (auto found = midpoints.find(key); found != midpoints.end())
            return found->second;
        const auto& a = mesh.vertices[static_cast<std::size_t>(i)];
        const auto& b = mesh.vertices[static_cast<std::size_t>(j)];
        // The new vertex is computed in full before push_back can move the storage. The references
        // a and b may dangle after this line and must not be used again.
        mesh.vertices.push_back(unit({ a[0] + b[0], a[1] + b[1], a[2] + b[2] }));
        auto index = static_cast<int>(mesh.vertices.size() - 1);
        midpoints.emplace(key, index);
        return index;
    };
    for (const auto& [a, b, c] : faces) {
        auto ab = midpoint(a, b);
        auto bc = midpoint(b, c);
        auto ca = midpoint(c, a);
        // Three corner triangles and the middle one, each listed in the same turning direction as
        // the face they replace.
        mesh.faces.push_back({ a, ab, ca });
        mesh.faces.push_back({ b, bc, ab });
        mesh.faces.push_back({ c, ca, bc });
        mesh.faces.push_back({ ab, bc, ca });
    }
    return mesh;
}

// Paints a shaded metal ball, the gold wireframe of its viewer-facing side, then a soft highlight.
// The tint is not used. The projection is flat: depth decides only which faces are drawn and how
// strongly.
void drawCoreStill(QPainter& painter, QSizeF canvas, const Rgba&)
{
    constexpr double kYaw = 0.5;
    constexpr double kPitch = 0.3;
    constexpr double kFaceCutoff = 0.05;
    auto f = frameOf(canvas);
    auto R = 0.42 * f.side;
    auto cx = f.centre.x();
    auto cy = f.centre.y();

    // The light centre sits half a radius up and to the left. The far edge of the ball is 1.5 R
    // away, past the gradient's 1.05 R, so the lower right stays at the darkest colour.
    QRadialGradient body(QPointF(cx - 0.3 * R, cy - 0.4 * R), 1.05 * R);
    body.setColorAt(0, QColor::fromRgbF(0.93f, 0.95f, 0.98f));
    body.setColorAt(0.45, QColor::fromRgbF(0.66f, 0.71f, 0.79f));
    body.setColorAt(0.85, QColor::fromRgbF(0.22f, 0.24f, 0.30f));
    body.setColorAt(1.0, QColor::fromRgbF(0.06f, 0.07f, 0.11f));
    fillCircle(painter, f.centre, R, body);

    auto mesh = coreStillMesh();
    std::vector<QPointF> screen;
    std::vector<double> depth;
    for (const auto& [x, y, z] : mesh.vertices) {
        // Turns about the vertical axis first, then tilts about the horizontal one. Swapping the
        // two would give a different view. Negative depth faces the viewer.
        auto x1 = x * std::cos(kYaw) - z * std::sin(kYaw);
        auto z1 = x * std::sin(kYaw) + z * std::cos(kYaw);
        auto y2 = y * std::cos(kPitch) - z1 * std::sin(kPitch);
        auto z2 = y * std::sin(kPitch) + z1 * std::cos(kPitch);
        screen.emplace_back(cx + R * x1, cy + R * y2);
        depth.push_back(z2);
    }
    auto gold = hsb(0.12, 0.95, 1);
    // The floor keeps the lines visible on small canvases: at side 100, R is 42 and 0.012 R is
    // only 0.504, so 0.6 is used.
    auto lineWidth = std::max(0.012 * R, 0.6);
    for (const auto& [a, b, c] : mesh.faces) {
        auto ia = static_cast<std::size_t>(a);
        auto ib = static_cast<std::size_t>(b);
        auto ic = static_cast<std::size_t>(c);
        auto zbar = (depth[ia] + depth[ib] + depth[ic]) / 3;
        // The cutoff lies slightly above 0, so faces just past the outline are kept and the
        // wireframe does not stop short of the ball's edge.
        if (zbar >= kFaceCutoff)
            continue;
        // Lines get stronger towards the viewer: a mean depth of -0.6 gives 0.78, while 0 up to
        // the cutoff stays at 0.45.
        auto alpha = zbar <= 0 ? 0.45 + 0.55 * std::min(-zbar, 1.0) : 0.45;
        QPainterPath triangle(screen[ia]);
        triangle.lineTo(screen[ib]);
        triangle.lineTo(screen[ic]);
        triangle.closeSubpath();
        painter.strokePath(triangle, QPen(withOpacity(gold, alpha), lineWidth));
    }

    QPainterPath highlight;
    highlight.addEllipse(QRectF(cx - 0.55 * R, cy - 0.65 * R, 0.65 * R, 0.5 * R));
    painter.fillPath(highlight,
        radial(QPointF(cx - 0.25 * R, cy - 0.4 * R), 0.5 * R, { withOpacity(Qt::white, 0.7), Qt::transparent }));
}

namespace {

// A projected dot. x, y and dotR are canvas units with perspective already applied; depth is the
// turned z on the unit ball, from -1 to 1, and lambert is the light it receives, never below 0.
struct ProjDot {
    double x;
    double y;
    double depth;
    double lambert;
    double dotR;
};

} // namespace

// Builds a ball from 900 dots, shades each by its angle to a fixed light and adds a highlight on
// the lit side. The tint is not used.
void drawMercuryStill(QPainter& painter, QSizeF canvas, const Rgba&)
{
    constexpr int kDots = 900;
    constexpr double kGoldenAngle = 2.399963229728653;
    constexpr double kYaw = 0.6;
    constexpr std::array<double, 3> kLight { -0.3522082237986393, -0.5534700659692904, 0.7547319081399414 };
    auto f = frameOf(canvas);
    auto R = 0.45 * f.side;
    auto dotBase = std::max(0.013 * R, 0.6);
    auto cx = f.centre.x();
    auto cy = f.centre.y();

    std::vector<ProjDot> dots;
    dots.reserve(kDots);
    for (int i = 0; i < kDots; ++i) {
        auto y = 1 - 2.0 * i / (kDots - 1);
        // Rounding could push the value a hair below 0 near the poles, where sqrt would give NaN.
        auto rad = std::sqrt(std::max(1 - y * y, 0.0));
        auto th = i * kGoldenAngle;
        auto x = rad * std::cos(th);
        auto z = rad * std::sin(th);
        auto x1 = x * std::cos(kYaw) + z * std::sin(kYaw);
        auto z1 = z * std::cos(kYaw) - x * std::sin(kYaw);
        // The ball's points and the light are unit vectors, so the dot product is the cosine of
        // the angle between them. Clamping at 0 darkens the unlit side and keeps the fractional
        // power below from returning NaN.
        auto lambert = std::max(x1 * kLight[0] + y * kLight[1] + z1 * kLight[2], 0.0);
        // Perspective factor: z1 = 1 gives 1.33 and z1 = -1 gives 0.8. It scales both the dot's
        // offset from the centre and part of its size.
        auto p = 1 / (1 - 0.25 * z1);
        dots.push_back({ cx + R * x1 * p, cy + R * y * p, z1, lambert, dotBase * (0.55 + 0.55 * p) });
    }
    std::stable_sort(dots.begin(), dots.end(), [](const ProjDot& a, const ProjDot& b) { return a.depth > b.depth; });
    for (const auto& dot : dots) {
        auto g = std::pow(dot.lambert, 0.85);
        auto b = 0.1 + 0.85 * g;
        // A band of half light, not the outline: it peaks at lambert 0.42 and is gone below about
        // 0.09 and above 0.75. Only there do dots take a faint blue; elsewhere they are grey, from
        // 0.1 unlit to 0.95 fully lit.
        auto rim = std::max(1 - 3 * std::abs(dot.lambert - 0.42), 0.0);
        auto o = (0.35 + 0.65 * g) * (0.85 + 0.15 * (1 - std::max(dot.depth, 0.0)));
        auto shade = rim > 0.05 ? hsb(0.58, 0.25 * rim, b, o)
                                : QColor::fromRgbF(paintComponent(b), paintComponent(b), paintComponent(b), paintComponent(o));
        fillCircle(painter, { dot.x, dot.y }, dot.dotR, shade);
    }

    QPointF h(cx + 0.55 * R * kLight[0], cy + 0.55 * R * kLight[1]);
    QPainterPath highlight;
    highlight.addEllipse(QRectF(h.x() - 0.28 * R, h.y() - 0.18 * R, 0.56 * R, 0.36 * R));
    painter.save();
    // Adds light to the dots underneath instead of covering them. The surrounding save and restore
    // keep this mode from leaking into later painting.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.fillPath(highlight, radial(h, 0.36 * R, { withOpacity(Qt::white, 0.55), Qt::transparent }));
    painter.restore();
}

namespace {

// A dot on the turned ball. at is in canvas units, depth runs from -1 at the back to 1 at the
// front, and latitude from 0 at the top of the canvas to 1 at the bottom.
struct SpherePoint {
    QPointF at;
    double depth;
    double latitude;
};

// Points spread evenly over a ball (golden-angle spiral), turned by `yaw`,
// projected and sorted back to front.
std::vector<SpherePoint> sphereDots(const Frame& f, double radius, int count, double yaw)
{
    constexpr double kGoldenAngle = 2.399963229728653;
    std::vector<SpherePoint> dots;
    dots.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Steps evenly from 1 to -1, both included, so count must be at least 2; a count of 1
        // would give 0 / 0.
        auto y = 1 - 2.0 * i / (count - 1);
        auto rad = std::sqrt(std::max(1 - y * y, 0.0));
        auto th = i * kGoldenAngle;
        auto x = rad * std::cos(th);
        auto z = rad * std::sin(th);
        auto x1 = x * std::cos(yaw) + z * std::sin(yaw);
        auto z1 = z * std::cos(yaw) - x * std::sin(yaw);
        dots.push_back({ { f.centre.x() + radius * x1, f.centre.y() + radius * y }, z1, (y + 1) / 2 });
    }
    std::stable_sort(dots.begin(), dots.end(), [](const SpherePoint& a, const SpherePoint& b) { return a.depth < b.depth; });
    return dots;
}

// A soft dot that fades to nothing at its radius, passing 0.35 of the colour's own opacity
// halfway, so it looks smaller than the radius given.
void glowDot(QPainter& painter, QPointF at, double radius, const QColor& colour)
{
    fillCircle(painter, at, radius, radial(at, radius, { colour, withOpacity(colour, 0.35), Qt::transparent }));
}

// The angle is in degrees and turns clockwise on the canvas, where y points down. Rotating the
// painter is simpler than rotating the path, but needs the save and restore.
void strokeEllipse(QPainter& painter, QPointF centre, double rx, double ry, double angle, const QPen& pen)
{
    painter.save();
    painter.translate(centre);
    painter.rotate(angle);
    QPainterPath path;
    path.addEllipse(QRectF(-rx, -ry, 2 * rx, 2 * ry));
    painter.strokePath(path, pen);
    painter.restore();
}

} // namespace

void drawFireflyStill(QPainter& painter, QSizeF canvas, const Rgba& colour)
{
    constexpr int kFlies = 34;
    auto f = frameOf(canvas);
    auto r = 0.42 * f.side;
    auto tint = paintColour(colour);
    fillCircle(painter, f.centre, r, radial(f.centre, r, { withOpacity(tint, 0.18), Qt::transparent }));
    OrbStillRandom random(kFireflySeed);
    for (int fly = 0; fly < kFlies; ++fly) {
        auto [u1, u2, u3, u4] = random.nextFour();
        auto a = 2 * kPi * u1;
        // The square root spreads the flies evenly by area: a quarter of them fall within half the
        // radius. Using u2 directly would crowd the centre.
        auto d = r * std::sqrt(u2);
        QPointF p(f.centre.x() + d * std::cos(a), f.centre.y() + d * std::sin(a));
        // Flies drawing above 0.8 turn white, about one in five. The same number sets opacity, so
        // the white ones are also the strongest, at 0.91 or more.
        glowDot(painter, p, 1.5 + 3 * u3, withOpacity(u4 > 0.8 ? QColor(Qt::white) : tint, 0.55 + 0.45 * u4));
    }
}

void drawPrismStill(QPainter& painter, QSizeF canvas, const Rgba& colour)
{
    constexpr int kRays = 7;
    auto f = frameOf(canvas);
    auto r = 0.4 * f.side;
    auto tint = paintColour(colour);
    // Where the rays fan out, just inside the glass. The triangle is 0.39 r wide on each side at
    // this height, so it covers this point and the end of the incoming beam, and must be painted
    // after both.
    QPointF exit(f.centre.x() + 0.25 * r, f.centre.y());
    for (int ray = 0; ray < kRays; ++ray) {
        auto t = static_cast<double>(ray) / (kRays - 1);
        // Fans from -0.35 to 0.35 radians, red at the top. The hue stops at 0.83, short of 1,
        // where it would return to red.
        auto angle = (t - 0.5) * 0.7;
        QPainterPath beam(exit);
        beam.lineTo(exit.x() + 0.9 * r * std::cos(angle), exit.y() + 0.9 * r * std::sin(angle));
        painter.strokePath(beam, strokeStyle(hsb(0.83 * t, 0.9, 1, 0.9), 2, Qt::RoundCap, Qt::MiterJoin));
    }
    QPainterPath incoming({ f.centre.x() - 1.05 * r, f.centre.y() + 0.2 * r });
    incoming.lineTo(f.centre.x() - 0.3 * r, f.centre.y());
    painter.strokePath(incoming, strokeStyle(withOpacity(Qt::white, 0.85), 2, Qt::RoundCap, Qt::MiterJoin));
    QPainterPath triangle({ f.centre.x(), f.centre.y() - 0.75 * r });
    triangle.lineTo(f.centre.x() + 0.65 * r, f.centre.y() + 0.5 * r);
    triangle.lineTo(f.centre.x() - 0.65 * r, f.centre.y() + 0.5 * r);
    triangle.closeSubpath();
    painter.fillPath(triangle, withOpacity(tint, 0.35));
    painter.strokePath(triangle, strokeStyle(withOpacity(Qt::white, 0.8), 1.4, Qt::RoundCap, Qt::RoundJoin));
}

void drawPlasmaStill(QPainter& painter, QSizeF canvas, const Rgba& colour)
{
    constexpr int kSegments = 120;
    auto f = frameOf(canvas);
    auto r = 0.42 * f.side;
    auto tint = paintColour(colour);
    fillCircle(painter, f.centre, r, radial(f.centre, r, { withOpacity(Qt::white, 0.9), withOpacity(tint, 0.75), Qt::transparent }));
    for (int ring = 0; ring < 3; ++ring) {
        std::vector<QPointF> wave;
        for (int i = 0; i <= kSegments; ++i) {
            auto a = 2 * kPi * i / kSegments;
            // The wave count must be a whole number, here 5, 7 and 9, or the ring would not meet
            // itself at the end. The mean radii are 0.55, 0.7 and 0.85 of r.
            auto d = r * (0.55 + 0.15 * ring + 0.06 * std::sin((5 + 2 * ring) * a + ring));
            wave.emplace_back(f.centre.x() + d * std::cos(a), f.centre.y() + d * std::sin(a));
        }
        strokePolyline(painter, wave, strokeStyle(withOpacity(tint, 0.8 - 0.2 * ring), 1.3, Qt::RoundCap, Qt::RoundJoin));
    }
}

void drawFractalStill(QPainter& painter, QSizeF canvas, const Rgba& colour)
{
    auto f = frameOf(canvas);
    auto tint = paintColour(colour);
    // An isometric cube, and in it the same cube twice more at a third.
    auto cube = [&](double size, double opacity) {
        std::array<QPointF, 7> p;
        p[0] = f.centre;
        for (int k = 0; k < 6; ++k) {
            auto a = kPi / 6 + k * kPi / 3;
            p[static_cast<std::size_t>(k + 1)] = { f.centre.x() + size * std::cos(a), f.centre.y() + size * std::sin(a) };
        }
        QPainterPath outline(p[1]);
        for (std::size_t k = 2; k <= 6; ++k)
            outline.lineTo(p[k]);
        outline.closeSubpath();
        // Joining the centre to every other corner, at 90, 210 and 330 degrees, turns the hexagon
        // into a cube seen from a corner. Joining the other three would show it from below.
        for (std::size_t k : { 2u, 4u, 6u }) {
            outline.moveTo(f.centre);
            outline.lineTo(p[k]);
        }
        painter.fillPath(outline, withOpacity(tint, 0.12 * opacity));
        painter.strokePath(outline, strokeStyle(withOpacity(tint, opacity), 1.3, Qt::RoundCap, Qt::RoundJoin));
    };
    auto size = 0.44 * f.side;
    for (double opacity : { 0.95, 0.7, 0.45 }) {
        cube(size, opacity);
        // The cubes measure 0.44, 0.2 and about 0.091 of the side, each fainter than the one
        // around it.
        size /= 2.2;
    }
}

void drawAureoleStill(QPainter& painter, QSizeF canvas, const Rgba& colour)
{
    auto f = frameOf(canvas);
    auto r = 0.44 * f.side;
    auto tint = paintColour(colour);
    // Uneven stops make a ring out of one filled disc: clear at the centre, brightest white at
    // 0.78 r, then fading through the tint to nothing at the edge.
    QRadialGradient halo(f.centre, r);
    halo.setColorAt(0, Qt::transparent);
    halo.setColorAt(0.55, withOpacity(tint, 0.15));
    halo.setColorAt(0.78, withOpacity(Qt::white, 0.95));
    halo.setColorAt(0.86, withOpacity(tint, 0.6));
    halo.setColorAt(1, Qt::transparent);
    fillCircle(painter, f.centre, r, halo);
    fillCircle(painter, f.centre, 0.3 * r, radial(f.centre, 0.3 * r, { withOpacity(tint, 0.5), Qt::transparent }));
}

void drawRavuStill(QPainter& painter, QSizeF canvas, const Rgba& colour)
{
    auto f = frameOf(canvas);
    auto r = 0.4 * f.side;
    auto tint = paintColour(colour);
    for (const auto& dot : sphereDots(f, r, 220, 0.4)) {
        // Maps depth from -1...1 to 0...1, so the backmost dots are small and faint (0.6 and 0.25)
        // and the frontmost large and solid (2 and 1).
        auto near = (dot.depth + 1) / 2;
        fillCircle(painter, dot.at, 0.6 + 1.4 * near, withOpacity(tint, 0.25 + 0.75 * near));
    }
}

void drawRavuV2Still(QPainter& painter, QSizeF canvas, const Rgba& colour)
{
    auto f = frameOf(canvas);
    auto r = 0.32 * f.side;
    auto tint = paintColour(colour);
    // Painted before the ball, so the dots cover it and it seems to pass behind. The stronger ring
    // after the loop lies in front.
    strokeEllipse(painter, f.centre, 1.4 * r, 0.42 * r, -20, strokeStyle(withOpacity(tint, 0.55), 1.2, Qt::RoundCap, Qt::RoundJoin));
    for (const auto& dot : sphereDots(f, r, 160, 1.1)) {
        auto near = (dot.depth + 1) / 2;
        fillCircle(painter, dot.at, 0.5 + 1.2 * near, withOpacity(tint, 0.3 + 0.7 * near));
    }
    strokeEllipse(painter, f.centre, 1.4 * r, 0.42 * r, 25, strokeStyle(withOpacity(tint, 0.95), 1.4, Qt::RoundCap, Qt::RoundJoin));
}

void drawPerceptronStill(QPainter& painter, QSizeF canvas, const Rgba& colour)
{
    constexpr std::array<int, 3> kLayers { 4, 5, 3 };
    auto f = frameOf(canvas);
    auto r = 0.4 * f.side;
    auto tint = paintColour(colour);
    std::array<std::vector<QPointF>, 3> nodes;
    for (std::size_t layer = 0; layer < kLayers.size(); ++layer) {
        auto x = f.centre.x() + (static_cast<double>(layer) - 1) * 0.85 * r;
        for (int n = 0; n < kLayers[layer]; ++n) {
            // Spreads each layer over the same height, from -0.8 r to 0.8 r, whatever its node
            // count. A layer with one node sits in the middle, which avoids dividing by zero.
            auto t = kLayers[layer] == 1 ? 0.5 : static_cast<double>(n) / (kLayers[layer] - 1);
            nodes[layer].emplace_back(x, f.centre.y() + (t - 0.5) * 1.6 * r);
        }
    }
    auto edge = strokeStyle(withOpacity(tint, 0.4), 0.8, Qt::RoundCap, Qt::RoundJoin);
    // Joins every node to every node of the next layer, 20 and then 15 lines. The nodes follow in
    // a later pass so that they lie over the line ends.
    for (std::size_t layer = 0; layer + 1 < nodes.size(); ++layer)
        for (const auto& from : nodes[layer])
            for (const auto& to : nodes[layer + 1]) {
                QPainterPath line(from);
                line.lineTo(to);
                painter.strokePath(line, edge);
            }
    for (const auto& layer : nodes)
        for (const auto& node : layer)
            glowDot(painter, node, 0.1 * r, withOpacity(tint, 0.95));
}

void drawRoygbivStill(QPainter& painter, QSizeF canvas, const Rgba&)
{
    auto f = frameOf(canvas);
    auto r = 0.42 * f.side;
    for (const auto& dot : sphereDots(f, r, 260, 0.2)) {
        auto near = (dot.depth + 1) / 2;
        // The hue runs from red at the top to 0.8 at the bottom, stopping short of 1, where red
        // would return.
        fillCircle(painter, dot.at, 0.6 + 1.3 * near, hsb(0.8 * dot.latitude, 0.85, 1, 0.3 + 0.7 * near));
    }
}

void drawPerkivnStill(QPainter& painter, QSizeF canvas, const Rgba& colour)
{
    constexpr int kSeeds = 150;
    constexpr double kGoldenAngle = 2.399963229728653;
    auto f = frameOf(canvas);
    auto r = 0.42 * f.side;
    auto tint = paintColour(colour);
    for (int i = 1; i <= kSeeds; ++i) {
        auto t = static_cast<double>(i) / kSeeds;
        // Sunflower spacing: the square root gives each seed the same area, and the golden angle
        // keeps seeds from lining up in rows. Counting from 1 leaves the exact centre empty.
        auto d = r * std::sqrt(t);
        QPointF p(f.centre.x() + d * std::cos(i * kGoldenAngle), f.centre.y() + d * std::sin(i * kGoldenAngle));
        // Seeds shrink and fade outwards, from about radius 2 and opacity 0.95 to 0.6 and 0.45.
        // Every eighth one is white, 18 in all.
        fillCircle(painter, p, 0.6 + 1.4 * (1 - t), withOpacity(i % 8 == 0 ? QColor(Qt::white) : tint, 0.95 - 0.5 * t));
    }
}

void drawEchoStill(QPainter& painter, QSizeF canvas, const Rgba& colour)
{
    constexpr int kEchoes = 5;
    auto f = frameOf(canvas);
    auto r = 0.2 * f.side;
    auto tint = paintColour(colour);
    // Runs from the largest, faintest ring to the smallest, strongest one, with opacity from 0.22
    // to 0.9. Each step shifts the centre by 0.28 r but grows the radius by 0.35 r, so the rings
    // nest without touching.
    for (int echo = kEchoes - 1; echo >= 0; --echo) {
        QPointF at(f.centre.x() + (echo - 2) * 0.28 * r, f.centre.y());
        QPainterPath ring;
        ring.addEllipse(circle(at, r * (1 + 0.35 * echo)));
        painter.strokePath(ring, QPen(withOpacity(tint, 0.9 - 0.17 * echo), 1.4));
    }
    fillCircle(painter, { f.centre.x() - 0.56 * r, f.centre.y() }, 0.45 * r, radial(f.centre, r, { withOpacity(Qt::white, 0.9), tint }));
}

void drawSynapseStill(QPainter& painter, QSizeF canvas, const Rgba& colour)
{
    constexpr int kNeurons = 9;
    auto f = frameOf(canvas);
    auto r = 0.4 * f.side;
    auto tint = paintColour(colour);
    std::vector<QPointF> ends;
    for (int n = 0; n < kNeurons; ++n) {
        auto a = 2 * kPi * n / kNeurons + 0.3;
        // Varies the reach between 0.5 r and r with a sine of the index, which looks irregular but
        // is the same on every run.
        auto d = r * (0.75 + 0.25 * std::sin(3.7 * n));
        ends.emplace_back(f.centre.x() + d * std::cos(a), f.centre.y() + d * std::sin(a));
    }
    auto dendrite = strokeStyle(withOpacity(tint, 0.6), 1, Qt::RoundCap, Qt::RoundJoin);
    for (std::size_t n = 0; n < ends.size(); ++n) {
        QPainterPath branch(f.centre);
        // Each branch bends towards the midpoint between its own end and the next one, so all
        // curve the same way round. The modulo pairs the last end with the first.
        const auto& next = ends[(n + 1) % ends.size()];
        branch.quadTo((ends[n] + next) / 2, ends[n]);
        painter.strokePath(branch, dendrite);
        glowDot(painter, ends[n], 3, withOpacity(tint, 0.95));
    }
    glowDot(painter, f.centre, 0.18 * r, withOpacity(Qt::white, 0.95));
}

void drawKnotStill(QPainter& painter, QSizeF canvas, const Rgba& colour)
{
    constexpr int kSegments = 240;
    auto f = frameOf(canvas);
    auto r = 0.15 * f.side;
    auto tint = paintColour(colour);
    std::vector<QPointF> trefoil;
    for (int i = 0; i <= kSegments; ++i) {
        auto t = 2 * kPi * i / kSegments;
        // A trefoil curve seen flat. Its distance from the centre varies between r and 3 r, so
        // with r at 0.15 of the side it reaches 0.45 and stays on the canvas. The last point
        // repeats the first, which closes the loop.
        trefoil.emplace_back(f.centre.x() + r * (std::sin(t) + 2 * std::sin(2 * t)), f.centre.y() + r * (std::cos(t) - 2 * std::cos(2 * t)));
    }
    // The wide, faint stroke goes first and acts as a glow around the thin one painted over it.
    strokePolyline(painter, trefoil, strokeStyle(withOpacity(tint, 0.35), 5, Qt::RoundCap, Qt::RoundJoin));
    strokePolyline(painter, trefoil, strokeStyle(withOpacity(tint, 0.95), 1.8, Qt::RoundCap, Qt::RoundJoin));
}

} // namespace kiv::theme
