/*
 * Recognises a picture by its leading bytes alone, so a truncated file with an intact signature
 * still matches.
 */
#include "KivBase/PictureSignature.h"

namespace kiv::base {

std::optional<std::string_view> pictureMediaType(std::string_view bytes)
{
    constexpr std::size_t webpHead = 12;
    if (bytes.starts_with("\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (bytes.starts_with("\xFF\xD8\xFF"))
        return "image/jpeg";
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"))
        return "image/gif";
    // RIFF also wraps WAV and AVI, so the tag after the four-byte size, at bytes 8 to 11, decides.
    if (bytes.size() >= webpHead && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
        return "image/webp";
    return std::nullopt;
}

bool startsAsPicture(std::string_view bytes)
{
    return pictureMediaType(bytes).has_value();
}

} // namespace kiv::base
