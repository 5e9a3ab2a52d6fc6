/*
 * Reduces a word to its stem by a fixed sequence of suffix rewrites. The word is held as UTF-32,
 * so one element is one code point, and each step edits it in place and works on what the step
 * before left. Most removals depend on measure, which counts the vowel-consonant groups in the
 * part that would remain, so short words keep their endings. The suffixes are lower-case, so
 * upper-case endings match none of them.
 */
#include "KivMemory/Vector/PorterStemmer.h"

#include <unicode/unistr.h>

#include <array>
#include <utility>

namespace kiv::memory {

namespace {

using Word = std::u32string;

struct Rule {
    std::u32string_view suffix;
    std::u32string_view replacement;
};

// Order within the tables does not matter, since applyRules picks the longest match: "relational"
// ends in both "tional" and "ational", and the latter wins.
constexpr std::array<Rule, 21> kStep2Rules { {
    { U"ational", U"ate" }, { U"tional", U"tion" }, { U"enci", U"ence" }, { U"anci", U"ance" }, { U"izer", U"ize" },
    { U"bli", U"ble" }, { U"alli", U"al" }, { U"entli", U"ent" }, { U"eli", U"e" }, { U"ousli", U"ous" },
    { U"ization", U"ize" }, { U"ation", U"ate" }, { U"ator", U"ate" }, { U"alism", U"al" }, { U"iveness", U"ive" },
    { U"fulness", U"ful" }, { U"ousness", U"ous" }, { U"aliti", U"al" }, { U"iviti", U"ive" }, { U"biliti", U"ble" },
    { U"logi", U"log" },
} };

constexpr std::array<Rule, 7> kStep3Rules { {
    { U"icate", U"ic" }, { U"ative", U"" }, { U"alize", U"al" }, { U"iciti", U"ic" }, { U"ical", U"ic" }, { U"ful", U"" }, { U"ness", U"" },
} };

constexpr std::array<Rule, 18> kStep4Rules { {
    { U"al", U"" }, { U"ance", U"" }, { U"ence", U"" }, { U"er", U"" }, { U"ic", U"" }, { U"able", U"" },
    { U"ible", U"" }, { U"ant", U"" }, { U"ement", U"" }, { U"ment", U"" }, { U"ent", U"" }, { U"ou", U"" },
    { U"ism", U"" }, { U"ate", U"" }, { U"iti", U"" }, { U"ous", U"" }, { U"ive", U"" }, { U"ize", U"" },
} };

bool isVowelLetter(char32_t c) { return c == U'a' || c == U'e' || c == U'i' || c == U'o' || c == U'u'; }

// A "y" is a consonant at the start of a word or after a vowel ("toy"), and a vowel after a
// consonant ("sky"). The recursion only runs back through adjacent y's.
bool isConsonant(const Word& word, size_t i)
{
    if (isVowelLetter(word[i]))
        return false;
    if (word[i] == U'y')
        return i == 0 || !isConsonant(word, i - 1);
    return true;
}

// m in [C](VC){m}[V] over the first `length` characters.
int measure(const Word& word, size_t length)
{
    // For "private", "pr" is skipped, then "iv" and "at" count one each and the final "e" adds
    // nothing, giving 2.
    int m = 0;
    size_t i = 0;
    while (i < length && isConsonant(word, i))
        ++i;
    while (i < length) {
        while (i < length && !isConsonant(word, i))
            ++i;
        if (i >= length)
            break;
        while (i < length && isConsonant(word, i))
            ++i;
        ++m;
    }
    return m;
}

bool containsVowel(const Word& word, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (!isConsonant(word, i))
            return true;
    }
    return false;
}

bool endsWithDoubleConsonant(const Word& word, size_t length)
{
    return length >= 2 && word[length - 1] == word[length - 2] && isConsonant(word, length - 1);
}

// *o: consonant, vowel, consonant at the end, the last not w, x or y.
bool endsWithCVC(const Word& word, size_t length)
{
    if (length < 3)
        return false;
    // "hop" qualifies; "snow" does not because of its last letter, nor does "ceas", which has two
    // vowels before the "s".
    if (!isConsonant(word, length - 1) || isConsonant(word, length - 2) || !isConsonant(word, length - 3))
        return false;
    char32_t last = word[length - 1];
    return last != U'w' && last != U'x' && last != U'y';
}

// The size test comes first because the subtraction would wrap around for a word shorter than the
// suffix.
bool hasSuffix(const Word& word, std::u32string_view suffix) { return word.size() >= suffix.size() && std::u32string_view(word).substr(word.size() - suffix.size()) == suffix; }

void replaceSuffix(Word& word, size_t cut, std::u32string_view replacement)
{
    word.resize(word.size() - cut);
    word += replacement;
}

// The longest matching suffix is chosen before the measure is tested, and when that test fails no
// shorter rule is tried. In step 4 "element" matches "ement", whose stem "el" measures only 1, so
// the word stays whole even though "ent" would leave "elem" with measure 2.
template <size_t N>
void applyRules(Word& word, const std::array<Rule, N>& rules, int minMeasure)
{
    const Rule* chosen = nullptr;
    for (const auto& rule : rules) {
        if (hasSuffix(word, rule.suffix) && (!chosen || rule.suffix.size() > chosen->suffix.size()))
            chosen = &rule;
    }
    if (!chosen)
        return;
    if (measure(word, word.size() - chosen->suffix.size()) > minMeasure)
        replaceSuffix(word, chosen->suffix.size(), chosen->replacement);
}

// The longer endings are tested first: "caresses" becomes "caress" and "ponies" becomes "poni".
// The "ss" branch keeps "caress" from losing its last letter.
void step1a(Word& word)
{
    if (hasSuffix(word, U"sses"))
        replaceSuffix(word, 4, U"ss");
    else if (hasSuffix(word, U"ies"))
        replaceSuffix(word, 3, U"i");
    else if (hasSuffix(word, U"ss"))
        return;
    else if (hasSuffix(word, U"s"))
        word.pop_back();
}

void step1b(Word& word)
{
    if (hasSuffix(word, U"eed")) {
        if (measure(word, word.size() - 3) > 0)
            word.pop_back();
        // Returns even when nothing was removed; otherwise "feed" would go on to match "ed" and
        // become "fe".
        return;
    }
    size_t cut = hasSuffix(word, U"ed") ? 2 : hasSuffix(word, U"ing") ? 3 : 0;
    // The remainder must hold a vowel, so "sing" is kept while "crying" becomes "cry", its "y"
    // counting as one.
    if (cut == 0 || !containsVowel(word, word.size() - cut))
        return;
    word.resize(word.size() - cut);
    // Repairs the bare stem: "conflat" regains its "e", "hopp" becomes "hop", "fall" keeps its
    // double letter, and the short "fil" from "filing" becomes "file".
    if (hasSuffix(word, U"at") || hasSuffix(word, U"bl") || hasSuffix(word, U"iz")) {
        word += U'e';
        return;
    }
    if (endsWithDoubleConsonant(word, word.size())) {
        char32_t last = word.back();
        if (last != U'l' && last != U's' && last != U'z')
            word.pop_back();
        return;
    }
    if (measure(word, word.size()) == 1 && endsWithCVC(word, word.size()))
        word += U'e';
}

void step1c(Word& word)
{
    if (hasSuffix(word, U"y") && containsVowel(word, word.size() - 1))
        word.back() = U'i';
}

void step4(Word& word)
{
    size_t before = word.size();
    applyRules(word, kStep4Rules, 1);
    // Every step 4 replacement is empty, so an unchanged size proves that no rule was applied.
    // "ion" is handled apart because it also needs an "s" or "t" before it: "adoption" becomes
    // "adopt".
    if (word.size() != before || !hasSuffix(word, U"ion"))
        return;
    size_t stemLength = word.size() - 3;
    if (stemLength > 0 && (word[stemLength - 1] == U's' || word[stemLength - 1] == U't') && measure(word, stemLength) > 1)
        word.resize(stemLength);
}

void step5a(Word& word)
{
    if (!hasSuffix(word, U"e"))
        return;
    size_t stemLength = word.size() - 1;
    int m = measure(word, stemLength);
    // "probate" loses its "e" because "probat" measures 2. "rate" keeps it, since "rat" measures 1
    // and ends consonant, vowel, consonant; "cease" becomes "ceas".
    if (m > 1 || (m == 1 && !endsWithCVC(word, stemLength)))
        word.pop_back();
}

void step5b(Word& word)
{
    // "controll" measures 2 and loses an "l"; "roll" measures 1 and stays.
    if (hasSuffix(word, U"ll") && measure(word, word.size()) > 1)
        word.pop_back();
}

Word toWord(std::string_view text)
{
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Sized to the exact number of code points, with no room for a terminator; ICU reports that as
    // a warning, which U_SUCCESS accepts. A real failure yields an empty word, and stem then
    // returns its input unchanged.
    Word word(static_cast<size_t>(unicode.countChar32()), U'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = unicode.toUTF32(reinterpret_cast<UChar32*>(word.data()), static_cast<int32_t>(word.size()), status);
    word.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    return word;
}

std::string toUtf8(const Word& word)
{
    auto unicode = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(word.data()), static_cast<int32_t>(word.size()));
    std::string text;
    unicode.toUTF8String(text);
    return text;
}

} // namespace

std::string PorterStemmer::stem(std::string_view text)
{
    Word word = toWord(text);
    if (word.empty())
        return std::string(text);
    // The order matters, as later steps finish what earlier ones leave: step 2 turns "relational"
    // into "relate", and step 5a then makes it "relat".
    step1a(word);
    step1b(word);
    step1c(word);
    applyRules(word, kStep2Rules, 0);
    applyRules(word, kStep3Rules, 0);
    step4(word);
    step5a(word);
    step5b(word);
    return toUtf8(word);
}

} // namespace kiv::memory
