/*
 * Turns a bundled image into a tinted picture: setName looks it up and stores it, and paint scales
 * it into an off-screen buffer, recolours it there and draws the result centred.
 */
#include "KivAppKitQt/AssetImage.h"

#include "KivAppKitQt/KivAppAssets.h"

#include <QPainter>

namespace kiv::appkit {

AssetImage::AssetImage(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
}

void AssetImage::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    // An unknown name leaves a null image, so the implicit size becomes 0 × 0 and paint returns
    // early.
    m_image = KivAppAssets::image(name).value_or(QImage());
    setImplicitSize(m_image.width(), m_image.height());
    Q_EMIT nameChanged();
    update();
}

void AssetImage::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void AssetImage::paint(QPainter* painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    // A 100 × 50 image in a 40 × 40 item becomes 40 × 20, drawn 10 below the top.
    auto fitted = m_image.size().scaled(boundingRect().size().toSize(), Qt::KeepAspectRatio);
    if (fitted.isEmpty())
        return;
    QImage tinted(fitted, QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    QPainter shape(&tinted);
    shape.setRenderHint(QPainter::SmoothPixmapTransform);
    shape.drawImage(QRect(QPoint(0, 0), fitted), m_image);
    // SourceIn keeps the alpha already drawn and swaps the colour, which is why it needs its own
    // buffer: on `painter` it would act on whatever was painted before.
    shape.setCompositionMode(QPainter::CompositionMode_SourceIn);
    shape.fillRect(tinted.rect(), m_color);
    shape.end();
    QPointF origin((width() - fitted.width()) / 2, (height() - fitted.height()) / 2);
    painter->drawImage(origin, tinted);
}

} // namespace kiv::appkit

#include "moc_AssetImage.cpp"
