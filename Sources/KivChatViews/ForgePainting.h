#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <random>
#include <vector>

namespace kiv::chat {

// One glowing mote of the live status strip's particle field.
struct Particle {
    double seedX, seedY, driftSpeedX, driftSpeedY, driftAmpX, driftAmpY, baseRadius, pulseSpeed, phase, baseAlpha, colorRoll;

    static Particle random(std::mt19937& engine);
};

// The colour of a particle by its roll; the top rolls take the accent.
QColor particleColor(double colorRoll, const QColor& accent);

// The live status strip's field of 80 drifting, pulsing particles over a
// dark gradient. `time` is the frame's time in seconds since 1 January 2001;
// the view sets it from the timing seam once per frame.
class ParticleField : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor accent MEMBER m_accent NOTIFY accentChanged)
    Q_PROPERTY(double time MEMBER m_time NOTIFY timeChanged)
    Q_PROPERTY(int particleCount READ particleCount CONSTANT)

public:
    static constexpr int kParticles = 80;

    explicit ParticleField(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
    int particleCount() const { return static_cast<int>(m_particles.size()); }

Q_SIGNALS:
    void accentChanged();
    void timeChanged();

private:
    QColor m_accent;
    double m_time { 0 };
    std::vector<Particle> m_particles;
};

// The pipeline card's current of motes drifting left to right, swelling
// as they pass the current stage's chip.
class ParticleCurrent : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int currentStage MEMBER m_currentStage NOTIFY currentStageChanged)
    Q_PROPERTY(double time MEMBER m_time NOTIFY timeChanged)

public:
    struct Mote {
        double speed, phase, bobSpeed, bobAmp, size, baseAlpha;
        QColor tint;
    };
    static constexpr int kMotes = 60;
    // Built once, shared by every pipeline.
    static const std::vector<Mote>& motes();

    explicit ParticleCurrent(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void currentStageChanged();
    void timeChanged();

private:
    int m_currentStage { 0 };
    double m_time { 0 };
};

// The animated picture of one pipeline stage (Listen, Plan, Code, Compile,
// Install, Land), drawn from `time` and the stage's model value. A dim
// picture is drawn in faded colours; the view stops moving its time.
class StagePicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int stage MEMBER m_stage NOTIFY stageChanged)
    Q_PROPERTY(QColor accent MEMBER m_accent NOTIFY accentChanged)
    Q_PROPERTY(bool dim MEMBER m_dim NOTIFY dimChanged)
    Q_PROPERTY(double time READ time WRITE setTime NOTIFY timeChanged)
    // Plan: speed multiplier; Compile: progress; Land: flight.
    Q_PROPERTY(double value MEMBER m_value NOTIFY valueChanged)
    Q_PROPERTY(int rippleSeed READ rippleSeed WRITE setRippleSeed NOTIFY rippleSeedChanged)
    // Moves with the time and the seed.
    Q_PROPERTY(int rippleCount READ rippleCount NOTIFY rippleCountChanged)

public:
    static constexpr int kMaxRipples = 6;
    static constexpr int kRipplesPerBurst = 6;
    static constexpr double kRippleSpacing = 0.42;
    static constexpr double kRippleLife = 1.6;
    static constexpr int kGlyphColumns = 14;
    static constexpr int kGlyphRows = 6;
    static constexpr std::string_view kGlyphs = "{}()<>[]/*&|=+-_;:.,#0123456789abcdefghijklmnopqrstuvwxyz";

    explicit StagePicture(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    double time() const { return m_time; }
    void setTime(double time);
    int rippleSeed() const { return m_rippleSeed; }
    void setRippleSeed(int seed);
    // Ripples alive at the current time, at most six.
    int rippleCount() const;

Q_SIGNALS:
    void stageChanged();
    void accentChanged();
    void dimChanged();
    void timeChanged();
    void valueChanged();
    void rippleSeedChanged();
    void rippleCountChanged();

private:
    std::vector<double> rippleStarts() const;
    void paintListen(QPainter& painter) const;
    void paintPlan(QPainter& painter) const;
    void paintCode(QPainter& painter) const;
    void paintCompile(QPainter& painter) const;
    void paintInstall(QPainter& painter) const;
    void paintLand(QPainter& painter) const;
    QColor accentAt(double opacity) const;
    void paintSparkles(QPainter& painter, QPointF centre, double pixelSize, bool bold, double opacity, double scale) const;

    int m_stage { 0 };
    QColor m_accent { Qt::white };
    bool m_dim { false };
    double m_time { 0 };
    double m_value { 0 };
    int m_rippleSeed { 0 };
    bool m_seedSet { false };
    // The start of every burst still able to show a ripple.
    std::vector<double> m_bursts;
};

} // namespace kiv::chat
