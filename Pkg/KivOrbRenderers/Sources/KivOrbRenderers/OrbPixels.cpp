/*
 * Draws lines, path strokes, radial gradients and discs, either by blending straight into the
 * pixels of a `QImage` or through ordinary `QPainter` calls. The constructor examines the painter
 * once and records scale, offset, opacity and pixel layout if the target suits; each shape then
 * asks `direct()` which route to take. On the direct route a shape is moved to device pixels,
 * limited to a box inside the image, and blended pixel by pixel according to how much of each it
 * covers. A painter whose transform, opacity, clip or mode changes afterwards needs a new object,
 * since the recorded values are not read again. Strokes share one distance buffer, so an object
 * must not stroke from two threads at once.
 */
#include "KivOrbRenderers/OrbPixels.h"

#include <QImage>
#include <QPaintDevice>
#include <QPen>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace kiv::orbs {

namespace {

// Entries of a gradient's colour table, as many as the raster engine's.
constexpr int kGradientTable = 1024;

// Coordinates that are NaN or infinite have no pixel box, so the direct routes drop a shape that
// contains one.
bool finite(QPointF point)
{
    return std::isfinite(point.x()) && std::isfinite(point.y());
}

// The part of the image a shape reaching `reach` device pixels around
// `low`…`high` can touch; empty when it lies outside.
struct PixelBox {
    // The upper bounds are exclusive: x0 = 7 and x1 = 14 cover columns 7 to 13.
    int x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    int width() const { return x1 - x0; }
};

PixelBox boxAround(QPointF low, QPointF high, double reach, int width, int height)
{
    // Clamping happens while the value is still a double, because converting one outside the range
    // of `int` is undefined. A shape wholly to the left has both its bounds clamped to 0, which
    // makes the box empty.
    auto clampTo = [](double value, int limit) { return static_cast<int>(std::clamp(value, 0.0, static_cast<double>(limit))); };
    return { clampTo(std::floor(low.x() - reach), width), clampTo(std::floor(low.y() - reach), height),
        clampTo(std::ceil(high.x() + reach), width), clampTo(std::ceil(high.y() + reach), height) };
}

// The share of a pixel at `distance` from a stroke's spine that a stroke of
// `halfWidth` covers.
float coverage(float distance, float halfWidth)
{
    // For a half width of 1 the share is 1 at the spine, 0.5 at distance 1 and 0 from 1.5 on. The
    // second term limits thin strokes: a half width of 0.1 never covers more than 0.2 of a pixel.
    return std::clamp(std::min(halfWidth + 0.5f - distance, 2 * halfWidth), 0.0f, 1.0f);
}

// Cuts a→b to the part inside `low`…`high` (Liang–Barsky); false when none
// of it is: a line reaching far outside the image is measured only where
// it can touch it, in numbers a float still holds.
bool clipTo(QPointF& a, QPointF& b, QPointF low, QPointF high)
{
    // `enter` and `leave` are fractions of the way from a to b. For x running from −10 to 10 with
    // a lower bound of 0, the first edge gives −10 / −20 = 0.5, so the kept part begins at x = 0.
    double enter = 0, leave = 1;
    auto dx = b.x() - a.x(), dy = b.y() - a.y();
    auto edge = [&](double p, double q) {
        // The line runs parallel to this edge, so it is either wholly on the inner side or wholly
        // out. A segment of no length takes this branch at all four edges.
        if (p == 0)
            return q >= 0;
        auto r = q / p;
        if (p < 0)
            enter = std::max(enter, r);
        else
            leave = std::min(leave, r);
        return enter <= leave;
    };
    if (!edge(-dx, a.x() - low.x()) || !edge(dx, high.x() - a.x()) || !edge(-dy, a.y() - low.y()) || !edge(dy, high.y() - a.y()))
        return false;
    // Both new ends are measured from the old start, which the next assignment overwrites.
    auto from = a;
    a = { from.x() + enter * dx, from.y() + enter * dy };
    b = { from.x() + leave * dx, from.y() + leave * dy };
    return true;
}

// One straight piece of a line, ready to measure pixels against.
struct Piece {
    // `bx` and `by` hold the vector from a to b, not the end point, and `inverseLength` is one
    // over the squared length.
    float ax, ay, bx, by, inverseLength;

