#include "KivTheme/OrbThumbnailCache.h"

#include "KivTheme/AgentOrbView.h"
#include "KivTheme/OrbStills.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QStringList>

#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

namespace kiv::theme {

namespace {

// Beyond this a component is no colour anyone asked for; it keys as the
// bound so the integer conversion stays defined.
constexpr double kKeyComponentBound = 1e9;

// The name to look up in the registry and the settings passed to that renderer's snapshot. The
// name is a view, so it must point at text that outlives the table, as the string literals do.
struct SnapshotRenderer {
    std::string_view renderer;
    std::vector<std::pair<QString, double>> settings;
};

struct SnapshotRow {
    std::string_view style;
    OrbStill still;
    std::optional<SnapshotRenderer> renderer {};
};

// Shared by the roygbiv row and the fallback row, so an unknown style is drawn with the same
// settings as roygbiv.
std::vector<std::pair<QString, double>> roygbivSnapshotSettings()
{
    return { { "explosion", 0.4 }, { "particleSize", 1.0 }, { "colorSpread", 0.7 }, { "glow", 0 }, { "dotSize", 1.0 },
        { "brightness", 1.0 }, { "metallic", 0 }, { "iridescence", 0 }, { "trails", 0 }, { "opacity", 1.0 } };
}

// Style names here must be lower case: `image` lowers the requested name before the exact
// comparison, so a row with a capital would not be found.
const std::vector<SnapshotRow>& snapshotRows()
{
    static const std::vector<SnapshotRow> rows {
        { "core", OrbStill::core },
        { "nebula", OrbStill::nebula, SnapshotRenderer { "NebulaOrbRenderer", {} } },
        { "firefly", OrbStill::firefly, SnapshotRenderer { "FireflyOrbRenderer", {} } },
        { "pulse", OrbStill::pulse, SnapshotRenderer { "PulseOrbRenderer", {} } },
        { "helix", OrbStill::helix, SnapshotRenderer { "HelixOrbRenderer", {} } },
        { "prism", OrbStill::prism, SnapshotRenderer { "PrismOrbRenderer", {} } },
        { "plasma", OrbStill::plasma, SnapshotRenderer { "PlasmaOrbRenderer", {} } },
        { "fractal", OrbStill::fractal, SnapshotRenderer { "FractalCubeRenderer", {} } },
        { "aureole", OrbStill::aureole, SnapshotRenderer { "AureoleRenderer", {} } },
        { "ravu", OrbStill::ravu,
            SnapshotRenderer { "RavuOrbRenderer",
                { { "dotSizeMul", 1.0 }, { "particleSizeMul", 2.0 }, { "explosionMul", 0.4 }, { "avatarBrightness", 1.0 },
                    { "trails", 0 }, { "metallic", 0 }, { "scale", 1.0 } } } },
        { "verav2", OrbStill::ravuV2, SnapshotRenderer { "RavuV2OrbRenderer", {} } },
        { "perceptron", OrbStill::perceptron, SnapshotRenderer { "PerceptronOrbRenderer", { { "responsiveness", 0.4 }, { "particleSizeMul", 2.0 } } } },
        { "roygbiv", OrbStill::roygbiv, SnapshotRenderer { "RoygbivOrbRenderer", roygbivSnapshotSettings() } },
        { "perkivn", OrbStill::perkivn,
            SnapshotRenderer { "PerkivnOrbRenderer",
                { { "explosion", 0.4 }, { "particleSize", 1.0 }, { "colorSpread", 1.0 }, { "glow", 0 }, { "metallic", 0 },
                    { "iridescence", 0 } } } },
        { "murmuration", OrbStill::murmuration },
        { "echo", OrbStill::echo,
            SnapshotRenderer { "EchoOrbRenderer",
                { { "explosion", 0.4 }, { "particleSize", 1.0 }, { "colorSpread", 0.7 }, { "glow", 0 } } } },
        { "synapse", OrbStill::synapse, SnapshotRenderer { "SynapseOrbRenderer", { { "explosion", 0.4 }, { "particleSize", 1.0 }, { "glow", 0 } } } },
        { "lorenz", OrbStill::lorenz },
        { "mercury", OrbStill::mercury },
        { "lightning", OrbStill::lightning },
        { "knot", OrbStill::knot,
            SnapshotRenderer { "KnotOrbRenderer",
                { { "explosion", 0.4 }, { "particleSize", 1.0 }, { "colorSpread", 0.7 }, { "glow", 0 } } } },
        { "spectrum", OrbStill::spectrum },
        { "letter", OrbStill::letter },
    };
    return rows;
}

const SnapshotRow& snapshotRowFor(const QString& style)
{
    // Catches every name without a row, the empty one included. The picture is still keyed by the
    // requested name, not by roygbiv.
    static const SnapshotRow fallback { "", OrbStill::roygbiv, SnapshotRenderer { "RoygbivOrbRenderer", roygbivSnapshotSettings() } };
    auto name = style.toStdString();
    for (const auto& row : snapshotRows()) {
        if (row.style == name)
            return row;
    }
    return fallback;
}

// Rounds to steps of 1/255 without limiting to 0...255, so 1.2 keys as 306 and stays apart from
// 1.0, which keys as 255. Close values share a key: 0.500 and 0.501 both give 128, and the picture
// drawn first serves both. NaN and the infinities key as 0, since they cannot be rounded to an
// integer.
long long keyComponent(double component)
{
    if (!std::isfinite(component))
        return 0;
    return std::llround(std::clamp(component * 255, -kKeyComponentBound, kKeyComponentBound));
}

double screenScale()
{
    auto* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : kScaleWithoutScreen;
}

// Hex digits contain neither a slash nor a comma, so no style or agent text can disturb the
// splitting of the URL: "a/b" becomes "612f62".
QString hexOf(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toHex());
}

// Undoes `hexOf`. Characters that are not hex digits are skipped rather than reported, so
// malformed input yields some text, not an error.
QString fromHex(QStringView hex)
{
    return QString::fromUtf8(QByteArray::fromHex(hex.toLatin1()));
}

} // namespace

