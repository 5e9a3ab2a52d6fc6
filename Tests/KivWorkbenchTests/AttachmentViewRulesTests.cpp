// What the tiles, the chips and the lightbox show of an attachment, and
// which drags the input row takes.

#include "KivChat/AttachmentShrinker.h"
#include "KivWorkbench/AttachmentViewRules.h"
#include "KivWorkbench/MessageInputRowDropTypes.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QMimeData>

#include <gtest/gtest.h>

namespace kiv::workbench::test {
namespace {

using chat::Attachment;

// Makes an attachment whose bytes are in memory, as opposed to one that only refers to a path.
Attachment held(Attachment::Kind kind, std::string filename, std::string data, std::string mime = "application/octet-stream")
{
    Attachment attachment;
    attachment.kind = kind;
    attachment.filename = std::move(filename);
    // The size must be taken before `data` is moved into the payload, since a moved-from string no
    // longer has a dependable length.
    attachment.originalSize = static_cast<std::int64_t>(data.size());
    attachment.payload = Attachment::Bytes { std::move(data), std::move(mime) };
    return attachment;
}

std::string pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A QImage made from a size starts with undefined pixels, so it is filled before it is saved.
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer has to be open for writing before the image is saved into it; the encoded bytes
    // then land in `bytes`.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A PNG whose header claims a size the reader must refuse before decoding.
std::string pngHeaderClaiming(quint32 width, quint32 height)
{
    // Starts from a real picture of one pixel, so that everything apart from the size and its
    // checksum stays well formed.
    auto png = pngOf(1, 1);
    // PNG stores numbers with the highest byte first. For 9000, which is 0x2328, the four bytes
    // written are 00 00 23 28.
    auto put = [&](std::size_t at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
    };
    // The IHDR chunk's width and height follow the 8-byte signature and the
    // chunk's length and type; its CRC covers the type and the 13 data bytes.
    put(16, width);
    put(20, height);
    // Computes the CRC-32 that PNG uses, bit by bit. With a stale checksum the header would be
    // rejected as damaged, and the test would never get as far as the size check.
    quint32 crc = 0xffffffffu;
    // From the chunk type at 12 up to, but not including, the stored checksum at 29: 4 + 13 = 17
    // bytes.
    for (std::size_t i = 12; i < 29; ++i) {
        // The cast keeps a byte above 0x7f from being sign-extended and flipping the upper bits of
        // the checksum.
        crc ^= static_cast<unsigned char>(png[i]);
        // Subtracting the lowest bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied only when that bit was set.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    // The checksum is stored complemented, as CRC-32 requires.
    put(29, ~crc);
    return png;
}

TEST(AttachmentViewRulesTest, TooltipsCaptionsAndWhatCopyTakes)
{
    auto report = held(Attachment::Kind::document, "report.pdf", std::string(48213, 'x'));
    EXPECT_EQ(lightboxCaption(report), "document — 48213 bytes");
    EXPECT_EQ(copiedText(report), "report.pdf");
    EXPECT_EQ(chipTooltip(report), "report.pdf — document");
    report.wasShrunk = true;
    // 3,500,000 / 1,048,576 is about 3.34, shown as 3.3 MB. The size from before the shrinking is
    // what the tooltip quotes.
    report.originalSize = 3'500'000;
    EXPECT_EQ(chipTooltip(report), "report.pdf — document (shrunk from 3.3 MB)");

    Attachment clip;
    clip.kind = Attachment::Kind::video;
    clip.filename = "clip.mov";
    // Holds a path and no bytes. Copying such an attachment gives the path, where one held in
    // memory gives its file name.
    clip.payload = Attachment::Reference { "/home/me/clip.mov" };
    EXPECT_EQ(chipTooltip(clip), "clip.mov — video\nReference only — /home/me/clip.mov");
    EXPECT_EQ(copiedText(clip), "/home/me/clip.mov");
    // Tiles and chips use separate symbol sets, so the same kind is checked in both.
    EXPECT_EQ(thumbSymbol(Attachment::Kind::video), "play.rectangle");
    EXPECT_EQ(chipSymbol(Attachment::Kind::video), "video");
    EXPECT_EQ(thumbSymbol(Attachment::Kind::text), "doc.plaintext");
    EXPECT_EQ(chipSymbol(Attachment::Kind::text), "doc.text");

    // 1,047,552 is exactly 1023 × 1024. One byte short of a megabyte rounds up to "1024 KB" and
    // not "1.0 MB", because the unit is chosen from the byte count before rounding.
    EXPECT_EQ(chat::AttachmentShrinker::humanSize(1'047'552), "1023 KB");
    EXPECT_EQ(chat::AttachmentShrinker::humanSize(1'048'575), "1024 KB");
    EXPECT_EQ(chat::AttachmentShrinker::humanSize(1'048'576), "1.0 MB");
}

TEST(AttachmentViewRulesTest, OnlyTextAndCodeInMemoryThatIsUtf8ShowAsText)
{
    EXPECT_EQ(inlineText(held(Attachment::Kind::code, "main.cpp", "int main() {}\n")), "int main() {}\n");
    // The kind is right but the bytes are not UTF-8; in the next line the bytes are fine but the
    // kind is not one shown as text.
    EXPECT_EQ(inlineText(held(Attachment::Kind::text, "bad.txt", "\xff\xfe broken")), std::nullopt);
    EXPECT_EQ(inlineText(held(Attachment::Kind::document, "a.pdf", "plain words")), std::nullopt);
    // Code by its kind, but only a path is held, so there is no text to show.
    Attachment referenced;
    referenced.kind = Attachment::Kind::code;
    referenced.payload = Attachment::Reference { "/tmp/main.cpp" };
    EXPECT_EQ(inlineText(referenced), std::nullopt);
}

TEST(AttachmentViewRulesTest, PicturesDecodeScaledAndRefuseBrokenOrHugeImages)
{
    auto photo = held(Attachment::Kind::image, "photo.png", pngOf(800, 400), "image/png");
    // A limit of 0 means full size. With 192 the picture keeps its proportions: 400 × 192 / 800 =
    // 96.
    EXPECT_EQ(decodedImage(photo, 0).size(), QSize(800, 400));
    EXPECT_EQ(decodedImage(photo, 192).size(), QSize(192, 96));
    // The bytes decide, not the declared type: what cannot be decoded gives a null image.
    EXPECT_TRUE(decodedImage(held(Attachment::Kind::image, "x.png", "not an image", "image/png"), 0).isNull());
    // 9000 × 9000 is 81 megapixels; 7000 × 7000, 49, passes the size check
    // (and then fails for want of pixel data).
    EXPECT_TRUE(decodedImage(held(Attachment::Kind::image, "huge.png", pngHeaderClaiming(9000, 9000), "image/png"), 0).isNull());
    // Asks Qt directly for the size, which it takes from the header without decoding the pixels.
    // This shows that the forged header can be read, so a refusal is not owed to a broken
    // checksum.
    QImageReader claimed;
    auto header = QByteArray::fromStdString(pngHeaderClaiming(7000, 7000));
    // The buffer only points to `header`, and the reader only to the buffer, so both must stay
    // alive while the size is read.
    QBuffer buffer(&header);
    claimed.setDevice(&buffer);
    EXPECT_EQ(claimed.size(), QSize(7000, 7000)) << "the forged header is read as a real one";
}

TEST(AttachmentViewRulesTest, MeterBarsStayBetweenTwoPointsAndTheMetersHeight)
{
    // Silence still gives a bar of 2 and full level fills the meter. Between them the height is
    // not simply proportional: level 0.5 gives 11.2 of 16, not 8.
    EXPECT_EQ(meterBarHeight(0, 16), 2);
    EXPECT_EQ(meterBarHeight(1.0, 16), 16);
    EXPECT_NEAR(meterBarHeight(0.5, 16), 11.2, 1e-9);
}

TEST(MessageInputRowDropTypesTest, FilesImagesDocumentsAndTextAreTakenAnEmptyDragIsNot)
{
    QMimeData text;
    text.setText("just words");
    QMimeData png;
    // The content is not a real picture, nor is the one below a real document: a drag is judged by
    // the formats it offers, not by its data.
    png.setData("image/png", "PNG");
    QMimeData docx;
    docx.setData("application/vnd.openxmlformats-officedocument.wordprocessingml.document", "PK");
    QMimeData nothing;
    // Goes through pointers because QMimeData is a QObject and cannot be copied into the list.
    for (const auto* mime : { &text, &png, &docx })
        EXPECT_TRUE(MessageInputRowDropTypes::offersAny(*mime, MessageInputRowDropTypes::acceptedDropTypes())) << mime->formats().join(',').toStdString();
    EXPECT_FALSE(MessageInputRowDropTypes::offersAny(nothing, MessageInputRowDropTypes::acceptedDropTypes()));
    EXPECT_TRUE(MessageInputRowDropTypes::offersAny(png, MessageInputRowDropTypes::canvasDropTypes()));
    // Fixes the number of document types, so adding or removing one means changing this line as
    // well.
    EXPECT_EQ(MessageInputRowDropTypes::docTypes().size(), 15);
}

} // namespace
} // namespace kiv::workbench::test
