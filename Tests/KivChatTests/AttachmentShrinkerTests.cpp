// Attachments made from real files and bytes: what stays, what is shrunk and
// what becomes a note.

#include "KivBase/Files.h"
#include "KivChat/AttachmentShrinker.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestDocuments.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace kiv::chat {
namespace {

// A PNG of the given size padded to exactly `bytes` (decoders stop at the
// end marker, so the padding does not change the picture).
std::string paddedPng(int width, int height, std::size_t bytes)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    std::string data(png.constData(), static_cast<std::size_t>(png.size()));
    EXPECT_LE(data.size(), bytes);
    data.resize(bytes, '\0');
    return data;
}

// An undecodable picture leaves the image null, which reads as 0 by 0 and fails the size
// comparison. std::get throws if the attachment travels by reference, so calling this also checks
// that the bytes are inline.
QSize decodedSize(const Attachment& attachment)
{
    const auto& bytes = std::get<Attachment::Bytes>(attachment.payload).data;
    QImage image;
    image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    return image.size();
}

// None of these bytes is a video, so nothing is kept in this folder.
const std::string noVideos = "/nonexistent/attachments";

// The returned reference points into the attachment, so the attachment must outlive it. A payload
// held by reference makes std::get throw instead of giving empty text.
const std::string& content(const Attachment& attachment)
{
    return std::get<Attachment::Bytes>(attachment.payload).data;
}

TEST(AttachmentShrinkerTest, HumanSizesAndKinds)
{
    // Units are binary: 500 / 1024 rounds down to 0 KB, and 3,500,000 / 1,048,576 is 3.34, shown
    // with one decimal. Gigabytes get two decimals.
    EXPECT_EQ(AttachmentShrinker::humanSize(500), "0 KB");
    EXPECT_EQ(AttachmentShrinker::humanSize(3'500'000), "3.3 MB");
    // The LL suffix is needed because 3 << 30 does not fit in a 32-bit int.
    EXPECT_EQ(AttachmentShrinker::humanSize(3LL << 30), "3.00 GB");
    // The upper-case extension checks that the lookup ignores case.
    EXPECT_EQ(Attachment::kindForMime(Attachment::mimeTypeForExtension("JSON"), "a.JSON"), Attachment::Kind::code);
    EXPECT_EQ(Attachment::kindForMime(Attachment::mimeTypeForExtension("css"), "a.css"), Attachment::Kind::other);
    EXPECT_EQ(Attachment::kindForMime(Attachment::mimeTypeForExtension("md"), "a.md"), Attachment::Kind::text);
    EXPECT_EQ(Attachment::kindForMime("application/msword", "a.doc"), Attachment::Kind::text);
    EXPECT_EQ(Attachment::mimeTypeForExtension("zip"), "application/octet-stream");
}

TEST(AttachmentShrinkerTest, ImagesAreScaledToTheEdgeLimitOrKeptWhenSmall)
{
    // The longer edge is brought to 2048 and the other follows in proportion: 1000 * 2048 / 3000 =
    // 682.67, cut to 682. The original size counts the padding too, so it is the full 1 << 20
    // bytes.
    auto tall = AttachmentShrinker::make(paddedPng(1000, 3000, 1 << 20), "tall.png", "image/png", noVideos);
    EXPECT_EQ(tall.filename, "tall.jpg");
    EXPECT_EQ(tall.mimeType(), "image/jpeg");
    EXPECT_TRUE(tall.wasShrunk);
    EXPECT_EQ(tall.originalSize, 1 << 20);
    EXPECT_EQ(decodedSize(tall), QSize(682, 2048));

    // Within both the edge limit and the byte limit, the PNG passes through with its name and type
    // unchanged.
    auto small = AttachmentShrinker::make(paddedPng(1024, 768, 500 * 1024), "small.png", "image/png", noVideos);
    EXPECT_EQ(small.filename, "small.png");
    EXPECT_FALSE(small.wasShrunk);
    EXPECT_EQ(small.mimeType(), "image/png");

    // The same 1024 by 768 picture at 3 MB is over the byte limit alone, so it is re-encoded as
    // JPEG without losing pixels. The empty name also shows the fallback name "image".
    auto heavy = AttachmentShrinker::make(paddedPng(1024, 768, 3 << 20), "", "image/png", noVideos);
    EXPECT_EQ(heavy.filename, "image.jpg");
    EXPECT_TRUE(heavy.wasShrunk);
    EXPECT_EQ(decodedSize(heavy), QSize(1024, 768));

    // Bytes that no decoder accepts are passed on untouched under their own type rather than
    // dropped.
    auto broken = AttachmentShrinker::make(std::string(10, 'x'), "broken.png", "image/png", noVideos);
    EXPECT_FALSE(broken.wasShrunk);
    EXPECT_EQ(content(broken), std::string(10, 'x'));
}