QImage drawOrbStill(OrbStill still, const Rgba& colour, const QString& letter, double points, double scale)
{
    // Points become device pixels here: 96 points at scale 2 give an image 192 pixels wide.
    auto pixels = static_cast<int>(std::lround(points * scale));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it has to be cleared before anything is blended
    // onto it.
    image.fill(Qt::transparent);
    // Set before the painter is opened, so that the drawing functions work in points and the scale
    // stays out of their arithmetic.
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QSizeF canvas(points, points);
    switch (still) {
    case OrbStill::core: drawCoreStill(painter, canvas, colour); break;
    case OrbStill::nebula: drawNebulaStill(painter, canvas, colour); break;
    case OrbStill::pulse: drawPulseStill(painter, canvas, colour); break;
    case OrbStill::helix: drawHelixStill(painter, canvas, colour); break;
    case OrbStill::murmuration: drawMurmurationStill(painter, canvas, colour); break;
    case OrbStill::lorenz: drawLorenzStill(painter, canvas, colour); break;
    case OrbStill::mercury: drawMercuryStill(painter, canvas, colour); break;
    case OrbStill::lightning: drawLightningStill(painter, canvas, colour); break;
    case OrbStill::spectrum: drawSpectrumStill(painter, canvas, colour); break;
    case OrbStill::letter: drawLetterStill(painter, canvas, colour, letter); break;
    case OrbStill::firefly: drawFireflyStill(painter, canvas, colour); break;
    case OrbStill::prism: drawPrismStill(painter, canvas, colour); break;
    case OrbStill::plasma: drawPlasmaStill(painter, canvas, colour); break;
    case OrbStill::fractal: drawFractalStill(painter, canvas, colour); break;
    case OrbStill::aureole: drawAureoleStill(painter, canvas, colour); break;
    case OrbStill::ravu: drawRavuStill(painter, canvas, colour); break;
    case OrbStill::ravuV2: drawRavuV2Still(painter, canvas, colour); break;
    case OrbStill::perceptron: drawPerceptronStill(painter, canvas, colour); break;
    case OrbStill::roygbiv: drawRoygbivStill(painter, canvas, colour); break;
    case OrbStill::perkivn: drawPerkivnStill(painter, canvas, colour); break;
    case OrbStill::echo: drawEchoStill(painter, canvas, colour); break;
    case OrbStill::synapse: drawSynapseStill(painter, canvas, colour); break;
    case OrbStill::knot: drawKnotStill(painter, canvas, colour); break;
    }
    return image;
}

OrbThumbnailCache& OrbThumbnailCache::shared()
{
    // Built on the first call, which fixes the scale for the rest of the process; a later change
    // of screen does not alter it.
    static OrbThumbnailCache cache(screenScale(), OrbRendererRegistry::shared());
    return cache;
}

// The registry is kept by reference and must outlive the cache.
OrbThumbnailCache::OrbThumbnailCache(double scale, const OrbRendererRegistry& registry)
    : m_scale(scale)
    , m_registry(registry)
{
}

// Expects a style already in lower case, as the letter test is exact. Only the letter style
// depends on the agent, so the other styles share one picture among all agents. Pure red for agent
// "Ada" gives "letter|255,0,0|ada".
QString OrbThumbnailCache::cacheKey(const QString& style, const Rgba& colour, const QString& agentID)
{
    auto key = QStringLiteral("%1|%2,%3,%4")
                   .arg(style)
                   .arg(keyComponent(colour.red))
                   .arg(keyComponent(colour.green))
                   .arg(keyComponent(colour.blue));
    if (style == u"letter")
        key += u'|' + agentID.toLower();
    return key;
}

