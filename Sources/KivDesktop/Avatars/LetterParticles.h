#pragma once

#include "KivAvatars/AgentParticleStyle.h"

#include <QSizeF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QPainter;

namespace kiv::desktop {

// One particle of a letter: its rest place in letter coordinates (the
// letter's longer side spans about -0.62...0.62, y up), where it is now,
// its velocity per tick, and what stays fixed for it.
struct LetterParticle {
    float homeX, homeY, homeZ;
    float cx, cy, cz;
    float vx, vy, vz;
    float phase;
    float hueOffset;
    float size;
    bool isEdge;
};

// The letter as a few hundred particles: placed once on the outline and
// inside of its glyph (drawn at 128 x 128 pixels whatever the view's size,
// from a generator seeded by the letter, so one letter and style always give
// the same particles), pulled home by springs, set swimming and bursting by
// the voice, and painted as small shaded spheres back to front. Only the
// first character of the text counts.
class LetterParticles {
public:
    static constexpr int kRasterSize = 128;
    static constexpr float kLetterScale = 0.82f;

    explicit LetterParticles(double startTime);

    // Each regenerates the particles when it changes what they are made of.
    void setLetter(const QString& letter);
    void setStyle(const AgentParticleStyle& style);
    void setViewSize(double viewSize);
    // Custom colours replace the style's own without moving a particle.
    void recolour(std::optional<double> hue, std::optional<double> saturation, std::optional<double> brightness);

    QString letter() const { return m_letter; }
    const AgentParticleStyle& style() const { return m_style; }
    double viewSize() const { return m_viewSize; }
    std::vector<LetterParticle>& particles() { return m_particles; }
    const std::vector<LetterParticle>& particles() const { return m_particles; }
    float smoothEnergy() const { return m_smoothEnergy; }

    // One tick of the simulation at `now` (seconds), the voice at `energy`;
    // `explosion` replaces the style's explosionMul when given.
    void step(float energy, double now, std::optional<float> explosion = std::nullopt);
    // Paints the particles into a square of `canvas` around its centre;
    // returns how many were drawn (those faded out are not).
    int paint(QPainter& painter, QSizeF canvas, double now, float particleSizeMul) const;

    // The hue a particle with `hueOffset` is drawn in `seconds` after start.
    static double hueAt(const AgentParticleStyle& style, float hueOffset, double seconds);
    // The character drawn for `text`: its first grapheme.
    static QString firstCharacter(const QString& text);

private:
    void regenerate();

    QString m_letter;
    AgentParticleStyle m_style;
    double m_viewSize { 200 };
    double m_startTime;
    float m_smoothEnergy { 0 };
    float m_smoothSizeEnergy { 0 };
    std::vector<LetterParticle> m_particles;
};

} // namespace kiv::desktop