TEST(AttachmentShrinkerTest, LargeFilesKeepHeadAndTailOrBecomeNotesWithoutBeingReadWhole)
{
    kiv::test::TempDir folder;
    // Three different letters make the cut points visible: 300 KB in all, of which the first 50
    // and last 50 stay and the 200 in between are only counted in the marker.
    std::string text = std::string(50 * 1024, 'h') + std::string(200 * 1024, 'm') + std::string(50 * 1024, 't');
    ASSERT_TRUE(base::writeFileAtomically(folder.file("long.txt"), text));
    auto longText = AttachmentShrinker::make(folder.file("long.txt"));
    ASSERT_TRUE(longText);
    EXPECT_EQ(content(*longText), std::string(50 * 1024, 'h') + "\n\n[… 200 KB omitted …]\n\n" + std::string(50 * 1024, 't'));
    EXPECT_EQ(longText->mimeType(), "text/plain");
    EXPECT_EQ(longText->kind, Attachment::Kind::text);
    EXPECT_TRUE(longText->wasShrunk);

    // Sparse files: reading them whole would show up as time and memory.
    auto sparse = [&](const std::string& name, off_t size) {
        // The file must exist before resize_file can extend it, hence the stream that is opened
        // and closed at once.
        std::ofstream(folder.file(name)).close();
        std::filesystem::resize_file(folder.file(name), static_cast<std::uintmax_t>(size));
        return folder.file(name);
    };
    auto song = AttachmentShrinker::make(sparse("song.mp3", 30 << 20));
    ASSERT_TRUE(song);
    EXPECT_EQ(song->kind, Attachment::Kind::text);
    EXPECT_TRUE(content(*song).starts_with("[Audio file too large to inline: song.mp3 (30.0 MB)")) << content(*song);

    // A large file of no special kind that is already on disk is sent as a file URL, and still
    // counts as shrunk because its contents are not inline.
    auto archive = AttachmentShrinker::make(sparse("big.zip", 6 << 20));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->kind, Attachment::Kind::other);
    EXPECT_TRUE(archive->wasShrunk);
    EXPECT_EQ(archive->referenceURL(), "file://" + folder.file("big.zip"));

    // The same size given as bytes has no path to point to, so it becomes a text note instead.
    auto archiveBytes = AttachmentShrinker::make(std::string(6 << 20, 'z'), "big.zip", "application/zip", noVideos);
    EXPECT_TRUE(content(archiveBytes).starts_with("[File too large to inline: big.zip (6.0 MB)"));

    // At 4 MB the file is under the PDF limit and stays a document, even though its zero bytes are
    // no real PDF.
    auto pdf = AttachmentShrinker::make(sparse("paper.pdf", 4 << 20));
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->kind, Attachment::Kind::document);
    EXPECT_FALSE(pdf->wasShrunk);

    // Over the limit, text extraction is tried and fails on these bytes, so a note naming the
    // failure takes the place of the document.
    auto notPdf = AttachmentShrinker::make(std::string(6 << 20, 'p'), "paper.pdf", "application/pdf", noVideos);
    EXPECT_EQ(content(notPdf), "[PDF too large to inline: paper.pdf (6.0 MB). PDFKit text extraction failed.]");

    // A missing file gives no attachment at all, not a note.
    EXPECT_FALSE(AttachmentShrinker::make(folder.file("missing.txt")));
}

TEST(AttachmentShrinkerTest, APDFOverItsLimitBecomesItsTextCutAtTheCap)
{
    // The empty second page checks that a page without text still leaves its form feed in the
    // result.
    const std::string pdf = kiv::test::testPDF({ "First page words", "", "Second page words", "Third page" });
    struct Case {
        // The cap counts extracted text only, not the heading or the truncation marker. With 30,
        // the first page takes 17 characters, the two page breaks 4 more, and the remaining 9 are
        // "Second pa".
        std::int64_t textCap;
        std::string text;
    };
    // Poppler ends each page with a form feed, after which a line feed is added.
    const Case cases[] = {
        { 1000, "First page words\n\f\n\f\nSecond page words\n\f\nThird page\n\f\n" },
        { 30, "First page words\n\f\n\f\nSecond pa\n\n[…PDF truncated at 0 KB…]" },
    };
    for (const Case& c : cases) {
        AttachmentLimits limits;
        // A limit of 100 bytes pushes this small PDF into text extraction, so no large document
        // has to be built.
        limits.pdfMaxBytes = 100;
        limits.pdfTextCap = c.textCap;
        auto shrunk = AttachmentShrinker::make(pdf, "paper.pdf", "application/pdf", noVideos, limits);
        EXPECT_EQ(shrunk.filename, "paper.txt");
        EXPECT_TRUE(shrunk.wasShrunk);
        EXPECT_EQ(content(shrunk), "[PDF: paper.pdf — 1 KB → extracted text only]\n\n" + c.text) << c.textCap;
    }
}

TEST(AttachmentShrinkerTest, VideosTravelByReferenceAndDroppedBytesGoToAPrivateFolder)
{
    kiv::test::TempDir folder;
    ASSERT_TRUE(base::writeFileAtomically(folder.file("clip.mov"), "moov"));
    // The type comes from the extension, since four bytes are no playable video. A file already on
    // disk is only pointed to, so nothing counts as shrunk.
    auto byPath = AttachmentShrinker::make(folder.file("clip.mov"));
    ASSERT_TRUE(byPath);
    EXPECT_FALSE(byPath->wasShrunk);
    EXPECT_EQ(byPath->originalSize, 4);
    EXPECT_EQ(byPath->mimeType(), "video/quicktime");

    // The name tries to climb out of the folder with "../", yet the file must land directly in
    // "kept", which does not exist until this call creates it. Unlike the video given by path,
    // this one is marked as shrunk although all its bytes are kept.
    auto dropped = AttachmentShrinker::make("moov", "../clip.mov", "video/quicktime", folder.file("kept"));
    EXPECT_TRUE(dropped.wasShrunk);
    const auto& path = std::get<Attachment::Reference>(dropped.payload).path;
    EXPECT_EQ(base::parentDirectory(path), folder.file("kept"));
    EXPECT_EQ(base::readFile(path).value_or(""), "moov");
    struct stat info {};
    // The mask drops the file type bits from st_mode, leaving the permissions: owner only, for the
    // file and then for its folder.
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(base::parentDirectory(path).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

} // namespace
} // namespace kiv::chat