std::optional<QImage> OrbThumbnailCache::image(const QString& styleID, const Rgba& colour, const QString& agentID)
{
    // Renderers installed anew draw anew: a program made after another in
    // one process shows its own thumbnails, not the earlier program's.
    if (m_registry.generation() != m_generation) {
        m_cache.clear();
        m_generation = m_registry.generation();
    }
    auto style = styleID.toLower();
    auto key = cacheKey(style, colour, agentID);
    if (auto found = m_cache.constFind(key); found != m_cache.constEnd())
        return *found;
    // An empty result means an installed renderer failed to deliver a frame. Nothing is stored for
    // it, so the next request tries again.
    auto drawn = render(style, colour, agentID);
    if (!drawn)
        return std::nullopt;
    if (drawn->keep)
        m_cache.insert(key, drawn->image);
    return drawn->image;
}

// A renderer draws its orb small where the view scales the style up
// (`intrinsicScale`); the still standing in for it is drawn as small, so
// the scaled orb shows it at the size of every other style.
QImage OrbThumbnailCache::standInStill(OrbStill still, const QString& style, const Rgba& colour) const
{
    auto factor = intrinsicScale(style);
    auto drawn = drawOrbStill(still, colour, QString(), kOrbThumbnailPoints, m_scale);
    // Also keeps a zero or negative factor away from the division below.
    if (factor <= 1)
        return drawn;
    QImage shrunk(drawn.size(), drawn.format());
    shrunk.fill(Qt::transparent);
    shrunk.setDevicePixelRatio(m_scale);
    QPainter painter(&shrunk);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // With a factor of 2 the still is drawn 48 points wide, 24 points in from each edge, and the
    // view's scaling brings it back to 96.
    auto side = kOrbThumbnailPoints / factor;
    auto inset = (kOrbThumbnailPoints - side) / 2;
    painter.drawImage(QRectF(inset, inset, side, side), drawn);
    return shrunk;
}

std::optional<OrbThumbnailCache::Drawn> OrbThumbnailCache::render(const QString& style, const Rgba& colour, const QString& agentID) const
{
    const auto& row = snapshotRowFor(style);
    if (!row.renderer)
        return Drawn { drawOrbStill(row.still, colour, orbLetter(agentID), kOrbThumbnailPoints, m_scale), true };
    const auto& snapshot = *row.renderer;
    // A string view need not end in a null character, so its length is passed along.
    auto name = QString::fromUtf8(snapshot.renderer.data(), static_cast<qsizetype>(snapshot.renderer.size()));
    const auto* renderer = m_registry.find(name);
    if (!renderer || !renderer->snapshot)
        return Drawn { standInStill(row.still, style, colour), false };
    // Copied because the table row is shared by all later requests and must not gain the extra
    // entry added next.
    auto settings = snapshot.settings;
    settings.emplace_back(QStringLiteral("customSaturation"), 1.0);
    auto image = renderer->snapshot({ name, colour, std::move(settings), { kOrbThumbnailPoints, kOrbThumbnailPoints }, m_scale });
    if (!image || image->isNull())
        return std::nullopt;
    return Drawn { *image, true };
}

OrbThumbnailProvider::OrbThumbnailProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

// The ID needs exactly three parts, and its colour four components; anything else gives a null
// image. An empty agent passes, because splitting keeps the empty last part. A component that is
// no number reads as 0. The requested size is ignored.
QImage OrbThumbnailProvider::requestImage(const QString& id, QSize* size, const QSize&)
{
    auto parts = QStringView(id).split(u'/');
    if (parts.size() != 3)
        return {};
    auto components = parts[1].split(u',');
    if (components.size() != 4)
        return {};
    Rgba colour { components[0].toDouble(), components[1].toDouble(), components[2].toDouble(), components[3].toDouble() };
    auto style = fromHex(parts[0]);
    auto agent = fromHex(parts[2]);
    std::optional<QImage> image;
    auto fetch = [&] { image = OrbThumbnailCache::shared().image(style, colour, agent); };
    // An asynchronous Image asks from a loader thread; the cache lives on
    // the main thread, so such a request waits for it there.
    auto* app = QCoreApplication::instance();
    // The thread test is essential: a blocking queued call made from the application's own thread
    // would wait for itself forever. Blocking also keeps the locals that `fetch` captures by
    // reference alive until it has run.
    if (app && QThread::currentThread() != app->thread())
        QMetaObject::invokeMethod(app, fetch, Qt::BlockingQueuedConnection);
    else
        fetch();
    if (!image)
        return {};
    // Reported in pixels, not points.
    if (size)
        *size = image->size();
    return *image;
}

// Seventeen significant digits let each double survive the trip through text unchanged. Style
// "core" in opaque red without an agent gives the path "636f7265/1,0,0,1/".
QString orbThumbnailUrl(const QString& styleID, const Rgba& colour, const QString& agentID)
{
    auto number = [](double value) { return QString::number(value, 'g', std::numeric_limits<double>::max_digits10); };
    return QStringLiteral("image://%1/%2/%3,%4,%5,%6/%7")
        .arg(QString::fromLatin1(kOrbThumbnailProviderName), hexOf(styleID), number(colour.red), number(colour.green),
            number(colour.blue), number(colour.alpha), hexOf(agentID));
}

} // namespace kiv::theme