    Piece(QPointF a, QPointF b)
        : ax(static_cast<float>(a.x()))
        , ay(static_cast<float>(a.y()))
        , bx(static_cast<float>(b.x() - a.x()))
        , by(static_cast<float>(b.y() - a.y()))
    {
        auto length = bx * bx + by * by;
        // For a piece of no length the 0 makes `along` 0 below, so distances are taken from the
        // point itself instead of becoming NaN.
        inverseLength = length > 0 ? 1 / length : 0;
    }

    float squaredDistance(float px, float py) const
    {
        auto qx = px - ax, qy = py - ay;
        // Limiting the projection to the piece makes pixels beyond an end measure to that end,
        // which rounds the caps.
        auto along = std::clamp((qx * bx + qy * by) * inverseLength, 0.0f, 1.0f);
        auto dx = qx - along * bx, dy = qy - along * by;
        // Left squared, since finding the nearest piece needs no root; `strokePolyline` takes it
        // once per touched pixel.
        return dx * dx + dy * dy;
    }

    // The columns of row centre `py` within `reach` of the piece's spine
    // line, within `from`…`to`.
    std::pair<int, int> columns(float py, float reach, int from, int to) const
    {
        auto length = std::sqrt(bx * bx + by * by);
        // Along a nearly level piece the band spans most of a row and the division by `by` below
        // would blow up, so the whole range is returned.
        if (std::fabs(by) < 1e-3f * length || length == 0)
            return { from, to };
        // (px - ax)·by − (py − ay)·bx = ±reach·length at the band's edges.
        auto middle = ax + (py - ay) * bx / by;
        // For a vertical piece this is just `reach`; at 45 degrees it is about 1.41 times that.
        // The half pixel added on each side allows for columns being measured at their centres.
        auto half = std::fabs(reach * length / by);
        auto low = static_cast<int>(std::floor(middle - half - 0.5f)), high = static_cast<int>(std::ceil(middle + half + 0.5f));
        return { std::max(from, low), std::min(to, high) };
    }
};

// The gradient's colours from its centre (0) to its rim (1), premultiplied
// and blended between stops as the raster engine blends them.
std::vector<QRgb> gradientTable(const QGradientStops& stops)
{
    std::vector<QRgb> table(kGradientTable, 0);
    if (stops.isEmpty())
        return table;
    std::vector<std::pair<double, QRgb>> points;
    points.reserve(static_cast<std::size_t>(stops.size()));
    for (const auto& [at, colour] : stops)
        points.emplace_back(at, qPremultiply(colour.rgba()));
    std::size_t next = 0;
    for (int entry = 0; entry < kGradientTable; ++entry) {
        auto at = static_cast<double>(entry) / (kGradientTable - 1);
        // `next` only moves forwards because the entries ascend, which needs the stops in
        // ascending order too. It ends on the first stop at or after this entry.
        while (next < points.size() && points[next].first < at)
            ++next;
        // Entries up to the first stop or past the last one take that stop's colour unblended.
        if (next == 0 || next == points.size()) {
            table[static_cast<std::size_t>(entry)] = next == 0 ? points.front().second : points.back().second;
            continue;
        }
        const auto& [lowAt, a] = points[next - 1];
        const auto& [highAt, b] = points[next];
        auto span = highAt - lowAt;
        auto f = span > 0 ? (at - lowAt) / span : 1.0;
        auto mix = [f](int x, int y) { return static_cast<int>(x + (y - x) * f + 0.5); };
        table[static_cast<std::size_t>(entry)]
            = qRgba(mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b)), mix(qAlpha(a), qAlpha(b)));
    }
    return table;
}

} // namespace

