#pragma once

// The list of another platform's words that scripts/linux-words.txt holds,
// read as the views' check reads it, for the tests that read what a model or
// a tool's caller is told: an entry that begins or ends with a letter or
// digit matches only as a whole word there.

#include <cctype>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::test {

// The entries of the list at `path`; empty when it cannot be read.
inline std::vector<std::string> linuxWordsIn(const std::string& path)
{
    std::vector<std::string> words;
    std::ifstream listing(path);
    for (std::string line; std::getline(listing, line);) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        words.push_back(line.substr(first, line.find_last_not_of(" \t\r") + 1 - first));
    }
    return words;
}

#ifdef KIV_LINUX_WORDS_FILE
inline const std::vector<std::string>& linuxWords()
{
    static const auto words = linuxWordsIn(KIV_LINUX_WORDS_FILE);
    return words;
}
#endif

// The first entry of `words` that `text` holds.
inline std::optional<std::string> foreignWordIn(std::string_view text, const std::vector<std::string>& words)
{
    const auto wordCharacter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (const auto& word : words) {
        const bool wordStart = wordCharacter(word.front());
        const bool wordEnd = wordCharacter(word.back());
        for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
            const auto end = at + word.size();
            if ((!wordStart || at == 0 || !wordCharacter(text[at - 1])) && (!wordEnd || end == text.size() || !wordCharacter(text[end])))
                return word;
        }
    }
    return std::nullopt;
}

} // namespace kiv::test
