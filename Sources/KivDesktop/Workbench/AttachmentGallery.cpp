/*
 * Looks up attachments in a chat message model by message and attachment id, and gives the view
 * their details, text to copy, path or decoded picture. Each of these requests goes through
 * find(), so an unknown id or a missing model yields an empty result or does nothing.
 * AttachmentPicture fetches its image from the gallery when its source changes and only scales it
 * while painting. Thumbnails are cached in the gallery; other sizes are decoded on each request.
 */
#include "KivWorkbench/AttachmentGallery.h"

#include "KivChat/ChatMessageModel.h"
#include "KivChat/ChatQtText.h"
#include "KivWorkbench/AttachmentViewRules.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>

namespace kiv::workbench {

using chat::qText;

AttachmentGallery::AttachmentGallery(QObject* parent)
    : QObject(parent)
{
}

QObject* AttachmentGallery::messages() const
{
    return m_messages.data();
}

void AttachmentGallery::setMessages(QObject* messages)
{
    // An object of another type casts to null and so counts as no model at all.
    auto* model = qobject_cast<chat::ChatMessageModel*>(messages);
    if (model == m_messages)
        return;
    m_messages = model;
    // Thumbnails are kept by attachment id alone, so those of the former model must not carry
    // over.
    m_thumbs.clear();
    Q_EMIT messagesChanged();
}

// The result points into the model's own messages: use it at once and do not keep it, since a
// change to the messages can invalidate it. Null means that nothing matched.
const chat::Attachment* AttachmentGallery::find(const QString& messageId, const QString& attachmentId) const
{
    if (!m_messages)
        return nullptr;
    const auto message = messageId.toStdString();
    const auto attachment = attachmentId.toStdString();
    for (const auto& candidate : m_messages->messages()) {
        if (candidate.id.text() != message || !candidate.attachments)
            continue;
        for (const auto& file : *candidate.attachments)
            if (file.id.text() == attachment)
                return &file;
    }
    return nullptr;
}

QVariantMap AttachmentGallery::details(const QString& messageId, const QString& attachmentId)
{
    const auto* attachment = find(messageId, attachmentId);
    if (!attachment)
        return {};
    // Null unless the payload is a reference; only then is there a path to show or reveal.
    const auto* reference = std::get_if<chat::Attachment::Reference>(&attachment->payload);
    // hasImage is true only if the picture really decodes, not just because the kind says image.
    // The attempt goes through the thumbnail cache, so a thumbnail drawn later can reuse it.
    QVariantMap map { { "filename", qText(attachment->filename) }, { "kind", qText(chat::rawValue(attachment->kind)) },
        { "isReference", reference != nullptr }, { "path", reference ? qText(reference->path) : QString() },
        { "hasImage", attachment->kind == chat::Attachment::Kind::image && !picture(messageId, attachmentId, kThumbEdge).isNull() },
        { "caption", qText(lightboxCaption(*attachment)) }, { "cannotPreview", qText(kCannotPreview) } };
    if (auto text = inlineText(*attachment))
        map.insert("text", qText(*text));
    return map;
}

void AttachmentGallery::copy(const QString& messageId, const QString& attachmentId) const
{
    const auto* attachment = find(messageId, attachmentId);
    if (!attachment)
        return;
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(qText(copiedText(*attachment)));
}

void AttachmentGallery::reveal(const QString& messageId, const QString& attachmentId)
{
    const auto* attachment = find(messageId, attachmentId);
    if (!attachment)
        return;
    if (const auto* reference = std::get_if<chat::Attachment::Reference>(&attachment->payload))
        Q_EMIT revealRequested(qText(reference->path));
}

QImage AttachmentGallery::picture(const QString& messageId, const QString& attachmentId, int maxEdge)
{
    const auto* attachment = find(messageId, attachmentId);
    if (!attachment || attachment->kind != chat::Attachment::Kind::image)
        return {};
    // Only thumbnails are cached; a lightbox picture is decoded anew each time and its larger
    // image is not held here.
    if (maxEdge != kThumbEdge)
        return decodedImage(*attachment, maxEdge);
    if (auto kept = m_thumbs.constFind(attachmentId); kept != m_thumbs.constEnd())
        return *kept;
    // A full cache is emptied as a whole rather than entry by entry, which needs no record of use;
    // thumbnails asked for again are simply decoded again.
    if (m_thumbs.size() >= kKeptPictures)
        m_thumbs.clear();
    auto image = decodedImage(*attachment, maxEdge);
    // A null image is kept too, so a picture that failed to decode is not tried again until the
    // cache is cleared.
    m_thumbs.insert(attachmentId, image);
    return image;
}

AttachmentPicture::AttachmentPicture(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    connect(this, &AttachmentPicture::sourceChanged, this, &AttachmentPicture::reload);
}

void AttachmentPicture::reload()
{
    // Read before m_image is replaced, to compare the old state with the new.
    const bool was = decoded();
    m_image = m_gallery ? m_gallery->picture(m_messageId, m_attachmentId, m_fit ? AttachmentGallery::kLightboxEdge : AttachmentGallery::kThumbEdge) : QImage();
    // Also signals when one picture replaces another, though the flag stays true; only going from
    // no picture to no picture is silent.
    if (was != decoded() || decoded())
        Q_EMIT decodedChanged();
    update();
}

void AttachmentPicture::paint(QPainter* painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF box(width(), height());
    // A 400x200 image in a 100x100 box becomes 100x50 when fitted, and 200x100 when it fills the
    // box.
    const auto scaled = QSizeF(m_image.size()).scaled(box, m_fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    // Centres the image: in that example the fitted one starts at y = 25, the filling one at x =
    // -50, so 50 units stick out on either side for the clip below to cut off.
    const QRectF target((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2, scaled.width(), scaled.height());
    painter->setClipRect(QRectF(QPointF(0, 0), box));
    painter->drawImage(target, m_image);
}

} // namespace kiv::workbench

#include "moc_AttachmentGallery.cpp"
