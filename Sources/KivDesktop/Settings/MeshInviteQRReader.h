#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QVideoSink;

namespace kiv::settings {

// Reads the camera's frames for a QR code and hands over the first text it
// finds, once: after that it reads nothing more and asks for the camera to
// stop. A new reader scans again.
class MeshInviteQRReader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The video output's sink the camera's frames arrive in.
    Q_PROPERTY(QObject* videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)
    Q_PROPERTY(bool delivered READ delivered NOTIFY scanned)

public:
    explicit MeshInviteQRReader(QObject* parent = nullptr);

    QObject* videoSink() const;
    void setVideoSink(QObject* sink);
    bool delivered() const { return m_delivered; }

    // One frame: every QR code in it is read, the first non-empty text kept.
    void read(const QImage& frame);

Q_SIGNALS:
    void videoSinkChanged();
    void scanned(const QString& text);

private:
    QPointer<QVideoSink> m_sink;
    QMetaObject::Connection m_frames;
    bool m_delivered { false };
};

} // namespace kiv::settings
