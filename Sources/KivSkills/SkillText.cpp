/*
 * Wraps ICU so that callers pass and receive UTF-8 while the work is done on UTF-16 strings.
 * Pattern compiles an expression once, and each query makes its own matcher through one shared
 * helper that turns ICU errors into "no match". The character functions walk the text by
 * user-perceived characters and rebuild it piece by piece. Failures stay inside: an expression
 * that did not compile matches nothing, and normalization falls back to the text it was given.
 */
#include "KivSkills/SkillText.h"

#include "KivText/Text.h"
#include "KivText/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <functional>

namespace kiv::skills::detail {

namespace {

// Numeric type covers more than decimal digits: "½" counts, while "_" and "-" are neither
// alphabetic nor numeric.
bool isLetterOrNumber(UChar32 c)
{
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Calls `onCharacter` with each user-perceived character.
void forEachCharacter(const icu::UnicodeString& text, const std::function<void(const icu::UnicodeString&)>& onCharacter)
{
    // Offsets count UTF-16 units, and each character is the half-open range from start to end, so
    // one end is the next start.
    int32_t start = 0;
    text::forEachCharacterEnd(text, [&](int32_t end) {
        onCharacter(icu::UnicodeString(text, start, end - start));
        start = end;
        return true;
    });
}

// Runs `search` with a matcher of `pattern` over `text`; false when no
// matcher could be made or the search failed.
template <typename Search>
bool searchWith(const icu::RegexPattern& pattern, std::string_view text, Search search)
{
    // The matcher refers to this string without copying it, so the string has to stay alive until
    // the search is done.
    auto input = text::toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status))
        return false;
    bool found = search(*matcher, status);
    return U_SUCCESS(status) && found;
}

} // namespace

// A null pattern marks an expression that failed to compile; isValid tests just that.
struct Pattern::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

Pattern::Pattern(std::string_view expression, Case caseRule)
    : m_compiled(std::make_unique<Compiled>())
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError {};
    uint32_t flags = caseRule == Case::insensitive ? UREGEX_CASE_INSENSITIVE : 0;
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(text::toUnicode(expression), flags, parseError, status));
    if (U_SUCCESS(status))
        m_compiled->pattern = std::move(pattern);
}

// Defined here because unique_ptr needs the complete Compiled type to delete it.
Pattern::~Pattern() = default;

bool Pattern::isValid() const
{
    return m_compiled->pattern != nullptr;
}

// With the expression "[0-9]+", "a12" fails here but passes occursIn, and "12" passes both.
bool Pattern::matchesWhole(std::string_view text) const
{
    return isValid() && searchWith(*m_compiled->pattern, text, [](icu::RegexMatcher& matcher, UErrorCode& status) { return matcher.matches(status); });
}

bool Pattern::occursIn(std::string_view text) const
{
    return isValid() && searchWith(*m_compiled->pattern, text, [](icu::RegexMatcher& matcher, UErrorCode& status) { return matcher.find(0, status); });
}

std::string mapCharacters(std::string_view text, CharacterClass, std::string_view replacement, std::string_view alsoKeep)
{
    auto alsoKept = text::toUnicode(alsoKeep);
    icu::UnicodeString result;
    auto replacementText = text::toUnicode(replacement);
    forEachCharacter(text::toUnicode(text), [&](const icu::UnicodeString& character) {
        // Only the first code point decides, so a letter followed by combining marks is kept or
        // replaced as one unit. With "_" as replacement, "a-b c" becomes "a_b_c".
        UChar32 first = character.char32At(0);
        if (isLetterOrNumber(first) || alsoKept.indexOf(first) >= 0)
            result += character;
        else
            result += replacementText;
    });
    return text::toUtf8(result);
}

std::string uppercasingFirstCharacter(std::string_view text)
{
    auto unicode = text::toUnicode(text);
    bool first = true;
    icu::UnicodeString result;
    forEachCharacter(unicode, [&](const icu::UnicodeString& character) {
        if (first) {
            icu::UnicodeString upper(character);
            // The root locale keeps the result independent of the user's language. The text may
            // grow: "ß" becomes "SS".
            upper.toUpper(icu::Locale::getRoot());
            result += upper;
            first = false;
            return;
        }
        result += character;
    });
    return text::toUtf8(result);
}

std::string nfkc(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance, so it must not be deleted.
    const auto* normalizer = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status))
        return std::string(text);
    auto normalized = normalizer->normalize(text::toUnicode(text), status);
    if (U_FAILURE(status))
        return std::string(text);
    return text::toUtf8(normalized);
}

} // namespace kiv::skills::detail
