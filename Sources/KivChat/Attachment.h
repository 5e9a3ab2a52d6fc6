#pragma once

#include "KivBase/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kiv::chat {

// A file attached to a chat message, already made safe to send: the shrinker
// decides whether the content travels inline or as a reference to a file.
struct Attachment {
    enum class Kind { image, document, text, code, audio, video, link, other };

    struct Bytes {
        std::string data;
        std::string mimeType;
        friend bool operator==(const Bytes&, const Bytes&) = default;
    };
    struct Reference {
        // Absolute path of a local file.
        std::string path;
        friend bool operator==(const Reference&, const Reference&) = default;
    };
    using Payload = std::variant<Bytes, Reference>;

    Uuid id { Uuid::random() };
    std::string filename;
    Kind kind { Kind::other };
    Payload payload;
    std::int64_t originalSize { 0 };
    bool wasShrunk { false };

    friend bool operator==(const Attachment&, const Attachment&) = default;

    // The stored MIME type for inline bytes; for a reference, the type its
    // file extension names.
    std::string mimeType() const;
    // Inline bytes in standard Base64; nothing for a reference.
    std::optional<std::string> wireBase64() const;
    // "file://" URL of a reference; nothing for inline bytes.
    std::optional<std::string> referenceURL() const;

    static std::string mimeTypeForExtension(std::string_view extension);
    static Kind kindForMime(std::string_view mime, std::string_view filename);
};

std::string_view rawValue(Attachment::Kind kind);
std::optional<Attachment::Kind> attachmentKind(std::string_view raw);

// The lower-cased extension of a file name, without the dot; empty when none.
std::string fileExtension(std::string_view filename);

} // namespace kiv::chat
