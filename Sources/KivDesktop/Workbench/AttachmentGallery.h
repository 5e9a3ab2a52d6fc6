#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kiv::chat {
struct Attachment;
class ChatMessageModel;
}

namespace kiv::workbench {

// The attachments of one transcript's messages as the tiles and the
// lightbox show them: their details, their decoded pictures (kept for the
// tiles, decoded again at full size for the lightbox) and the lightbox's
// Copy and Reveal. Reveal is the program's to do: it is announced.
class AttachmentGallery : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* messages READ messages WRITE setMessages NOTIFY messagesChanged)

public:
    static constexpr int kThumbEdge = 192;
    static constexpr int kLightboxEdge = 2400;
    static constexpr qsizetype kKeptPictures = 64;

    explicit AttachmentGallery(QObject* parent = nullptr);

    QObject* messages() const;
    void setMessages(QObject* messages);

    // { filename, kind, isReference, path, hasImage, text (only with inline
    // text), caption, tooltip } or an empty map when the attachment is gone.
    Q_INVOKABLE QVariantMap details(const QString& messageId, const QString& attachmentId);
    Q_INVOKABLE void copy(const QString& messageId, const QString& attachmentId) const;
    Q_INVOKABLE void reveal(const QString& messageId, const QString& attachmentId);

    // Null when the attachment is gone or is no decodable image.
    QImage picture(const QString& messageId, const QString& attachmentId, int maxEdge);

Q_SIGNALS:
    void messagesChanged();
    void revealRequested(const QString& path);

private:
    const chat::Attachment* find(const QString& messageId, const QString& attachmentId) const;

    QPointer<chat::ChatMessageModel> m_messages;
    QHash<QString, QImage> m_thumbs;
};

// An attachment's picture, filling its square (cropped) or fitted inside it.
class AttachmentPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kiv::workbench::AttachmentGallery* gallery MEMBER m_gallery NOTIFY sourceChanged)
    Q_PROPERTY(QString messageId MEMBER m_messageId NOTIFY sourceChanged)
    Q_PROPERTY(QString attachmentId MEMBER m_attachmentId NOTIFY sourceChanged)
    // Fitted and decoded large (the lightbox) instead of filling.
    Q_PROPERTY(bool fit MEMBER m_fit NOTIFY sourceChanged)
    Q_PROPERTY(bool decoded READ decoded NOTIFY decodedChanged)
    Q_PROPERTY(QSize pictureSize READ pictureSize NOTIFY decodedChanged)

public:
    explicit AttachmentPicture(QQuickItem* parent = nullptr);

    bool decoded() const { return !m_image.isNull(); }
    QSize pictureSize() const { return m_image.size(); }
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void sourceChanged();
    void decodedChanged();

private:
    void reload();

    QPointer<AttachmentGallery> m_gallery;
    QString m_messageId;
    QString m_attachmentId;
    bool m_fit { false };
    QImage m_image;
};

} // namespace kiv::workbench
