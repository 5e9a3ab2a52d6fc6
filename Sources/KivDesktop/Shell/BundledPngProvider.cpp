#include "KivDesktop/Shell/BundledPngProvider.h"

#include <QImageReader>

namespace kiv::desktop {

BundledPngProvider::BundledPngProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage BundledPngProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    // Only the program's own resources: the id is a path inside them.
    QImageReader reader(QStringLiteral(":/") + id, "png");
    reader.setAutoDetectImageFormat(false);
    if (requestedSize.isValid())
        reader.setScaledSize(reader.size().scaled(requestedSize, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (size)
        *size = image.size();
    return image;
}

} // namespace kiv::desktop
