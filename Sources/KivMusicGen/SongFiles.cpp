/*
 * Turns a song title into the start of a file name, and writes a song's bytes under such a start
 * plus the time in seconds. The two functions don't call each other: saveSong only shortens the
 * stem it is given, so slashes and colons must have been replaced by songFileStem before.
 */
#include "KivMusicGen/SongFiles.h"

#include "KivBase/Files.h"
#include "KivText/Text.h"

#include <fmt/format.h>

namespace kiv::musicgen {

namespace {

constexpr std::size_t kStemCharacters = 50;
constexpr std::size_t kMaxFileNameBytes = 255;
// Room for the "-100" writeNewFile may add.
constexpr std::size_t kCounterBytes = 4;

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// Cut at a code point's start, never inside one.
std::string cutToBytes(std::string text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    auto end = limit;
    // text[end] is the first byte to go. While it is a UTF-8 continuation byte the cut would split
    // a character, so it moves back to that character's first byte.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

} // namespace

std::string songFileStem(std::string_view title)
{
    std::string replaced;
    replaced.reserve(title.size());
    for (char c : title) {
        if (c == '"')
            continue;
        replaced += (c == '/' || c == ':') ? '-' : c;
    }
    auto cut = text::characterPrefix(replaced, kStemCharacters);
    std::string stem;
    stem.reserve(cut.size());
    for (char c : cut) {
        // Asking whether the stem is still empty drops a whole run of leading dots: "..a" becomes
        // "a", while "a.b" keeps its dot.
        if (isControl(static_cast<unsigned char>(c)) || (stem.empty() && c == '.'))
            continue;
        stem += c;
    }
    return stem;
}

Expected<std::string> saveSong(const std::string& folder, std::string_view stem, std::string_view bytes, std::chrono::system_clock::time_point now)
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    auto suffix = fmt::format("_{}.mp3", seconds);
    // Only the stem is shortened, so the time and extension survive. A ten-digit time makes a
    // 15-byte suffix, which leaves the stem 255 - 4 - 15 = 236 bytes.
    auto name = cutToBytes(std::string(stem), kMaxFileNameBytes - kCounterBytes - suffix.size()) + suffix;
    return base::writeNewFile(folder + "/" + name, bytes);
}

} // namespace kiv::musicgen
