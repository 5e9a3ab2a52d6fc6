#pragma once

#include "KivTheme/ThemeMode.h"

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace kiv::theme {

// The fixed-seed generator of the still drawings: a 32-bit linear
// congruential generator, so a still looks the same in every process.
class OrbStillRandom {
public:
    explicit OrbStillRandom(std::uint32_t seed)
        : m_state(seed)
    {
    }

    // Advances the state and returns it as a number in 0...1.
    double next();
    // Four values, the first drawn first: one dot or star of a still.
    std::array<double, 4> nextFour();
    std::uint32_t state() const { return m_state; }

private:
    std::uint32_t m_state;
};

inline constexpr std::uint32_t kMurmurationSeed = 40503;
inline constexpr std::uint32_t kNebulaSeed = 48879;
inline constexpr std::uint32_t kFireflySeed = 51966;

// The geodesic ball of the core still: an icosahedron subdivided once.
struct OrbMesh {
    std::vector<std::array<double, 3>> vertices;
    std::vector<std::array<int, 3>> faces;
};
OrbMesh coreStillMesh();

// The projected Lorenz attractor of the lorenz still, in canvas points.
std::vector<QPointF> lorenzStillPoints(QSizeF canvas);

// Each drawing paints the whole canvas of `canvas` points on `painter`,
// centred, with its radius taken from the smaller side. The core, mercury
// and spectrum stills draw in fixed colours and ignore `colour`.
void drawLetterStill(QPainter& painter, QSizeF canvas, const Rgba& colour, const QString& letter);
void drawHelixStill(QPainter& painter, QSizeF canvas, const Rgba& colour);
void drawSpectrumStill(QPainter& painter, QSizeF canvas, const Rgba& colour);
void drawMurmurationStill(QPainter& painter, QSizeF canvas, const Rgba& colour);
void drawLorenzStill(QPainter& painter, QSizeF canvas, const Rgba& colour);
void drawLightningStill(QPainter& painter, QSizeF canvas, const Rgba& colour);
void drawPulseStill(QPainter& painter, QSizeF canvas, const Rgba& colour);
void drawNebulaStill(QPainter& painter, QSizeF canvas, const Rgba& colour);
void drawCoreStill(QPainter& painter, QSizeF canvas, const Rgba& colour);
void drawMercuryStill(QPainter& painter, QSizeF canvas, const Rgba& colour);
// The stills of the styles drawn by an animated renderer, for when that
// renderer is not installed. The roygbiv still draws in fixed colours.
void drawFireflyStill(QPainter& painter, QSizeF canvas, const Rgba& colour);
void drawPrismStill(QPainter& painter, QSizeF canvas, const Rgba& colour);
void drawPlasmaStill(QPainter& painter, QSizeF canvas, const Rgba& colour);
void drawFractalStill(QPainter& painter, QSizeF canvas, const Rgba& colour);
void drawAureoleStill(QPainter& painter, QSizeF canvas, const Rgba& colour);
void drawRavuStill(QPainter& painter, QSizeF canvas, const Rgba& colour);
void drawRavuV2Still(QPainter& painter, QSizeF canvas, const Rgba& colour);
void drawPerceptronStill(QPainter& painter, QSizeF canvas, const Rgba& colour);
void drawRoygbivStill(QPainter& painter, QSizeF canvas, const Rgba& colour);
void drawPerkivnStill(QPainter& painter, QSizeF canvas, const Rgba& colour);
void drawEchoStill(QPainter& painter, QSizeF canvas, const Rgba& colour);
void drawSynapseStill(QPainter& painter, QSizeF canvas, const Rgba& colour);
void drawKnotStill(QPainter& painter, QSizeF canvas, const Rgba& colour);

// The font family the letter still is pinned to, so its picture does not
// depend on which sans the machine prefers.
inline constexpr const char* kLetterStillFontFamily = "DejaVu Sans";

} // namespace kiv::theme
