/*
 * Holds the table that ties each renderer name to its make function and QML component, and draws
 * still pictures of a kind without any window. Lookups search two lists, the built-in kinds first
 * and then those added at run time. The registry is filled from the built-in list alone: each
 * entry's closure turns a snapshot request into inputs, seeds the random source and has one
 * animation made, advanced and painted into an image. The lists live for the whole program, and
 * callers hold pointers into them.
 */
#include "KivOrbRenderers/OrbRendererCatalogue.h"

#include "KivOrbRenderers/AureoleRenderer.h"
#include "KivOrbRenderers/EchoOrbRenderer.h"
#include "KivOrbRenderers/FireflyOrbRenderer.h"
#include "KivOrbRenderers/FractalCubeRenderer.h"
#include "KivOrbRenderers/HelixOrbRenderer.h"
#include "KivOrbRenderers/IrisOrbRenderer.h"
#include "KivOrbRenderers/KnotOrbRenderer.h"
#include "KivOrbRenderers/LightningOrbRenderer.h"
#include "KivOrbRenderers/LorenzOrbRenderer.h"
#include "KivOrbRenderers/MercuryOrbRenderer.h"
#include "KivOrbRenderers/MurmurationOrbRenderer.h"
#include "KivOrbRenderers/NebulaOrbRenderer.h"
#include "KivOrbRenderers/PerceptronOrbRenderer.h"
#include "KivOrbRenderers/PerkivnOrbRenderer.h"
#include "KivOrbRenderers/PlasmaOrbRenderer.h"
#include "KivOrbRenderers/PrismOrbRenderer.h"
#include "KivOrbRenderers/PulseOrbRenderer.h"
#include "KivOrbRenderers/RavuOrbRenderer.h"
#include "KivOrbRenderers/RavuV2OrbRenderer.h"
#include "KivOrbRenderers/RoygbivOrbRenderer.h"
#include "KivOrbRenderers/SpectrumOrbRenderer.h"
#include "KivOrbRenderers/SynapseOrbRenderer.h"

#include <algorithm>
#include <cmath>

namespace kiv::orbs {

namespace {

QUrl componentUrl(const char* file)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Kiv/OrbRenderers/") + QString::fromLatin1(file));
}

std::vector<OrbRendererKind>& kinds()
{
    // Built on the first call, so nothing depends on the order in which statics of different
    // translation units are initialised. The names are the keys that lookups and the theme
    // registry use, so each must stay unique.
    static std::vector<OrbRendererKind> all {
        orbRendererKind<RoygbivOrbRenderer>(QStringLiteral("RoygbivOrbRenderer"), componentUrl("RoygbivOrb.qml")),
        orbRendererKind<HelixOrbRenderer>(QStringLiteral("HelixOrbRenderer"), componentUrl("HelixOrb.qml")),
        orbRendererKind<PlasmaOrbRenderer>(QStringLiteral("PlasmaOrbRenderer"), componentUrl("PlasmaOrb.qml")),
        orbRendererKind<NebulaOrbRenderer>(QStringLiteral("NebulaOrbRenderer"), componentUrl("NebulaOrb.qml")),
        orbRendererKind<FireflyOrbRenderer>(QStringLiteral("FireflyOrbRenderer"), componentUrl("FireflyOrb.qml")),
        orbRendererKind<PulseOrbRenderer>(QStringLiteral("PulseOrbRenderer"), componentUrl("PulseOrb.qml")),
        orbRendererKind<PrismOrbRenderer>(QStringLiteral("PrismOrbRenderer"), componentUrl("PrismOrb.qml")),
        orbRendererKind<FractalCubeRenderer>(QStringLiteral("FractalCubeRenderer"), componentUrl("FractalOrb.qml")),
        orbRendererKind<SpectrumOrbRenderer>(QStringLiteral("SpectrumOrbRenderer"), componentUrl("SpectrumOrb.qml")),
        orbRendererKind<IrisOrbRenderer>(QStringLiteral("IrisOrbRenderer"), componentUrl("IrisOrb.qml")),
        orbRendererKind<AureoleRenderer>(QStringLiteral("AureoleRenderer"), componentUrl("AureoleOrb.qml")),
        orbRendererKind<LorenzOrbRenderer>(QStringLiteral("LorenzOrbRenderer"), componentUrl("LorenzOrb.qml")),
        orbRendererKind<LightningOrbRenderer>(QStringLiteral("LightningOrbRenderer"), componentUrl("LightningOrb.qml")),
        orbRendererKind<KnotOrbRenderer>(QStringLiteral("KnotOrbRenderer"), componentUrl("KnotOrb.qml")),
        orbRendererKind<MercuryOrbRenderer>(QStringLiteral("MercuryOrbRenderer"), componentUrl("MercuryOrb.qml")),
        orbRendererKind<MurmurationOrbRenderer>(QStringLiteral("MurmurationOrbRenderer"), componentUrl("MurmurationOrb.qml")),
        orbRendererKind<RavuOrbRenderer>(QStringLiteral("RavuOrbRenderer"), componentUrl("RavuOrb.qml")),
        orbRendererKind<RavuV2OrbRenderer>(QStringLiteral("RavuV2OrbRenderer"), componentUrl("RavuV2Orb.qml")),
        orbRendererKind<PerkivnOrbRenderer>(QStringLiteral("PerkivnOrbRenderer"), componentUrl("PerkivnOrb.qml")),
        orbRendererKind<PerceptronOrbRenderer>(QStringLiteral("PerceptronOrbRenderer"), componentUrl("PerceptronOrb.qml")),
        orbRendererKind<EchoOrbRenderer>(QStringLiteral("EchoOrbRenderer"), componentUrl("EchoOrb.qml")),
        orbRendererKind<SynapseOrbRenderer>(QStringLiteral("SynapseOrbRenderer"), componentUrl("SynapseOrb.qml")),
    };
    return all;
}

// Growing this vector can move its elements, so a pointer that findOrbRendererKind gave out of it
// holds only until the next new name is added.
std::vector<OrbRendererKind>& added()
{
    static std::vector<OrbRendererKind> extra;
    return extra;
}

const OrbRendererKind* findIn(const std::vector<OrbRendererKind>& list, const QString& name)
{
    // Names match exactly, case included, and the result points into the list itself rather than
    // at a copy; nullptr means no match.
    auto found = std::find_if(list.begin(), list.end(), [&](const OrbRendererKind& kind) { return kind.name == name; });
    return found == list.end() ? nullptr : &*found;
}

} // namespace