OrbPixels::OrbPixels(QPainter& painter)
    : m_painter(painter)
{
    auto* device = painter.device();
    // The direct loops always smooth edges and know nothing of clips, so other painters keep the
    // `QPainter` route. Every early return here comes before any pixel data is recorded.
    if (!device || device->devType() != QInternal::Image || !painter.testRenderHint(QPainter::Antialiasing) || painter.hasClipping())
        return;
    auto mode = painter.compositionMode();
    if (mode != QPainter::CompositionMode_SourceOver && mode != QPainter::CompositionMode_Plus)
        return;
    auto* image = static_cast<QImage*>(device);
    auto format = image->format();
    // Both formats store four premultiplied bytes a pixel, which the `4 * x` steps in the loops
    // depend on.
    if (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGBA8888_Premultiplied)
        return;
    auto transform = painter.combinedTransform();
    // A single `m_scale` serves both axes and radii, so only shifts and equal, positive scales
    // qualify; turned, mirrored or stretched painters do not.
    if (transform.type() > QTransform::TxScale || transform.m11() <= 0 || std::fabs(transform.m11() - transform.m22()) > 1e-9)
        return;
    m_scale = transform.m11();
    m_dx = transform.dx();
    m_dy = transform.dy();
    m_thinIsHairline = transform.type() <= QTransform::TxTranslate;
    m_plus = mode == QPainter::CompositionMode_Plus;
    m_redFirst = format == QImage::Format_RGBA8888_Premultiplied;
    m_opacity = static_cast<float>(std::clamp(painter.opacity(), 0.0, 1.0));
    m_width = image->width();
    m_height = image->height();
    m_stride = image->bytesPerLine();
    // `bits()` first detaches the image from copies sharing its data, so they do not change. The
    // pointer is borrowed and holds only while the image keeps this buffer.
    m_bits = image->bits();
}

QPointF OrbPixels::toDevice(QPointF point) const
{
    return { point.x() * m_scale + m_dx, point.y() * m_scale + m_dy };
}

std::array<float, 4> OrbPixels::devicePixel(QRgb premultiplied) const
{
    // Opacity multiplies the colour channels as well as alpha because the pixel is premultiplied;
    // channels stay on the 0 to 255 scale, as floats.
    auto red = static_cast<float>(qRed(premultiplied)), green = static_cast<float>(qGreen(premultiplied));
    auto blue = static_cast<float>(qBlue(premultiplied)), alpha = static_cast<float>(qAlpha(premultiplied));
    // Little-endian memory order: ARGB32 is B, G, R, A; RGBA8888 is R, G, B, A.
    if (m_redFirst)
        return { red * m_opacity, green * m_opacity, blue * m_opacity, alpha * m_opacity };
    return { blue * m_opacity, green * m_opacity, red * m_opacity, alpha * m_opacity };
}

std::vector<OrbPixels::DevicePen> OrbPixels::devicePens(std::initializer_list<Pen> pens) const
{
    std::vector<DevicePen> result;
    result.reserve(pens.size());
    for (const auto& pen : pens) {
        auto width = pen.width * m_scale;
        // Written as a negation so that a NaN width is skipped as well.
        if (!(width > 0) || !std::isfinite(width) || pen.colour.alpha() == 0)
            continue;
        // The raster engine draws a pen no wider than a pixel as a hairline.
        auto half = m_thinIsHairline && width <= 1 ? 0.5 : width / 2;
        result.push_back({ devicePixel(qPremultiply(pen.colour.rgba())), static_cast<float>(half) });
    }
    return result;
}

