#pragma once

#include <QColor>
#include <QGradientStops>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>
#include <vector>

namespace kiv::orbs {

// The strokes and soft discs the busiest orbs draw by the thousand, drawn
// straight into the pixels of the image a painter paints on. Qt's raster
// engine hands every fill of more than a few dozen spans to its thread pool
// and flattens every stroke through its general stroker; an orb's thin
// strokes and round glows need neither, and on a loaded machine the pool's
// wake-ups cost more than the drawing. Where the painter does not paint
// plainly on a premultiplied image (another device, a clip, a rotation, a
// composition other than source-over and plus), everything goes to the
// painter as before.
class OrbPixels {
public:
    struct Pen {
        QColor colour;
        double width;
    };

    explicit OrbPixels(QPainter& painter);

    // Whether this draws into the image itself (false: through the painter).
    bool direct() const { return m_bits != nullptr; }

    // Strokes one line or a path with round caps, each pen in turn over the
    // same outline; a path's own overlaps are covered once per pen, as a
    // painter's stroke covers them.
    void line(QPointF from, QPointF to, std::initializer_list<Pen> pens);
    void stroke(const QPainterPath& path, std::initializer_list<Pen> pens);
    // A disc filled with a radial gradient from its centre to its rim.
    void radial(QPointF centre, double radius, const QGradientStops& stops);
    // A disc of one colour.
    void disc(QPointF centre, double radius, const QColor& colour);

private:
    struct DevicePen {
        std::array<float, 4> colour; // premultiplied, in the image's byte order
        float halfWidth;
    };

    void strokePolyline(std::span<const QPointF> points, std::span<const DevicePen> pens);
    std::vector<DevicePen> devicePens(std::initializer_list<Pen> pens) const;
    std::array<float, 4> devicePixel(QRgb premultiplied) const;
    QPointF toDevice(QPointF point) const;
    void paintStroke(const QPainterPath& path, std::initializer_list<Pen> pens) const;

    void blend(uchar* pixel, const std::array<float, 4>& colour, float share) const
    {
        if (m_plus) {
            for (std::size_t channel = 0; channel < 4; ++channel)
                pixel[channel] = static_cast<uchar>(std::min(static_cast<float>(pixel[channel]) + colour[channel] * share + 0.5f, 255.0f));
            return;
        }
        auto keep = 1 - colour[3] * share / 255;
        for (std::size_t channel = 0; channel < 4; ++channel)
            pixel[channel] = static_cast<uchar>(std::min(colour[channel] * share + static_cast<float>(pixel[channel]) * keep + 0.5f, 255.0f));
    }

    QPainter& m_painter;
    uchar* m_bits { nullptr };
    qsizetype m_stride { 0 };
    int m_width { 0 };
    int m_height { 0 };
    double m_scale { 1 };
    double m_dx { 0 };
    double m_dy { 0 };
    bool m_plus { false };
    bool m_redFirst { false };
    bool m_thinIsHairline { false };
    float m_opacity { 1 };
    std::vector<float> m_distances;
};

} // namespace kiv::orbs
