/*
 * Bridges QML and the C++ orb code. A QVariantMap from QML becomes an AvatarAppearance through one
 * field table, the renderer is chosen from it, and the answer goes back as a map of plain values.
 * The same table serves both directions, so the two conversions cannot drift apart. OrbKit holds
 * no state of its own; installed renderers are looked up in the shared registry on every call.
 */
#include "KivTheme/OrbKit.h"

#include "KivTheme/OrbRendererRegistry.h"
#include "KivTheme/OrbThumbnailCache.h"

#include <QQmlEngine>

#include <array>
#include <memory>

namespace kiv::theme {

namespace {

using A = AvatarAppearance;

// Raise the size when adding a field. Surplus entries fail to compile, but a size left too large
// creates entries with a null name and a null member pointer, which both loops would use.
constexpr std::array<std::pair<const char*, double A::*>, 13> kAppearanceFields { {
    { "scale", &A::scale },
    { "opacity", &A::opacity },
    { "blur", &A::blur },
    { "brightness", &A::brightness },
    { "glow", &A::glow },
    { "saturation", &A::saturation },
    { "explosion", &A::explosion },
    { "particleSize", &A::particleSize },
    { "colorSpread", &A::colorSpread },
    { "dotSize", &A::dotSize },
    { "metallic", &A::metallic },
    { "iridescence", &A::iridescence },
    { "trails", &A::trails },
} };

} // namespace

AvatarAppearance appearanceFromMap(const QVariantMap& map)
{
    auto appearance = AvatarAppearance::defaults();
    for (const auto& [name, field] : kAppearanceFields) {
        auto value = map.value(QString::fromLatin1(name));
        if (value.isValid())
            appearance.*field = value.toDouble();
    }
    return appearance;
}

QVariantMap appearanceToMap(const AvatarAppearance& appearance)
{
    QVariantMap map;
    for (const auto& [name, field] : kAppearanceFields)
        map.insert(QString::fromLatin1(name), appearance.*field);
    return map;
}

OrbKit::OrbKit(QObject* parent)
    : QObject(parent)
{
}

// The engine must not be null. It takes ownership of both released objects.
OrbKit* OrbKit::create(QQmlEngine* engine, QJSEngine*)
{
    auto name = QString::fromLatin1(kOrbThumbnailProviderName);
    // Adding a provider under a name already in use would replace the existing one.
    if (!engine->imageProvider(name))
        engine->addImageProvider(name, std::make_unique<OrbThumbnailProvider>().release());
    return std::make_unique<OrbKit>(nullptr).release();
}

QVariantMap OrbKit::defaultAppearance() const
{
    return appearanceToMap(AvatarAppearance::defaults());
}

double OrbKit::intrinsicScale(const QString& styleID) const
{
    // The qualifier matters: an unqualified call would find this member and recurse forever.
    return theme::intrinsicScale(styleID);
}

QString OrbKit::defaultStyle(const QString& agentID) const
{
    return theme::defaultStyle(agentID);
}

double OrbKit::glowOpacity(double glow) const
{
    return orbGlow(glow).opacity;
}

double OrbKit::glowRadius(double glow) const
{
    return orbGlow(glow).radius;
}

QVariantMap OrbKit::rendererChoice(const QString& styleID, const QString& agentID, const QVariantMap& appearance) const
{
    auto choice = chooseRenderer(styleID, agentID, appearanceFromMap(appearance));
    QVariantMap arguments;
    // A repeated name keeps its last value.
    for (const auto& [name, value] : choice.arguments)
        arguments.insert(name, value);
    const auto* renderer = OrbRendererRegistry::shared().find(choice.renderer);
    QVariantMap result {
        { QStringLiteral("branch"), choice.branch },
        { QStringLiteral("renderer"), choice.renderer },
        { QStringLiteral("component"), renderer ? renderer->component.toString() : QString() },
        { QStringLiteral("arguments"), arguments },
        { QStringLiteral("letter"), choice.letter },
    };
    // Without an agent the key is left out, so QML reads undefined rather than an empty string.
    if (choice.agentID)
        result.insert(QStringLiteral("agentID"), *choice.agentID);
    return result;
}

QString OrbKit::thumbnailSource(const QString& styleID, const QColor& colour, const QString& agentID) const
{
    // Read as floats: QColor keeps extended-range components there.
    return orbThumbnailUrl(styleID, { colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF() }, agentID);
}

QUrl OrbKit::rendererComponent(const QString& renderer) const
{
    const auto* installed = OrbRendererRegistry::shared().find(renderer);
    return installed ? installed->component : QUrl();
}

} // namespace kiv::theme

#include "moc_OrbKit.cpp"
