/*
 * Turns a label from outside into text fit to show, or into a fallback. safeDisplay() runs
 * sanitize() first and then the two script tests on its result. The order matters, since
 * compatibility forms and hidden characters must be gone before letters are sorted by script. The
 * work is done on ICU strings, by code point for scripts and by user-perceived character for what
 * is kept. No state is held between calls.
 */
#include "KivMesh/Trust/MeshLabelSanitizer.h"

#include "KivText/Text.h"
#include "KivText/Unicode.h"

#include <unicode/normalizer2.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace kiv::mesh {

namespace {

constexpr std::array<char32_t, 5> zeroWidth { 0x200B, 0x200C, 0x200D, 0xFEFF, 0x2060 };

// Small letters come first, then capitals. Only letters in this table count as imitating Latin, so
// one Cyrillic letter outside it, such as 0x0434, clears a whole label in
// isPureScriptConfusable().
constexpr std::array<char32_t, 28> cyrillicLookAlikes { 0x0430, 0x0435, 0x043E, 0x0440, 0x0441, 0x0445, 0x0443, 0x0456, 0x0458, 0x043A,
    0x0432, 0x043D, 0x043C, 0x0455, 0x0410, 0x0412, 0x0415, 0x041A, 0x041C, 0x041D, 0x041E, 0x0420, 0x0421, 0x0422, 0x0425, 0x0405,
    0x0406, 0x0408 };

constexpr std::array<char32_t, 21> greekLookAlikes { 0x03B1, 0x03BF, 0x03C5, 0x03C1, 0x03BA, 0x03BD, 0x03B9, 0x0395, 0x0396, 0x0397,
    0x0399, 0x039A, 0x039C, 0x039D, 0x039F, 0x03A1, 0x03A4, 0x03A5, 0x03A7, 0x0392, 0x0391 };

template <std::size_t N>
bool among(const std::array<char32_t, N>& set, char32_t scalar)
{
    return std::find(set.begin(), set.end(), scalar) != set.end();
}

// The two control blocks, with DEL (0x7F) at the start of the second. Tab and line breaks fall in
// the first, so they are removed, not turned into spaces.
bool isControl(char32_t scalar) { return scalar <= 0x1F || (scalar >= 0x7F && scalar <= 0x9F); }

// Steps by code point, not by UTF-16 unit, so a character beyond 0xFFFF comes out as one value and
// not as two surrogates.
std::vector<char32_t> scalarsOf(const icu::UnicodeString& text)
{
    std::vector<char32_t> scalars;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
        scalars.push_back(static_cast<char32_t>(text.char32At(i)));
    return scalars;
}

// Folds compatibility forms, for example a full-width A (0xFF21) to a plain A, which
// letterScript() then knows as Latin. If ICU fails, the text goes on unchanged.
icu::UnicodeString nfkc(const icu::UnicodeString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto* normalizer = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status) || !normalizer)
        return text;
    auto normalized = normalizer->normalize(text, status);
    return U_FAILURE(status) ? text : normalized;
}

// Embeddings, overrides and isolates, which reorder the text shown after them.
bool isBidiControl(char32_t scalar) { return (scalar >= 0x202A && scalar <= 0x202E) || (scalar >= 0x2066 && scalar <= 0x2069); }

bool keepsCluster(const icu::UnicodeString& cluster)
{
    auto scalars = scalarsOf(cluster);
    if (scalars.empty() || (scalars.size() == 1 && among(zeroWidth, scalars.front())))
        return false;
    return std::none_of(scalars.begin(), scalars.end(), isControl);
}

// Bidirectional controls go wherever they stand, even inside a character;
// a lone zero-width character goes (a joiner inside an emoji stays), and a
// character holding a control character goes whole.
icu::UnicodeString withoutInvisibleClusters(const icu::UnicodeString& text)
{
    // This pass must come before the split into characters, because a control left in place could
    // change where one character ends and the next begins.
    icu::UnicodeString visible;
    for (auto scalar : scalarsOf(text)) {
        if (!isBidiControl(scalar))
            visible.append(static_cast<UChar32>(scalar));
    }
    icu::UnicodeString kept;
    int32_t start = 0;
    text::forEachCharacterEnd(visible, [&](int32_t end) {
        icu::UnicodeString cluster(visible, start, end - start);
        if (keepsCluster(cluster))
            kept.append(cluster);
        start = end;
        return true;
    });
    return kept;
}