void OrbPixels::paintStroke(const QPainterPath& path, std::initializer_list<Pen> pens) const
{
    m_painter.save();
    // `drawPath` also fills with the current brush, so it is switched off to leave the outline
    // alone.
    m_painter.setBrush(Qt::NoBrush);
    for (const auto& pen : pens) {
        QPen outline(pen.colour, pen.width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        outline.setMiterLimit(10);
        m_painter.setPen(outline);
        m_painter.drawPath(path);
    }
    m_painter.restore();
}

void OrbPixels::line(QPointF from, QPointF to, std::initializer_list<Pen> pens)
{
    if (!direct()) {
        m_painter.save();
        for (const auto& pen : pens) {
            QPen outline(pen.colour, pen.width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
            outline.setMiterLimit(10);
            m_painter.setPen(outline);
            m_painter.drawLine(from, to);
        }
        m_painter.restore();
        return;
    }
    std::array<QPointF, 2> points { toDevice(from), toDevice(to) };
    auto devices = devicePens(pens);
    strokePolyline(points, devices);
}

void OrbPixels::stroke(const QPainterPath& path, std::initializer_list<Pen> pens)
{
    if (!direct()) {
        paintStroke(path, pens);
        return;
    }
    auto devices = devicePens(pens);
    QTransform place(m_scale, 0, 0, m_scale, m_dx, m_dy);
    // The path's curves are flattened and already placed in device pixels here. Each subpath is
    // stroked on its own, so pixels where two subpaths cross are blended twice, while a subpath
    // crossing itself is blended once.
    for (const auto& polygon : path.toSubpathPolygons(place))
        strokePolyline(std::span(polygon.constData(), static_cast<std::size_t>(polygon.size())), devices);
}

void OrbPixels::strokePolyline(std::span<const QPointF> points, std::span<const DevicePen> pens)
{
    // One coordinate that is not finite drops the whole polyline, not just its segment.
    if (points.empty() || pens.empty() || !std::all_of(points.begin(), points.end(), finite))
        return;
    float widest = 0;
    for (const auto& pen : pens)
        widest = std::max(widest, pen.halfWidth);
    // The widest pen sets the reach, so one pass over the distances serves all pens; the extra
    // pixel leaves room for the soft edge.
    auto reach = static_cast<double>(widest) + 1;
    QPointF low = points.front(), high = points.front();
    for (auto point : points) {
        low = { std::min(low.x(), point.x()), std::min(low.y(), point.y()) };
        high = { std::max(high.x(), point.x()), std::max(high.y(), point.y()) };
    }
    auto box = boxAround(low, high, reach, m_width, m_height);
    if (box.empty())
        return;
    // The distance of each pixel's centre from the nearest piece of the
    // line, so that a pixel two pieces cover is drawn once.
    m_distances.assign(static_cast<std::size_t>(box.width()) * static_cast<std::size_t>(box.y1 - box.y0), (static_cast<float>(reach) + 1) * (static_cast<float>(reach) + 1));
    // A single point still makes one segment, from the point to itself, and so draws a round dot.
    auto segments = std::max<std::size_t>(points.size() - 1, 1);
    auto reachF = static_cast<float>(reach);
    for (std::size_t index = 0; index < segments; ++index) {
        auto a = points[index], b = points[std::min(index + 1, points.size() - 1)];
        // The cut lies more than `reach` outside the image, so the rounded end it creates never
        // shows.
        if (!clipTo(a, b, { -reach - 1, -reach - 1 }, { m_width + reach + 1, m_height + reach + 1 }))
            continue;
        auto piece = boxAround({ std::min(a.x(), b.x()), std::min(a.y(), b.y()) }, { std::max(a.x(), b.x()), std::max(a.y(), b.y()) },
            reach, m_width, m_height);
        Piece spine(a, b);
        for (int y = piece.y0; y < piece.y1; ++y) {
            auto py = static_cast<float>(y) + 0.5f;
            auto [from, to] = spine.columns(py, reachF, piece.x0, piece.x1);
            // Moving the pointer back by `box.x0` lets the row be indexed by image column; `x`
            // stays inside the box because each piece's box lies within it.
            auto* row = m_distances.data() + static_cast<std::size_t>(y - box.y0) * static_cast<std::size_t>(box.width()) - box.x0;
            for (int x = from; x < to; ++x)
                row[x] = std::min(row[x], spine.squaredDistance(static_cast<float>(x) + 0.5f, py));
        }
    }
    // Coverage is 0 from this distance on. Comparing squares spares the root for untouched pixels,
    // which still hold the larger starting value.
    auto outside = (widest + 0.5f) * (widest + 0.5f);
    for (int y = box.y0; y < box.y1; ++y) {
        const auto* row = m_distances.data() + static_cast<std::size_t>(y - box.y0) * static_cast<std::size_t>(box.width()) - box.x0;
        auto* pixels = m_bits + static_cast<qsizetype>(y) * m_stride;
        for (int x = box.x0; x < box.x1; ++x) {
            if (row[x] >= outside)
                continue;
            auto distance = std::sqrt(row[x]);
            // Pens are blended in the order given, so with source-over a narrow core listed after
            // a wide halo lies on top of it.
            for (const auto& pen : pens)
                if (auto share = coverage(distance, pen.halfWidth); share > 0)
                    blend(pixels + 4 * x, pen.colour, share);
        }
    }
}

void OrbPixels::radial(QPointF centre, double radius, const QGradientStops& stops)
{
    if (!direct()) {
        QRadialGradient gradient(centre, radius);
        gradient.setStops(stops);
        m_painter.save();
        m_painter.setPen(Qt::NoPen);
        m_painter.setBrush(gradient);
        m_painter.drawEllipse(centre, radius, radius);
        m_painter.restore();
        return;
    }
    auto c = toDevice(centre);
    auto r = radius * m_scale;
    if (!finite(c) || !(r > 0) || !std::isfinite(r))
        return;
    auto box = boxAround(c, c, r + 1, m_width, m_height);
    if (box.empty())
        return;
    // Opacity and byte order are applied once per table entry, which leaves only a lookup for each
    // pixel.
    auto table = gradientTable(stops);
    std::vector<std::array<float, 4>> colours;
    colours.reserve(table.size());
    for (auto entry : table)
        colours.push_back(devicePixel(entry));
    auto cx = static_cast<float>(c.x()), cy = static_cast<float>(c.y()), rim = static_cast<float>(r);
    auto last = static_cast<float>(kGradientTable - 1);
    for (int y = box.y0; y < box.y1; ++y) {
        auto* pixels = m_bits + static_cast<qsizetype>(y) * m_stride;
        auto dy = static_cast<float>(y) + 0.5f - cy;
        for (int x = box.x0; x < box.x1; ++x) {
            auto dx = static_cast<float>(x) + 0.5f - cx;
            auto distance = std::sqrt(dx * dx + dy * dy);
            // The edge fades over one pixel: with a rim of 10 the share is 1 up to 9.5, 0.5 at 10
            // and 0 at 10.5.
            auto share = std::clamp(rim + 0.5f - distance, 0.0f, 1.0f);
            if (share <= 0)
                continue;
            // With a rim of 10, distance 5 gives 511.5 + 0.5, entry 512. The soft edge reaches
            // past the rim, where `min` holds the index at the last entry.
            auto entry = static_cast<std::size_t>(std::min(distance / rim * last + 0.5f, last));
            // Alpha is the fourth channel in both byte orders, and a premultiplied pixel without
            // alpha adds nothing.
            if (colours[entry][3] > 0)
                blend(pixels + 4 * x, colours[entry], share);
        }
    }
}

void OrbPixels::disc(QPointF centre, double radius, const QColor& colour)
{
    if (!direct()) {
        m_painter.save();
        m_painter.setPen(Qt::NoPen);
        m_painter.setBrush(colour);
        m_painter.drawEllipse(centre, radius, radius);
        m_painter.restore();
        return;
    }
    auto c = toDevice(centre);
    auto r = radius * m_scale;
    if (!finite(c) || !(r > 0) || !std::isfinite(r) || colour.alpha() == 0)
        return;
    // An empty box needs no test of its own, as the loops then do not run.
    auto box = boxAround(c, c, r + 1, m_width, m_height);
    auto pixel = devicePixel(qPremultiply(colour.rgba()));
    auto cx = static_cast<float>(c.x()), cy = static_cast<float>(c.y()), rim = static_cast<float>(r);
    // A disc smaller than a pixel spreads only as much light as its area
    // over the pixels its blurred edge touches.
    auto area = rim < 0.5f ? 3 * rim * rim / ((rim + 0.5f) * (rim + 0.5f) * (rim + 0.5f)) : std::min(0.75f + 0.5f * (rim - 0.5f), 1.0f);
    for (int y = box.y0; y < box.y1; ++y) {
        auto* pixels = m_bits + static_cast<qsizetype>(y) * m_stride;
        auto dy = static_cast<float>(y) + 0.5f - cy;
        for (int x = box.x0; x < box.x1; ++x) {
            auto dx = static_cast<float>(x) + 0.5f - cx;
            // The clamped term is a cone of radius and height `rim` + 0.5 for a tiny disc, and
            // `area` scales its volume to the disc's area: a rim of 0.25 peaks at about 0.44 ·
            // 0.75 = 0.33. Both formulas for `area` give 0.75 at a rim of 0.5, so growing discs do
            // not jump in brightness, and from 1 on it is 1.
            auto share = area * std::clamp(rim + 0.5f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            if (share > 0)
                blend(pixels + 4 * x, pixel, share);
        }
    }
}

} // namespace kiv::orbs
