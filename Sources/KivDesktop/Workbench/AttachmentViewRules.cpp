/*
 * Turns an attachment into what the workbench displays: symbol names, short texts and a decoded
 * picture. Each function works from its arguments alone and keeps no state. The payload decides
 * the route: bytes held in memory are decoded through a buffer, a reference is opened by its path,
 * and both end in the same bounded reader.
 */
#include "KivWorkbench/AttachmentViewRules.h"

#include "KivChat/AttachmentShrinker.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <array>

namespace kiv::workbench {

namespace {

using Kind = chat::Attachment::Kind;

// In the order of the kinds.
constexpr std::array<std::string_view, 8> kThumbSymbols { "photo", "doc.richtext", "doc.plaintext", "chevron.left.forwardslash.chevron.right",
    "waveform", "play.rectangle", "link", "doc" };
// Indexed by the kind's numeric value like the table above, so a new or moved kind must change
// both. The two differ only at the third and sixth entries.
constexpr std::array<std::string_view, 8> kChipSymbols { "photo", "doc.richtext", "doc.text", "chevron.left.forwardslash.chevron.right",
    "waveform", "video", "link", "doc" };
// Image readers of the platform allocate at most this much for one picture.
constexpr int kReaderAllocationMegabytes = 256;

QImage read(QImageReader& reader, int maxEdge)
{
    reader.setAllocationLimit(kReaderAllocationMegabytes);
    reader.setAutoTransform(true);
    const auto size = reader.size();
    // The size is asked for before decoding, so an oversized picture is refused without allocating
    // its pixels. The product is taken in 64 bits because two int sides can overflow. 8000 x 8000
    // is exactly 64,000,000 and still passes.
    if (!size.isValid() || static_cast<qint64>(size.width()) * size.height() > kMaxPreviewPixels)
        return {};
    // With maxEdge 192, a 4000 x 3000 picture is read at 192 x 144; a smaller one is never
    // enlarged. The bound is square, so a quarter turn by the auto transform still fits.
    if (maxEdge > 0 && std::max(size.width(), size.height()) > maxEdge)
        reader.setScaledSize(size.scaled(maxEdge, maxEdge, Qt::KeepAspectRatio));
    return reader.read();
}

} // namespace

std::string_view thumbSymbol(Kind kind)
{
    return kThumbSymbols[static_cast<std::size_t>(kind)];
}

std::string_view chipSymbol(Kind kind)
{
    return kChipSymbols[static_cast<std::size_t>(kind)];
}

std::string chipTooltip(const chat::Attachment& attachment)
{
    auto tip = fmt::format("{} — {}", attachment.filename, chat::rawValue(attachment.kind));
    if (attachment.wasShrunk)
        tip += fmt::format(" (shrunk from {})", chat::AttachmentShrinker::humanSize(attachment.originalSize));
    if (const auto* reference = std::get_if<chat::Attachment::Reference>(&attachment.payload); reference && attachment.kind == Kind::video)
        tip += "\nReference only — " + reference->path;
    return tip;
}

std::string lightboxCaption(const chat::Attachment& attachment)
{
    return fmt::format("{} — {} bytes", chat::rawValue(attachment.kind), attachment.originalSize);
}

std::string copiedText(const chat::Attachment& attachment)
{
    if (const auto* reference = std::get_if<chat::Attachment::Reference>(&attachment.payload))
        return reference->path;
    return attachment.filename;
}

std::optional<std::string> inlineText(const chat::Attachment& attachment)
{
    if (attachment.kind != Kind::text && attachment.kind != Kind::code)
        return std::nullopt;
    const auto* bytes = std::get_if<chat::Attachment::Bytes>(&attachment.payload);
    if (!bytes || !text::isValidUtf8(bytes->data))
        return std::nullopt;
    return bytes->data;
}

QImage decodedImage(const chat::Attachment& attachment, int maxEdge)
{
    if (const auto* bytes = std::get_if<chat::Attachment::Bytes>(&attachment.payload)) {
        // Wraps the attachment's bytes without copying them. That holds because the decoding ends
        // before this function returns, while the attachment is still there.
        auto data = QByteArray::fromRawData(bytes->data.data(), static_cast<qsizetype>(bytes->data.size()));
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        return read(reader, maxEdge);
    }
    QImageReader reader(QString::fromStdString(std::get<chat::Attachment::Reference>(attachment.payload).path));
    return read(reader, maxEdge);
}

double meterBarHeight(double level, double height)
{
    // For a height of 20, level 0.5 gives 14, level 0.8 gives 22.4 cut to 20, and level 0 gives 2.
    return std::max(2.0, std::min(level * height * 1.4, height));
}

} // namespace kiv::workbench
