#pragma once

#include "KivTheme/OrbRendererRegistry.h"
#include "KivTheme/ThemeMode.h"

#include <QHash>
#include <QImage>
#include <QQuickImageProvider>
#include <QString>

#include <optional>

namespace kiv::theme {

// The purpose-made still drawings of the thumbnail cache.
enum class OrbStill {
    core,
    nebula,
    pulse,
    helix,
    murmuration,
    lorenz,
    mercury,
    lightning,
    spectrum,
    letter,
    firefly,
    prism,
    plasma,
    fractal,
    aureole,
    ravu,
    ravuV2,
    perceptron,
    roygbiv,
    perkivn,
    echo,
    synapse,
    knot,
};

inline constexpr double kOrbThumbnailPoints = 96;
inline constexpr double kScaleWithoutScreen = 2.0;

// Draws one still on a transparent canvas of `points` at `scale` pixels per point.
QImage drawOrbStill(OrbStill still, const Rgba& colour, const QString& letter, double points, double scale);

// Still pictures of inactive orbs, one per style, colour and (for the
// letter style) agent, drawn once and kept for the life of the process. A
// style drawn by an animated renderer takes that renderer's frame; while the
// renderer is not installed it shows its own still, which is not kept, so a
// renderer installed later is asked.
// Colours stay double RGBA so extended-range components key as they are.
// Main thread only: it is called while QML images load.
class OrbThumbnailCache {
public:
    static OrbThumbnailCache& shared();

    OrbThumbnailCache(double scale, const OrbRendererRegistry& registry);

    // Nothing when the picture could not be drawn; nothing is cached then.
    std::optional<QImage> image(const QString& styleID, const Rgba& colour, const QString& agentID);
    static QString cacheKey(const QString& style, const Rgba& colour, const QString& agentID);
    double scale() const { return m_scale; }

private:
    struct Drawn {
        QImage image;
        bool keep;
    };
    std::optional<Drawn> render(const QString& style, const Rgba& colour, const QString& agentID) const;
    QImage standInStill(OrbStill still, const QString& style, const Rgba& colour) const;

    double m_scale;
    const OrbRendererRegistry& m_registry;
    QHash<QString, QImage> m_cache;
    std::uint64_t m_generation { 0 };
};

// Serves the cache to QML as "image://orbthumb/<style>/<r>,<g>,<b>,<a>/<agent>",
// with style and agent as hex of their UTF-8 (see `orbThumbnailUrl`).
class OrbThumbnailProvider : public QQuickImageProvider {
public:
    OrbThumbnailProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

inline constexpr const char* kOrbThumbnailProviderName = "orbthumb";
QString orbThumbnailUrl(const QString& styleID, const Rgba& colour, const QString& agentID);

} // namespace kiv::theme
