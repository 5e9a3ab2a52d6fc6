/*
 * Turns what a drag offers into attachments and hands them on. droppedItems reads the drop's data
 * while the caller still has it, preferring local files over raw image or PDF bytes; readDrop then
 * builds the attachments through m_work and passes them to the caller's callback. handleDrawerDrop
 * is the variant that sends them straight away as one message.
 */
#include "KivChat/AttachmentShrinker.h"
#include "KivDesktop/Shell/DrawerDrop.h"

#include "KivBase/Uuid.h"

#include <fmt/format.h>

#include <QMimeData>

namespace kiv::desktop {

namespace {

// The data types looked for when no file is offered, in order, with the
// extension each stands for; the generic image type names none.
struct DataType {
    const char* mime;
    const char* extension;
};
constexpr DataType kDataTypes[] = {
    { "image/png", "png" },
    { "image/jpeg", "jpeg" },
    { "image/tiff", "tiff" },
    { "image/*", "" },
    { "application/pdf", "pdf" },
};

std::optional<QString> offeredFormat(const QMimeData& mime, std::string_view type)
{
    if (type != "image/*")
        return mime.hasFormat(QString::fromLatin1(type.data(), static_cast<qsizetype>(type.size())))
            ? std::optional(QString::fromLatin1(type.data(), static_cast<qsizetype>(type.size())))
            : std::nullopt;
    // The wildcard takes the first offered format that starts with "image/", so a drop with only
    // image/webp matches here after the three named image types have failed.
    for (const auto& format : mime.formats())
        if (format.startsWith(QStringLiteral("image/")))
            return format;
    return std::nullopt;
}

} // namespace

std::optional<QUrl> urlFromDropItem(const QVariant& item)
{
    QUrl url;
    if (item.typeId() == QMetaType::QUrl)
        url = item.toUrl();
    else if (item.typeId() == QMetaType::QByteArray)
        url = QUrl::fromEncoded(item.toByteArray().trimmed());
    else if (item.typeId() == QMetaType::QString)
        url = QUrl(item.toString().trimmed());
    // A web address such as an https link parses as valid but is not a local file, so it is turned
    // away here.
    if (!url.isValid() || !url.isLocalFile())
        return std::nullopt;
    return url;
}

DroppedItems droppedItems(const QMimeData& mime)
{
    DroppedItems items;
    for (const auto& url : mime.urls())
        if (auto file = urlFromDropItem(url))
            items.filePaths.push_back(file->toLocalFile().toStdString());
    if (!items.filePaths.empty())
        return items;
    for (const auto& type : kDataTypes) {
        auto format = offeredFormat(mime, type.mime);
        if (!format)
            continue;
        auto bytes = mime.data(*format);
        if (!bytes.isEmpty())
            items.data = DroppedItems::Data { bytes.toStdString(), type.extension };
        // The first type offered ends the search even when its data is empty, which leaves `data`
        // unset; a drop with both PNG and PDF gives the PNG.
        break;
    }
    return items;
}

DrawerDrop::DrawerDrop(MainQueue& mainQueue, std::string videoFolder, Send send)
    : m_work(mainQueue)
    , m_videoFolder(std::move(videoFolder))
    , m_send(std::move(send))
{
}

bool DrawerDrop::handleDrawerDrop(const QMimeData& mime)
{
    if (mime.formats().isEmpty())
        return false;
    readDrop(mime, [this](std::vector<chat::Attachment> attachments) { m_send("", attachments); });
    return true;
}

bool DrawerDrop::readDrop(const QMimeData& mime, Deliver deliver)
{
    // The drop is read here and not in the background step, because Qt keeps the mime data only
    // for the duration of the drop event. The work below gets its own copies of the paths, bytes
    // and folder.
    auto items = droppedItems(mime);
    if (items.filePaths.empty() && !items.data)
        return false;
    m_work.run(
        [items = std::move(items), videoFolder = m_videoFolder] {
            std::vector<chat::Attachment> attachments;
            for (const auto& path : items.filePaths)
                if (auto attachment = chat::AttachmentShrinker::make(path))
                    attachments.push_back(std::move(*attachment));
            if (items.data) {
                const auto& data = *items.data;
                // Raw bytes have no file name, so one is made from six characters of a random id,
                // such as "drop-3fa2c1.png"; the generic image type has no extension and ends in
                // ".bin".
                auto name = fmt::format("drop-{}.{}", Uuid::random().text().substr(0, 6), data.extension.empty() ? "bin" : data.extension);
                attachments.push_back(chat::AttachmentShrinker::make(data.bytes, name, chat::Attachment::mimeTypeForExtension(data.extension), videoFolder));
            }
            return attachments;
        },
        [deliver = std::move(deliver)](std::vector<chat::Attachment> attachments) {
            if (!attachments.empty())
                deliver(std::move(attachments));
        });
    return true;
}

} // namespace kiv::desktop

#include "moc_DrawerDrop.cpp"
