#include "KivBase/PictureSignature.h"

namespace kiv::base {

bool startsAsPicture(std::string_view bytes)
{
    constexpr std::size_t webpHead = 12;
    if (bytes.starts_with("\x89PNG\r\n\x1a\n") || bytes.starts_with("\xFF\xD8\xFF"))
        return true;
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"))
        return true;
    return bytes.size() >= webpHead && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP";
}

} // namespace kiv::base
