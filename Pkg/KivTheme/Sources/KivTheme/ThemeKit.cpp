#include "KivTheme/ThemeKit.h"

#include "KivTheme/LayoutKit.h"
#include "KivTheme/Legibility.h"
#include "KivTheme/Theme.h"

namespace kiv::theme {

namespace {

Rgba fromQColor(const QColor& colour)
{
    return { colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF() };
}

QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

ThemeKit::ThemeKit(QObject* parent)
    : QObject(parent)
{
}

QStringList ThemeKit::cardSizes() const
{
    QStringList sizes;
    for (auto size : kAllCardSizes)
        sizes.append(fromView(rawValue(size)));
    return sizes;
}

QString ThemeKit::symbolFontFamily() const
{
    return QString::fromUtf8(kSymbolFontFamily);
}

qreal ThemeKit::topPadding() const
{
    return PageMetrics::topPadding;
}

qreal ThemeKit::minContentWidth() const
{
    return PageMetrics::minContentWidth;
}

qreal ThemeKit::maxContentWidth() const
{
    return PageMetrics::maxContentWidth;
}

qreal ThemeKit::columnBottomPadding() const
{
    return PageMetrics::columnBottomPadding;
}

QString ThemeKit::cardSizeLabel(const QString& size) const
{
    auto parsed = cardSizeFromRawValue(size.toStdString());
    return parsed ? fromView(label(*parsed)) : QString();
}

int ThemeKit::gridSpan(const QString& size) const
{
    auto parsed = cardSizeFromRawValue(size.toStdString());
    return parsed ? theme::gridSpan(*parsed) : 0;
}

qreal ThemeKit::pageLeadingGutter(const QString& dockPosition, bool dockAutoHide) const
{
    return theme::pageLeadingGutter(dockPosition.toStdString(), dockAutoHide);
}

qreal ThemeKit::pageTrailingGutter(const QString& dockPosition, bool dockAutoHide) const
{
    return theme::pageTrailingGutter(dockPosition.toStdString(), dockAutoHide);
}

QString ThemeKit::symbolGlyph(const QString& name) const
{
    return QString::fromStdString(theme::symbolGlyph(name.toStdString()));
}

QColor ThemeKit::backdropTint(int material, const QString& appearance) const
{
    // The mode that uses each material supplies its content background,
    // drawn opaque since nothing behind the window shows through on X11.
    auto mode = ThemeMode::black;
    if (material == static_cast<int>(Material::sidebar) || appearance == QStringLiteral("vibrantLight"))
        mode = ThemeMode::white;
    else if (material == static_cast<int>(Material::hudWindow))
        mode = ThemeMode::glass;
    auto tint = contentBackground(mode);
    tint.alpha = 1;
    return toQColor(tint);
}

qreal ThemeKit::blurDeviation(qreal radius) const { return (radius + 1) / 3.3333; }

qreal ThemeKit::contrastRatio(const QColor& first, const QColor& second) const
{
    return theme::contrastRatio(fromQColor(first), fromQColor(second));
}

QColor ThemeKit::inkOn(const QColor& ground) const
{
    return contrastRatio(ground, Qt::black) >= contrastRatio(ground, Qt::white) ? QColor(Qt::black) : QColor(Qt::white);
}

QColor ThemeKit::legibleIn(const QString& mode, const QColor& ink) const
{
    return toQColor(legibleInk(themeModeFrom(mode.toStdString()), fromQColor(ink)));
}

} // namespace kiv::theme

#include "moc_ThemeKit.cpp"
