/*
 * Places dots on a rippling sphere, row by row, and projects them to the screen in depth order.
 * layOut() works from the SphereFrame alone and refills the caller's vector, keeping its capacity
 * between frames. paintDiscs() is separate: it fills circles in the order given, so the caller
 * decides what covers what.
 */
#include "KivOrbRenderers/LatitudeSphere.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kiv::orbs::latitude {

void paintDiscs(QPainter& painter, const std::vector<Disc>& discs)
{
    painter.setPen(Qt::NoPen);
    for (const auto& disc : discs) {
        painter.setBrush(disc.colour);
        painter.drawEllipse(disc.centre, disc.radius, disc.radius);
    }
}

void layOut(std::vector<SphereDot>& dots, const SphereFrame& frame)
{
    dots.clear();
    dots.reserve(2500);
    // The wave speeds below are multiples of 0.05, which the factor 1.5 turns into multiples of
    // 0.075 rad/s.
    auto T = 1.5 * foldedTime(frame.time, kWaveCycle);
    auto s = frame.breathing;
    auto cY = std::cos(frame.turn), sY = std::sin(frame.turn), cX = std::cos(frame.tilt), sX = std::sin(frame.tilt);
    const auto& b = frame.bands;
    for (int i = 0; i < kRows; ++i) {
        auto phi = (static_cast<double>(i) / (kRows - 1) - 0.5) * kPi;
        auto cPhi = std::cos(phi), sPhi = std::sin(phi);
        // Dots thin out with the row's circumference: row 15 gets 55, while the poles, where the
        // cosine is 0, still get 6.
        auto n = std::max(static_cast<int>(cPhi * kEquatorDots), 6);
        // Integer division spreads the rows over 40 slots: row 3 takes slot 3, row 4 slot 5 and
        // row 31 slot 38.
        auto band = i * 40 / kRows;
        auto A = std::sin(0.6 * T + 5 * phi), B = std::cos(0.5 * T + 5 * phi), C = std::sin(9 * phi - 1.1 * T);
        auto D = std::cos(6 * phi - 0.75 * T), E = 0.05 * std::sin(0.7 * T + 8 * phi);
        for (int j = 0; j < n; ++j) {
            auto theta = 2 * kPi * j / n;
            // The multipliers of theta must stay whole numbers, or the waves would not meet where
            // the row closes.
            auto w1 = A * std::cos(4 * theta - 0.35 * T);
            auto w2 = B * std::sin(0.9 * T + 7 * theta);
            auto w3 = C * std::cos(0.65 * T + 7 * theta);
            auto w4 = D * std::sin(11 * theta - 1.4 * T);
            auto d = std::clamp(frame.gain * (0.18 * b[0] * w1 + b[1] * (E + 0.12 * w2) + 0.08 * b[2] * w3 + 0.04 * b[3] * w4),
                -kDisplacementBound, kDisplacementBound);
            auto cT = std::cos(theta), sT = std::sin(theta);
            auto x = cPhi * cT * (1 + d), y = sPhi * (1 + d), z = cPhi * sT * (1 + d);
            auto x1 = cY * x - sY * z, z1 = sY * x + cY * z;
            auto y2 = cX * y - sX * z1, z2 = sX * y + cX * z1;
            auto zs = s * z2;
            // Keeps the divisor below above 0.3, so the perspective can neither blow up nor change
            // sign.
            if (kFocalLength + zs <= 0.3)
                continue;
            auto p = kFocalLength / (kFocalLength + zs);
            auto nz = sX * sPhi + cX * (sY * cPhi * cT + cY * cPhi * sT);
            dots.push_back({ frame.centre.x() + frame.radius * s * x1 * p, frame.centre.y() - frame.radius * s * y2 * p, zs,
                std::max(frame.diameterPerPerspective * p, 1.2), band, d, nz });
        }
    }
    // Stable, so dots of equal depth keep their row order.
    std::stable_sort(dots.begin(), dots.end(), [](const SphereDot& a, const SphereDot& b) { return a.z < b.z; });
}

} // namespace kiv::orbs::latitude
