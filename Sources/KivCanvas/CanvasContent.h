#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::canvas {

// An image carried inside the content as a Base64 data URL.
struct EmbeddedImage {
    std::string bytes;
    std::string mimeType;
};

// The first "data:image/<png|jpeg|jpg|webp|gif>;base64,<payload>" in the
// text (kinds in lower case only), decoded. Nothing when there is none, the
// payload does not decode, or it would decode to more than `maxBytes`.
std::optional<EmbeddedImage> extractEmbeddedImage(std::string_view text, std::size_t maxBytes);

// Begins with a doctype or <html>, or holds one of the common block tags,
// in any letter case.
bool looksLikeHTML(std::string_view content);

// The content, trimmed, when it is one file, http or https address whose
// path ends in a video file extension (any letter case).
std::optional<std::string> videoReferenceURL(std::string_view content);

} // namespace kiv::canvas
