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

std::vector<std::string> copies(const std::vector<std::string_view>& pieces)
{
    return { pieces.begin(), pieces.end() };
}

} // namespace kiv::text
