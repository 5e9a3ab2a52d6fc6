/*
 * Maps file names and MIME types to the kind of an attachment, and reads an attachment's payload
 * as a MIME type, Base64 text or a file URL. A path leads through its lower-cased extension to a
 * MIME type, and that type, with the file name as a tie-breaker, leads to a kind. Kinds are turned
 * into their text names and back through one table.
 */
#include "KivChat/Attachment.h"

#include "KivBase/Base64.h"
#include "KivText/Text.h"

#include <array>
#include <utility>

namespace kiv::chat {
namespace {

// Keys are lower case without a dot, because the lookup lower-cases its argument before comparing.
constexpr std::array<std::pair<std::string_view, std::string_view>, 41> kMimeByExtension { {
    { "png", "image/png" }, { "jpg", "image/jpeg" }, { "jpeg", "image/jpeg" }, { "gif", "image/gif" },
    { "webp", "image/webp" }, { "tiff", "image/tiff" }, { "tif", "image/tiff" }, { "heic", "image/heic" },
    { "pdf", "application/pdf" }, { "txt", "text/plain" }, { "md", "text/markdown" },
    { "markdown", "text/markdown" }, { "rtf", "application/rtf" }, { "json", "application/json" },
    { "csv", "text/csv" }, { "yaml", "application/yaml" }, { "yml", "application/yaml" },
    { "html", "text/html" }, { "htm", "text/html" }, { "xml", "application/xml" },
    { "swift", "text/x-swift" }, { "py", "text/x-python" }, { "js", "application/javascript" },
    { "ts", "application/typescript" }, { "go", "text/x-go" }, { "rs", "text/x-rust" }, { "c", "text/x-c" },
    { "h", "text/x-c" }, { "cpp", "text/x-c++" }, { "cc", "text/x-c++" }, { "hpp", "text/x-c++" },
    { "java", "text/x-java" }, { "rb", "text/x-ruby" }, { "sh", "application/x-sh" }, { "mp4", "video/mp4" },
    { "mov", "video/quicktime" }, { "m4v", "video/x-m4v" }, { "avi", "video/x-msvideo" },
    { "webm", "video/webm" }, { "mkv", "video/x-matroska" }, { "mp3", "audio/mpeg" },
} };
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kAudioMimeByExtension { {
    { "m4a", "audio/mp4" }, { "wav", "audio/wav" }, { "flac", "audio/flac" }, { "ogg", "audio/ogg" },
} };

// Looked at only after the MIME type has been found to be textual; an extension here does not make
// a file code by itself. "css" has no entry in the MIME tables, so it counts only when the caller
// supplies a type such as text/css.
constexpr std::array<std::string_view, 21> kCodeExtensions { "swift", "py", "js", "ts", "go", "rs", "c", "h",
    "cpp", "cc", "hpp", "java", "rb", "sh", "json", "yaml", "yml", "html", "htm", "xml", "css" };

constexpr std::array<std::string_view, 5> kWordProcessingMimes { "application/rtf", "application/x-rtf",
    "application/msword", "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    "application/vnd.oasis.opendocument.text" };

// The order must match Attachment::Kind, because rawValue() indexes this table with the enum value
// and attachmentKind() casts the index back. A kind added in one place needs its name at the same
// position here.
constexpr std::array<std::string_view, 8> kKindNames { "image", "document", "text", "code", "audio", "video",
    "link", "other" };

template <typename Range>
bool contains(const Range& range, std::string_view value)
{
    for (const auto& item : range)
        if (item == value)
            return true;
    return false;
}

} // namespace

// "/tmp/Archive.tar.GZ" gives "gz". The directory goes first, so a dot in a folder name is not
// taken for an extension. ".bashrc" gives nothing because its only dot leads the name, and "name."
// gives an empty string too.
std::string fileExtension(std::string_view filename)
{
    auto slash = filename.find_last_of('/');
    if (slash != std::string_view::npos)
        filename.remove_prefix(slash + 1);
    auto dot = filename.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return text::lowercased(filename.substr(dot + 1));
}

std::string Attachment::mimeTypeForExtension(std::string_view extension)
{
    auto lower = text::lowercased(extension);
    for (const auto& [ext, mime] : kMimeByExtension)
        if (ext == lower)
            return std::string(mime);
    for (const auto& [ext, mime] : kAudioMimeByExtension)
        if (ext == lower)
            return std::string(mime);
    return "application/octet-stream";
}

// The first matching rule wins and the comparison is case-sensitive. With application/json,
// "data.json" is code but a name without an extension is text; text/csv with "table.csv" is text.
// An application/octet-stream type falls through to other.
Attachment::Kind Attachment::kindForMime(std::string_view mime, std::string_view filename)
{
    if (mime.starts_with("image/"))
        return Kind::image;
    if (mime.starts_with("video/"))
        return Kind::video;
    if (mime.starts_with("audio/"))
        return Kind::audio;
    if (mime == "application/pdf")
        return Kind::document;
    if (mime.starts_with("text/") || mime == "application/json" || mime == "application/xml" || mime == "application/yaml")
        return contains(kCodeExtensions, fileExtension(filename)) ? Kind::code : Kind::text;
    if (mime == "application/javascript" || mime == "application/typescript" || mime == "application/x-sh")
        return Kind::code;
    if (contains(kWordProcessingMimes, mime))
        return Kind::text;
    return Kind::other;
}

std::string Attachment::mimeType() const
{
    if (const auto* bytes = std::get_if<Bytes>(&payload))
        return bytes->mimeType;
    // The payload has just two alternatives, so std::get cannot throw here once Bytes is ruled
    // out.
    return mimeTypeForExtension(fileExtension(std::get<Reference>(payload).path));
}

std::optional<std::string> Attachment::wireBase64() const
{
    if (const auto* bytes = std::get_if<Bytes>(&payload))
        return base::base64Encode(bytes->data);
    return std::nullopt;
}

std::optional<std::string> Attachment::referenceURL() const
{
    if (const auto* reference = std::get_if<Reference>(&payload))
        return "file://" + reference->path;
    return std::nullopt;
}

std::string_view rawValue(Attachment::Kind kind)
{
    return kKindNames[static_cast<std::size_t>(kind)];
}

// Matches the exact lower-case name; an unknown one gives nothing, so the caller chooses the
// fallback.
std::optional<Attachment::Kind> attachmentKind(std::string_view raw)
{
    for (std::size_t i = 0; i < kKindNames.size(); ++i)
        if (kKindNames[i] == raw)
            return static_cast<Attachment::Kind>(i);
    return std::nullopt;
}

} // namespace kiv::chat
