/*
 * Turns the feed's counters into one line of colon-joined text and back. current() reads the live
 * counters and passes them to encode, which also serves callers that hold components of their own.
 * In the other direction parse splits the text, checks the version and sends each number through
 * signedDecimal, so one bad piece rejects the whole cursor. Nothing is stored between calls.
 */
#include "KivBrain/ZuZ/ZuZCursor.h"

#include "KivBrain/WireFormats/ZuZContext.h"
#include "KivText/Split.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <vector>

namespace kiv::brain::zuzcursor {

namespace {

constexpr std::size_t pieceCount = 5;

// An optional single sign, then one or more ASCII digits, nothing else.
std::optional<std::int64_t> signedDecimal(std::string_view piece)
{
    bool negative = false;
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    // A second sign is refused here because "+-5" would otherwise be stripped to "-5" and pass as
    // a number.
    if (piece.empty() || piece.front() == '+' || piece.front() == '-')
        return std::nullopt;
    // The minus goes back on before conversion: the lowest 64-bit value, -9223372036854775808, has
    // a magnitude that does not fit and could not be negated afterwards. A plus stays off, since
    // from_chars does not accept one.
    std::string digits = negative ? fmt::format("-{}", piece) : std::string(piece);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Overflow sets the error; trailing text such as the "x" in "12x" only shows in where the
    // conversion stopped.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// Calling an empty std::function would throw, hence the test first.
std::int64_t read(const std::function<std::int64_t()>& counter)
{
    return counter ? counter() : 0;
}

} // namespace

std::string encode(const Components& components)
{
    std::string text = components.version;
    for (auto number : { components.indexSeq, components.reservedSeq, components.streamSeq, components.tombSeq })
        text += fmt::format(":{}", number);
    return text;
}

std::optional<Components> parse(std::string_view text)
{
    auto pieces = text::split(text, ':');
    if (pieces.size() != pieceCount || pieces[0] != zuzwireversion::current)
        return std::nullopt;
    std::array<std::int64_t, pieceCount - 1> numbers {};
    for (std::size_t i = 1; i < pieceCount; ++i) {
        auto number = signedDecimal(pieces[i]);
        if (!number)
            return std::nullopt;
        numbers[i - 1] = *number;
    }
    return Components { std::string(pieces[0]), numbers[0], numbers[1], numbers[2], numbers[3] };
}

std::string current(const Sequences& sequences)
{
    // Each counter is read inside the store that owns it; the three need not
    // come from one moment.
    return encode({ std::string(zuzwireversion::current), read(sequences.latestMemorySeq), 0, read(sequences.latestStreamSeq),
        read(sequences.latestTombstoneSeq) });
}

} // namespace kiv::brain::zuzcursor
