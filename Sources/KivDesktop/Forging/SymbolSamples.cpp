/*
 * Draws a symbol's glyph in white on a transparent square and turns every second covered pixel,
 * across and down, into a cloud point; a symbol without a glyph gives none.
 */
#include "KivDesktop/Forging/SymbolSamples.h"

#include "KivTheme/LayoutKit.h"

#include <QFont>
#include <QImage>
#include <QPainter>

namespace kiv::desktop::forging {

std::vector<CloudPoint> symbolSamples(const std::string& symbol)
{
    constexpr int kSide = 220;
    auto glyph = theme::symbolGlyph(symbol);
    if (glyph.empty())
        return {};
    QImage image(kSide, kSide, QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        QFont font(QString::fromUtf8(theme::kSymbolFontFamily));
        font.setPixelSize(180);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, kSide, kSide), Qt::AlignCenter, QString::fromStdString(glyph));
    }
    std::vector<CloudPoint> samples;
    // Alpha must exceed 51 of 255, which drops faint edge pixels. The origin moves to the centre
    // with y pointing up: pixel (0, 0) becomes (-110, 110).
    for (int y = 0; y < kSide; y += 2)
        for (int x = 0; x < kSide; x += 2)
            if (qAlpha(image.pixel(x, y)) > 0.2 * 255)
                samples.push_back({ static_cast<double>(x - kSide / 2), static_cast<double>(kSide / 2 - y) });
    return samples;
}

} // namespace kiv::desktop::forging
