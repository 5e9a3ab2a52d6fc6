/*
 * Cuts text into pieces that are views into the caller's text, so that text must outlive them
 * unless copies turns them into owned strings. The splitting loops shorten their own view from the
 * front after each separator, and append decides whether an empty piece is stored. lines builds on
 * split, while piecesBetweenEveryBreak walks the bytes itself.
 */
#include "KivText/Split.h"

namespace kiv::text {

namespace {

void append(std::vector<std::string_view>& pieces, std::string_view piece, EmptyPieces empty)
{
    if (empty == EmptyPieces::keep || !piece.empty())
        pieces.push_back(piece);
}

} // namespace

std::vector<std::string_view> split(std::string_view text, std::string_view separator, EmptyPieces empty)
{
    std::vector<std::string_view> pieces;
    if (separator.empty()) {
        // An empty separator would be found at offset 0 every time and remove nothing, so the loop
        // below would never end; the whole text is one piece instead.
        append(pieces, text, empty);
        return pieces;
    }
    while (true) {
        auto at = text.find(separator);
        append(pieces, text.substr(0, at), empty);
        if (at == std::string_view::npos)
            return pieces;
        text.remove_prefix(at + separator.size());
    }
}

std::vector<std::string_view> split(std::string_view text, char separator, EmptyPieces empty)
{
    return split(text, std::string_view(&separator, 1), empty);
}

std::vector<std::string_view> splitAtAny(std::string_view text, std::string_view separators, EmptyPieces empty)
{
    std::vector<std::string_view> pieces;
    while (true) {
        auto at = text.find_first_of(separators);
        append(pieces, text.substr(0, at), empty);
        if (at == std::string_view::npos)
            return pieces;
        text.remove_prefix(at + 1);
    }
}

std::vector<std::string_view> lines(std::string_view text, EmptyPieces empty)
{
    // Empty pieces are kept here because a blank line in CR LF text is still "\r" at this point;
    // append applies the caller's choice once the carriage return is gone.
    auto pieces = split(text, '\n', EmptyPieces::keep);
    std::vector<std::string_view> result;
    result.reserve(pieces.size());
    for (auto line : pieces) {
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        append(result, line, empty);
    }
    return result;
}

std::vector<std::string_view> piecesBetweenEveryBreak(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size();) {
        auto byte = static_cast<unsigned char>(text[at]);
        std::size_t breakLength = 0;
        // Stepping by single bytes is enough: no byte of a multi-byte UTF-8 character lies in this
        // range.
        if (byte >= 0x0A && byte <= 0x0D)
            breakLength = 1;
        else if (text.substr(at, 2) == "\xC2\x85")
            breakLength = 2;
        else if (text.substr(at, 3) == "\u2028" || text.substr(at, 3) == "\u2029")
            breakLength = 3;
        if (breakLength == 0) {
            ++at;
            continue;
        }
        pieces.push_back(text.substr(start, at - start));
        at += breakLength;
        start = at;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::vector<std::string> copies(const std::vector<std::string_view>& pieces)
{
    return { pieces.begin(), pieces.end() };
}

} // namespace kiv::text
