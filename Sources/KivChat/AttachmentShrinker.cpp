/*
 * Turns a path or a block of bytes into an attachment sized by the given limits. Both make()
 * overloads first derive the kind; the path overload settles videos and several oversized files
 * from their size alone, and the bytes overload writes videos to a private folder. What remains
 * goes through shrink(), which keeps small content, re-encodes images, extracts PDF text, cuts
 * long text or falls back to a reference or a note. The result records the original size and
 * whether it differs from a plain inline copy.
 */
#include "KivChat/AttachmentShrinker.h"

#include "KivBase/FileDescriptor.h"
#include "KivBase/Files.h"
#include "KivBase/KIVLog.h"
#include "KivBrain/Chat/Prompt/PDFPageReader.h"
#include "KivText/Text.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::chat {
namespace {

namespace fs = std::filesystem;

// Drops only the last extension: "a.tar.gz" becomes "a.tar". A name such as ".png" stays whole, so
// the result is empty only for an empty name.
std::string stem(std::string_view filename)
{
    auto dot = filename.find_last_of('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? filename : filename.substr(0, dot));
}

std::string lastPathComponent(std::string_view path)
{
    auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

Attachment bytesAttachment(std::string filename, Attachment::Kind kind, std::string data, std::string mime,
    std::int64_t originalSize, bool wasShrunk)
{
    return Attachment { Uuid::random(), std::move(filename), kind,
        Attachment::Bytes { std::move(data), std::move(mime) }, originalSize, wasShrunk };
}

// Stands in for content that is not sent itself, so the kind becomes text and wasShrunk is set,
// while originalSize still tells how big the source was.
Attachment note(std::string filename, std::string text, std::int64_t originalSize)
{
    return bytesAttachment(std::move(filename), Attachment::Kind::text, std::move(text), "text/plain", originalSize, true);
}

std::string audioNote(std::string_view filename, std::int64_t size)
{
    return fmt::format("[Audio file too large to inline: {} ({}). Skipped.]", filename, AttachmentShrinker::humanSize(size));
}

std::string fileNote(std::string_view filename, std::int64_t size)
{
    return fmt::format("[File too large to inline: {} ({}). Skipped.]", filename, AttachmentShrinker::humanSize(size));
}

std::string headAndTail(std::string_view head, std::string_view tail, std::int64_t size)
{
    // Counted from the raw pieces, before validUtf8() can change their length. A 300,000-byte file
    // with two pieces of 51,200 omits 197,600 bytes, shown as "193 KB". The pieces are cut at byte
    // offsets and may split a character, hence validUtf8() on both.
    auto omitted = size - static_cast<std::int64_t>(head.size()) - static_cast<std::int64_t>(tail.size());
    return text::validUtf8(head) + "\n\n[… " + AttachmentShrinker::humanSize(omitted) + " omitted …]\n\n"
        + text::validUtf8(tail);
}

Attachment shrinkImage(std::string data, std::string filename, std::string mime, const AttachmentShrinker::Limits& limits)
{
    auto size = static_cast<std::int64_t>(data.size());
    QImage image;
    // Data that Qt cannot decode keeps its bytes and MIME type and goes out as an image, not as a
    // note.
    if (!image.loadFromData(reinterpret_cast<const uchar*>(data.data()), static_cast<int>(data.size())))
        return bytesAttachment(std::move(filename), Attachment::Kind::image, std::move(data), std::move(mime), size, false);
    auto longest = std::max(image.width(), image.height());
    // Stays exactly 1.0 when the edges fit but the file is too heavy; the image is then re-encoded
    // without resizing. An image of 4096 x 3072 with an edge limit of 2048 gets 0.5 and becomes
    // 2048 x 1536.
    double scale = 1.0;
    if (limits.imageMaxEdge < longest)
        scale = static_cast<double>(limits.imageMaxEdge) / longest;
    else if (size <= limits.imageMaxBytes)
        return bytesAttachment(std::move(filename), Attachment::Kind::image, std::move(data), std::move(mime), size, false);
    auto width = static_cast<int>(std::floor(image.width() * scale));
    auto height = static_cast<int>(std::floor(image.height() * scale));
    auto scaled = scale == 1.0 ? image : image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    // The limit is a fraction and Qt wants 0 to 100, so 0.8 becomes 80; rounding keeps a product
    // just under a whole number from losing a step.
    writer.setQuality(static_cast<int>(std::lround(limits.imageJPEGQuality * 100)));
    // JPEG has no alpha channel, so the image is converted to an opaque format first. If scaling
    // or encoding fails, the original bytes are sent; data and filename have not been moved from
    // yet at this point.
    if (scaled.isNull() || !writer.write(scaled.convertToFormat(QImage::Format_RGB32)))
        return bytesAttachment(std::move(filename), Attachment::Kind::image, std::move(data), std::move(mime), size, false);
    // The content is now JPEG, so the name has to follow: "photo.png" becomes "photo.jpg", and an
    // empty name becomes "image.jpg".
    auto name = stem(filename);
    return bytesAttachment((name.empty() ? std::string("image") : name) + ".jpg", Attachment::Kind::image,
        std::string(jpeg.constData(), static_cast<std::size_t>(jpeg.size())), "image/jpeg", size, true);
}

Attachment shrinkPdf(const std::string& data, const std::string& filename, const AttachmentShrinker::Limits& limits)
{
    auto size = static_cast<std::int64_t>(data.size());
    auto cap = static_cast<std::size_t>(limits.pdfTextCap);
    auto pages = brain::chat::readPDFPages(data, cap);
    // Reading can fail in two ways: with an error whose message goes into the note, or without one
    // but with no pages, which is handled next. Both still yield an attachment.
    if (!pages)
        return note(filename, fmt::format("[PDF too large to inline: {} ({}). {}.]", filename, AttachmentShrinker::humanSize(size), pages.error().message),
            size);
    if (!*pages)
        return note(filename, fmt::format("[PDF too large to inline: {} ({}). PDFKit text extraction failed.]", filename,
                                  AttachmentShrinker::humanSize(size)), size);
    std::string text;
    // Pages are joined with a line break where one is missing, and blank pages add nothing. The
    // loop stops once the text is over the cap, so later pages are not copied for nothing.
    for (const std::string& pageText : (*pages)->pages) {
        if (!pageText.empty()) {
            text += pageText;
            if (pageText.back() != '\n')
                text += '\n';
        }
        if (text.size() > cap)
            break;
    }
    // Text of exactly the cap is left alone. The cut is by bytes, so validUtf8() handles a split
    // last character; the default cap of 512,000 is reported as 500 KB.
    if (text.size() > cap)
        text = text::validUtf8(std::string_view(text).substr(0, cap)) + fmt::format("\n\n[…PDF truncated at {} KB…]", cap / 1024);
    return note(stem(filename) + ".txt",
        fmt::format("[PDF: {} — {} → extracted text only]\n\n{}", filename, AttachmentShrinker::humanSize(size), text), size);
}

// Removes attachment files older than their lifetime; errors only mean a file
// stays until the next sweep.
void sweepOldAttachments(const std::string& folder)
{
    std::error_code error;
    auto now = fs::file_time_type::clock::now();
    // With an error code, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        // A successful call clears the error code, so a failure on one entry does not keep the
        // next from being removed. An entry whose time cannot be read stays.
        auto written = entry.last_write_time(error);
        if (!error && now - written > std::chrono::seconds(AttachmentShrinker::kAttachmentLifetimeSeconds))
            fs::remove(entry.path(), error);
    }
}

// The bytes in a new private file; its path, or nothing when it could not
// be written whole.
std::optional<std::string> writePrivateFile(const std::string& folder, std::string_view filename, std::string_view data)
{
    if (auto made = base::createDirectories(folder, 0700); !made) {
        base::KIVLog::warn("the video could not be written: " + made.error().message, "AttachmentShrinker");
        return std::nullopt;
    }
    sweepOldAttachments(folder);
    // The random prefix lets two videos of the same name live side by side, and safeFileName() is
    // applied to the caller's name before it joins the path.
    auto path = folder + "/" + Uuid::random().text() + "-" + base::safeFileName(filename);
    // O_EXCL insists on a new file, so an existing file or link at that path is not written
    // through. Mode 0600 limits access to the owner, as 0700 does for a folder made above.
    base::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) {
        base::KIVLog::warn("the video could not be written: " + systemError("open", path).message, "AttachmentShrinker");
        return std::nullopt;
    }
    while (!data.empty()) {
        auto written = ::write(file.get(), data.data(), data.size());
        if (written <= 0) {
            base::KIVLog::warn("the video could not be written: " + systemError("write", path).message, "AttachmentShrinker");
            return path;
        }
        // write() may take only part of the data, so the loop goes on with the rest.
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return path;
}

// A video handed over as bytes travels by reference to a private copy.
Attachment keptVideo(std::string data, std::string filename, const std::string& folder)
{
    auto size = static_cast<std::int64_t>(data.size());
    auto path = writePrivateFile(folder, filename, data);
    if (!path)
        return note(filename, fileNote(filename, size), size);
    // wasShrunk is true although the video is unchanged: the bytes handed in were replaced by a
    // reference.
    return Attachment { Uuid::random(), std::move(filename), Attachment::Kind::video, Attachment::Reference { *path }, size, true };
}

Attachment shrink(std::string data, std::string filename, std::string mime, Attachment::Kind kind,
    const std::optional<std::string>& sourcePath, const AttachmentShrinker::Limits& limits)
{
    using Kind = Attachment::Kind;
    // Taken before data is moved into a result; the branches below rely on this value.
    auto size = static_cast<std::int64_t>(data.size());
    switch (kind) {
    case Kind::image:
        return shrinkImage(std::move(data), std::move(filename), std::move(mime), limits);
    case Kind::document:
        if (size <= limits.pdfMaxBytes)
            return bytesAttachment(std::move(filename), kind, std::move(data), std::move(mime), size, false);
        return shrinkPdf(data, filename, limits);
    case Kind::text:
    case Kind::code:
        if (size <= limits.textMaxBytes)
            return bytesAttachment(std::move(filename), kind, std::move(data), std::move(mime), size, false);
        {
            auto keep = static_cast<std::size_t>(limits.textHeadTailBytes);
            // The first substr() clamps by itself, but the start of the tail must not go below
            // zero, so the length is capped at the data's size.
            std::string_view all(data);
            auto text = headAndTail(all.substr(0, keep), all.substr(all.size() - std::min(keep, all.size())), size);
            return bytesAttachment(std::move(filename), kind, std::move(text), std::move(mime), size, true);
        }
    case Kind::audio:
        if (size <= limits.audioMaxBytes)
            return bytesAttachment(std::move(filename), kind, std::move(data), std::move(mime), size, false);
        return note(filename, audioNote(filename, size), size);
    // Both makers keep videos as files before they get here.
    case Kind::video:
    case Kind::link:
    case Kind::other:
        break;
    }
    // Reached by the kinds without a case of their own; the result is stored as other.
    if (size <= limits.unknownMaxBytes)
        return bytesAttachment(std::move(filename), Kind::other, std::move(data), std::move(mime), size, false);
    // Only the path overload passes a source. It has already turned files measured over the limit
    // into references, so this catches one that grew before it was read.
    if (sourcePath)
        return Attachment { Uuid::random(), std::move(filename), Kind::other, Attachment::Reference { *sourcePath }, size, true };
    return note(filename, fileNote(filename, size), size);
}

// Reads `count` bytes at `offset`; nothing on a short or failed read.
std::optional<std::string> readRange(std::ifstream& in, std::int64_t offset, std::int64_t count)
{
    std::string bytes(static_cast<std::size_t>(count), '\0');
    // A stream that did not open or has already failed makes the read below fail too, so callers
    // need no separate check.
    in.seekg(offset);
    if (!in.read(bytes.data(), count))
        return std::nullopt;
    return bytes;
}

} // namespace

std::string AttachmentShrinker::humanSize(std::int64_t bytes)
{
    // The unit is chosen before rounding, so 1,048,575 bytes prints as "1024 KB" and one byte more
    // as "1.0 MB".
    double x = static_cast<double>(bytes) / 1024;
    if (x < 1024)
        return fmt::format("{:.0f} KB", x);
    x /= 1024;
    if (x < 1024)
        return fmt::format("{:.1f} MB", x);
    return fmt::format("{:.2f} GB", x / 1024);
}

std::optional<Attachment> AttachmentShrinker::make(const std::string& path, const Limits& limits)
{
    auto filename = lastPathComponent(path);
    auto mime = Attachment::mimeTypeForExtension(fileExtension(filename));
    auto kind = Attachment::kindForMime(mime, filename);
    struct stat info {};
    // stat() follows links, so a link to a regular file counts; folders and devices do not.
    bool known = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    auto size = known ? static_cast<std::int64_t>(info.st_size) : 0;
    // Comes before the check for a known file: a video that cannot be examined still gives a
    // reference, with size 0.
    if (kind == Attachment::Kind::video)
        return Attachment { Uuid::random(), filename, kind, Attachment::Reference { path }, size, false };
    if (!known)
        return std::nullopt;
    // Content over its limit that becomes a note or a reference is never read.
    if (kind == Attachment::Kind::audio && size > limits.audioMaxBytes)
        return note(filename, audioNote(filename, size), size);
    if (kind == Attachment::Kind::other && size > limits.unknownMaxBytes)
        return Attachment { Uuid::random(), filename, kind, Attachment::Reference { path }, size, true };
    if ((kind == Attachment::Kind::text || kind == Attachment::Kind::code) && size > limits.textMaxBytes) {
        std::ifstream in(path, std::ios::binary);
        // Capping at the file size keeps the tail's offset from going negative. For 300,000 bytes
        // the tail starts at 248,800, and only 102,400 bytes are read in total.
        auto keep = std::min(limits.textHeadTailBytes, size);
        auto head = readRange(in, 0, keep);
        auto tail = readRange(in, size - keep, keep);
        if (!head || !tail)
            return std::nullopt;
        return bytesAttachment(filename, kind, headAndTail(*head, *tail, size), mime, size, true);
    }
    auto data = base::readRegularFile(path);
    if (!data)
        return std::nullopt;
    return shrink(std::move(*data), std::move(filename), std::move(mime), kind, path, limits);
}

Attachment AttachmentShrinker::make(std::string data, std::string filename, std::string mime, const std::string& videoFolder, const Limits& limits)
{
    auto kind = Attachment::kindForMime(mime, filename);
    if (kind == Attachment::Kind::video)
        return keptVideo(std::move(data), std::move(filename), videoFolder);
    // Without a source path, oversized unknown content cannot become a reference and ends as a
    // note.
    return shrink(std::move(data), std::move(filename), std::move(mime), kind, std::nullopt, limits);
}

} // namespace kiv::chat
