#pragma once

#include <memory>
#include <string>
#include <string_view>

// Unicode helpers the skill machinery needs beyond KivText: anchored and
// unanchored ICU regular expressions, per-character filtering, NFKC.
namespace kiv::skills::detail {

class Pattern {
public:
    enum class Case { sensitive, insensitive };

    // A pattern that does not compile matches nothing.
    explicit Pattern(std::string_view expression, Case caseRule = Case::sensitive);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    bool isValid() const;
    // The whole text matches.
    bool matchesWhole(std::string_view text) const;
    // Some part of the text matches.
    bool occursIn(std::string_view text) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> m_compiled;
};

enum class CharacterClass {
    letterOrNumber, // Unicode Alphabetic, or any numeric type
};

// Walks the text by user-perceived characters, each judged by its first code
// point: a character of the class is kept, any other is replaced by
// `replacement` (dropped when it is empty).
std::string mapCharacters(std::string_view text, CharacterClass keep, std::string_view replacement, std::string_view alsoKeep = {});

// The text with its first user-perceived character upper-cased.
std::string uppercasingFirstCharacter(std::string_view text);

// Unicode compatibility composition.
std::string nfkc(std::string_view text);

} // namespace kiv::skills::detail
