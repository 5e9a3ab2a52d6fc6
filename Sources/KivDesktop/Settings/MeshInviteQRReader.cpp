/*
 * Turns each frame of the attached video sink into an image and searches it for QR codes with
 * ZXing. The first usable text sets the delivered flag, cuts the frame connection and is then
 * signalled.
 */
#include "KivSettings/MeshInviteQRReader.h"

#include <QVideoFrame>
#include <QVideoSink>

#include <ZXing/ReadBarcode.h>

namespace kiv::settings {

MeshInviteQRReader::MeshInviteQRReader(QObject* parent)
    : QObject(parent)
{
}

QObject* MeshInviteQRReader::videoSink() const
{
    return m_sink.data();
}

void MeshInviteQRReader::setVideoSink(QObject* object)
{
    auto* sink = qobject_cast<QVideoSink*>(object);
    if (sink == m_sink)
        return;
    // The old sink's frames are cut off first, or two sinks would feed this reader.
    QObject::disconnect(m_frames);
    m_sink = sink;
    if (sink)
        m_frames = connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            if (!m_delivered && frame.isValid())
                read(frame.toImage());
        });
    Q_EMIT videoSinkChanged();
}

void MeshInviteQRReader::read(const QImage& frame)
{
    if (m_delivered || frame.isNull())
        return;
    auto grey = frame.convertToFormat(QImage::Format_Grayscale8);
    // The view borrows the pixels of grey. Rows are padded to 4 bytes, so one 10 pixels wide takes
    // 12, hence the explicit stride.
    ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum, static_cast<int>(grey.bytesPerLine()));
    auto hints = ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode).setTryHarder(true);
    for (const auto& result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid())
            continue;
        auto text = result.text();
        if (text.empty())
            continue;
        // Set before the signal, which also announces the delivered property.
        m_delivered = true;
        QObject::disconnect(m_frames);
        Q_EMIT scanned(QString::fromStdString(text));
        return;
    }
}

} // namespace kiv::settings
