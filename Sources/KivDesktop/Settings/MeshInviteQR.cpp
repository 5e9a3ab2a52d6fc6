/*
 * Encodes a text as a QR symbol with libqrencode and paints it module by module into an image,
 * which the second function wraps as a base64 PNG URL. Failure travels as an empty value: a null
 * image from the first becomes an empty string from the second.
 */
#include "KivSettings/MeshInviteQR.h"

#include <QBuffer>

#include <qrencode.h>

#include <memory>

namespace kiv::settings {

namespace {

constexpr int kModulePixels = 8;
constexpr int kMarginModules = 1;

// Lets unique_ptr release the symbol through the library's own call on each way out.
struct QRcodeFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

} // namespace

QImage renderInviteQR(const QString& text)
{
    if (text.isEmpty())
        return {};
    auto bytes = text.toUtf8();
    // Version 0 lets the library pick the smallest symbol that fits. The byte count is passed
    // along, so the UTF-8 goes in as plain 8-bit data.
    std::unique_ptr<QRcode, QRcodeFree> code(
        QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M));
    if (!code)
        return {};
    // The smallest symbol is 21 modules wide: with the margin 23, so 184 pixels a side.
    auto modules = code->width + 2 * kMarginModules;
    QImage image(modules * kModulePixels, modules * kModulePixels, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int row = 0; row < code->width; ++row)
        for (int column = 0; column < code->width; ++column) {
            // The low bit of each byte says whether the module is dark.
            if ((code->data[row * code->width + column] & 1) == 0)
                continue;
            // Column 0 starts at pixel 8, just past the white margin.
            auto left = (column + kMarginModules) * kModulePixels;
            auto top = (row + kMarginModules) * kModulePixels;
            for (int y = top; y < top + kModulePixels; ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = left; x < left + kModulePixels; ++x)
                    line[x] = qRgb(0, 0, 0);
            }
        }
    return image;
}

QString inviteQRDataURL(const QString& text)
{
    auto image = renderInviteQR(text);
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

} // namespace kiv::settings
