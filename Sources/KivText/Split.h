#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiv::text {

enum class EmptyPieces { keep, drop };

// The pieces of `text` between occurrences of `separator`, in order, as views
// into `text`; a text without the separator is one piece, and with `keep` an
// empty text is one empty piece.
std::vector<std::string_view> split(std::string_view text, std::string_view separator, EmptyPieces empty = EmptyPieces::keep);
std::vector<std::string_view> split(std::string_view text, char separator, EmptyPieces empty = EmptyPieces::keep);
// The same where any one of `separators` separates, as words between blanks.
std::vector<std::string_view> splitAtAny(std::string_view text, std::string_view separators, EmptyPieces empty = EmptyPieces::drop);

// The lines of `text`: split at line feeds, a carriage return that ends a
// line belonging to the break. What follows the last line feed is the last
// line (an empty one when the text ends with a line feed).
std::vector<std::string_view> lines(std::string_view text, EmptyPieces empty = EmptyPieces::keep);

// The pieces between line breaks where every one of U+000A to U+000D, U+0085,
// U+2028 and U+2029 breaks by itself: a CR LF pair leaves an empty piece
// between its two characters, and a final break a final empty piece.
std::vector<std::string_view> piecesBetweenEveryBreak(std::string_view text);

// Owned copies of the pieces, for results that outlive the text.
std::vector<std::string> copies(const std::vector<std::string_view>& pieces);

} // namespace kiv::text