const std::vector<OrbRendererKind>& orbRendererKinds()
{
    return kinds();
}

const OrbRendererKind* findOrbRendererKind(const QString& name)
{
    // A built-in kind wins: one added under a built-in name is stored but never returned from
    // here.
    if (const auto* own = findIn(orbRendererKinds(), name))
        return own;
    return findIn(added(), name);
}

void addOrbRendererKind(OrbRendererKind kind)
{
    auto& extra = added();
    // Adding a name a second time overwrites the element in place, so the list keeps one entry per
    // name and pointers to that entry then see the new kind.
    auto found = std::find_if(extra.begin(), extra.end(), [&](const OrbRendererKind& each) { return each.name == kind.name; });
    if (found != extra.end())
        *found = std::move(kind);
    else
        extra.push_back(std::move(kind));
}

QImage drawOrbSnapshot(const OrbRendererKind& kind, const OrbInputs& inputs, QSizeF points, double scale)
{
    // The size arrives in points and becomes whole pixels: 33 points at scale 1.25 are 41.25,
    // rounded to 41. A side that rounds to 0, such as 0.3 points at scale 1, ends in a null image.
    auto width = static_cast<int>(std::lround(points.width() * scale));
    auto height = static_cast<int>(std::lround(points.height() * scale));
    if (width <= 0 || height <= 0 || !std::isfinite(scale))
        return {};
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so without the fill the uncovered parts would show
    // leftover memory.
    image.fill(Qt::transparent);
    // Lets the renderer paint in points while the image keeps its full pixel count; it has to be
    // set before the painter opens.
    image.setDevicePixelRatio(scale);
    auto animation = kind.make(inputs);
    animation->appear();
    auto audio = AudioSample::current();
    auto now = OrbEnvironment::now();
    // Kinds that build their picture from earlier frames are run from the start of the current
    // cycle. With a cycle of 12 s and a time of 31 s, the replay would start at 24 s. The step is
    // never shorter than the cycle divided by the frame limit, so the limit is enough to reach the
    // present.
    if (kind.snapshotReplays) {
        auto step = std::max(kind.timeline.active, kSnapshotCycle / kMaxSnapshotAdvances);
        auto start = std::floor(now / kSnapshotCycle) * kSnapshotCycle;
        // The test stops short of the present, because the advance after the loop draws that
        // moment itself. Every replayed frame gets the same audio sample.
        for (int frame = 0; frame < kMaxSnapshotAdvances && start + frame * step < now; ++frame)
            animation->advance(audio, points, start + frame * step, DragRotation {});
    }
    animation->advance(audio, points, now, DragRotation {});
    // Painting comes after disappear, so a renderer's disappear must leave intact the draw state
    // its paint reads.
    animation->disappear();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    animation->paint(painter);
    return image;
}

namespace {

// A thumbnail's random start follows the moment it shows, to the
// millisecond: drawn again at the same moment it is the same picture.
std::uint32_t snapshotSeed()
{
    // Keeps the low 32 bits of the millisecond count: 12.3456 s gives 12346, and the seeds repeat
    // after 2^32 ms, about 49.7 days.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::llround(OrbEnvironment::now() * 1000.0)));
}

} // namespace

theme::OrbRenderer orbRendererEntry(const OrbRendererKind& kind)
{
    // The closure captures its own copy of the kind, so the entry does not depend on the reference
    // passed in.
    return { kind.component, [kind](const theme::OrbSnapshotRequest& request) -> std::optional<QImage> {
                OrbInputs inputs;
                inputs.color = QColor::fromRgbF(static_cast<float>(request.colour.red), static_cast<float>(request.colour.green),
                    static_cast<float>(request.colour.blue), static_cast<float>(request.colour.alpha));
                inputs.isActive = false;
                for (const auto& [name, value] : request.settings)
                    inputs.settings.insert_or_assign(name, value);
                // Read only after the settings are copied, since it looks among them; 1.0 is the
                // fallback.
                inputs.customSaturation = inputs.setting(QStringLiteral("customSaturation"), 1.0);
                // Seeding comes before the animation is made, so that random numbers drawn while
                // making it or in its first frames follow the seed too.
                seedOrbRandom(snapshotSeed());
                auto image = drawOrbSnapshot(kind, inputs, request.points, request.scale);
                if (image.isNull())
                    return std::nullopt;
                return image;
            } };
}

void installOrbRenderers(theme::OrbRendererRegistry& registry)
{
    // Kinds added through addOrbRendererKind are not registered here; they are reached by
    // findOrbRendererKind only.
    for (const auto& kind : orbRendererKinds())
        registry.add(kind.name, orbRendererEntry(kind));
}

} // namespace kiv::orbs
