#pragma once

#include "KivChat/Attachment.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::chat {

// The size limits of attachments; the defaults are the only ones in use.
struct AttachmentLimits {
    std::int64_t imageMaxBytes { 2'097'152 };
    std::int64_t imageMaxEdge { 2048 };
    double imageJPEGQuality { 0.8 };
    std::int64_t pdfMaxBytes { 5'242'880 };
    std::int64_t pdfTextCap { 512'000 };
    std::int64_t textMaxBytes { 204'800 };
    std::int64_t textHeadTailBytes { 51'200 };
    std::int64_t audioMaxBytes { 26'214'400 };
    std::int64_t unknownMaxBytes { 5'242'880 };
};

// The one place that turns a file or a block of bytes into an attachment that
// is safe to send: small content stays as it is, images are scaled and
// re-encoded, PDFs become their text, long text keeps its head and tail,
// videos travel by reference and oversized audio or unknown files become a
// one-line note. Never fails: content it cannot shrink is sent as it is.
class AttachmentShrinker {
public:
    using Limits = AttachmentLimits;

    // A local file; nothing when a file other than a video cannot be read.
    static std::optional<Attachment> make(const std::string& path, const Limits& limits = {});
    // Bytes already in memory (a drop, a paste, a snapshot). A video among
    // them is kept as a private file in `videoFolder` (the data layout's
    // attachments folder), whose old files are swept on each write.
    static Attachment make(std::string data, std::string filename, std::string mime, const std::string& videoFolder, const Limits& limits = {});

    // 500 -> "0 KB", 3,500,000 -> "3.3 MB".
    static std::string humanSize(std::int64_t bytes);
    // Files in the attachment folder are kept this long.
    static constexpr std::int64_t kAttachmentLifetimeSeconds = 24 * 60 * 60;
};

} // namespace kiv::chat
