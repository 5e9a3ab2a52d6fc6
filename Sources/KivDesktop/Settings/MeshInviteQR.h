#pragma once

#include <QImage>
#include <QString>

namespace kiv::settings {

// The QR code of a text at error correction level M, every module 8 × 8
// pixels inside a one-module white margin; a null image for an empty text
// or one too long for a code.
QImage renderInviteQR(const QString& text);
// The same as a PNG data URL for an Image of the views; empty when there is
// no image.
QString inviteQRDataURL(const QString& text);

} // namespace kiv::settings