// Splits at plain spaces and joins the pieces that are not empty, so " a  b " becomes "a b".
std::string singleSpaced(std::string_view text)
{
    std::string joined;
    std::size_t at = 0;
    // The test is <= because a trailing space leaves `at` equal to the size, where substr() is
    // still valid and gives an empty piece.
    while (at <= text.size()) {
        auto space = text.find(' ', at);
        auto piece = text.substr(at, space == std::string_view::npos ? std::string_view::npos : space - at);
        if (!piece.empty()) {
            if (!joined.empty())
                joined += ' ';
            joined += piece;
        }
        if (space == std::string_view::npos)
            break;
        at = space + 1;
    }
    return joined;
}

} // namespace

// Spaces are collapsed after the removals, since dropping a character between two spaces leaves
// them side by side. The cap comes last, so removed characters do not use up maxLength.
std::string MeshLabelSanitizer::sanitize(std::string_view label)
{
    auto cleaned = text::toUtf8(withoutInvisibleClusters(nfkc(text::toUnicode(label))));
    auto trimmed = text::trimmedWhitespace(singleSpaced(cleaned));
    return text::characterPrefix(trimmed, maxLength);
}

// Digits, punctuation and scripts outside these ranges give nothing, and both script tests pass
// over them.
std::optional<MeshLabelSanitizer::LetterScript> MeshLabelSanitizer::letterScript(char32_t c)
{
    auto in = [c](char32_t low, char32_t high) { return c >= low && c <= high; };
    if (in(0x41, 0x5A) || in(0x61, 0x7A) || in(0xC0, 0x2AF) || in(0x1E00, 0x1EFF))
        return LetterScript::latin;
    if (in(0x0400, 0x052F) || in(0x2DE0, 0x2DFF) || in(0xA640, 0xA69F))
        return LetterScript::cyrillic;
    if (in(0x0370, 0x03FF) || in(0x1F00, 0x1FFF))
        return LetterScript::greek;
    if (in(0x0590, 0x05FF))
        return LetterScript::hebrew;
    if (in(0x0530, 0x058F))
        return LetterScript::armenian;
    if (in(0x0600, 0x06FF) || in(0x0750, 0x077F) || in(0x08A0, 0x08FF) || in(0xFB50, 0xFDFF) || in(0xFE70, 0xFEFF))
        return LetterScript::arabic;
    return std::nullopt;
}

// True at the first letter whose script differs from the one before: Latin "a" then Cyrillic
// 0x0430 is mixed, while "a-1" is not.
bool MeshLabelSanitizer::isMixedScript(std::string_view label)
{
    std::optional<LetterScript> seen;
    for (auto scalar : scalarsOf(text::toUnicode(label))) {
        auto script = letterScript(scalar);
        if (!script)
            continue;
        if (seen && *seen != *script)
            return true;
        seen = script;
    }
    return false;
}

// True when the letters are all Cyrillic or all Greek and each is in its table: 0x0441 0x043E
// 0x0440 0x0430 is refused, though it reads like Latin "copa". Mixed labels give false here, as
// isMixedScript() answers for them.
bool MeshLabelSanitizer::isPureScriptConfusable(std::string_view label)
{
    std::optional<LetterScript> first;
    std::vector<char32_t> letters;
    for (auto scalar : scalarsOf(text::toUnicode(label))) {
        auto script = letterScript(scalar);
        if (!script)
            continue;
        if (first && *first != *script)
            return false;
        first = script;
        letters.push_back(scalar);
    }
    // A label without a known letter, such as "123", imitates nothing. It also must leave here,
    // since all_of() is true for an empty list.
    if (!first)
        return false;
    switch (*first) {
    case LetterScript::cyrillic:
        return std::all_of(letters.begin(), letters.end(), [](char32_t c) { return among(cyrillicLookAlikes, c); });
    case LetterScript::greek:
        return std::all_of(letters.begin(), letters.end(), [](char32_t c) { return among(greekLookAlikes, c); });
    case LetterScript::latin:
    case LetterScript::hebrew:
    case LetterScript::armenian:
    case LetterScript::arabic:
        return false;
    }
    return false;
}

std::string MeshLabelSanitizer::safeDisplay(std::string_view label, std::string_view fallback)
{
    auto cleaned = sanitize(label);
    if (cleaned.empty() || isMixedScript(cleaned) || isPureScriptConfusable(cleaned))
        return std::string(fallback);
    return cleaned;
}

} // namespace kiv::mesh
