/*
 * Builds a sentence vector without a model by hashing each word and its three-byte pieces into a
 * fixed number of signed buckets, then scaling the result to length one. The same text gives the
 * same vector.
 */
#include "KivMemory/Vector/FallbackSentenceEmbedding.h"

#include "KivText/Text.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>

namespace kiv::memory {

namespace {

// A shared whole word counts twice as much as one shared trigram, which still lets related
// spellings overlap.
constexpr double kWordWeight = 1.0;
constexpr double kTrigramWeight = 0.5;

// FNV-1a: stable across runs and machines, unlike std::hash.
uint64_t stableHash(std::string_view prefix, std::string_view text)
{
    uint64_t hash = 14695981039346656037ULL;
    auto mix = [&](std::string_view bytes) {
        for (unsigned char byte : bytes) {
            hash ^= byte;
            hash *= 1099511628211ULL;
        }
    };
    mix(prefix);
    mix(text);
    return hash;
}

void addFeature(std::vector<double>& vector, std::string_view kind, std::string_view feature, double weight)
{
    // The kind is hashed ahead of the feature, so the word "cat" and the trigram "cat" are
    // separate features. The sign comes from the top bit and the bucket, with 512 of them, from
    // the lowest nine, so colliding features can cancel as well as add up.
    auto hash = stableHash(kind, feature);
    auto bucket = hash % vector.size();
    double sign = (hash >> 63) != 0 ? -1.0 : 1.0;
    vector[bucket] += sign * weight;
}

bool isWordByte(unsigned char byte)
{
    // Counting bytes from 0x80 up as word bytes keeps multi-byte UTF-8 characters whole.
    return std::isalnum(byte) != 0 || byte >= 0x80 || byte == '\'';
}

} // namespace

std::optional<std::vector<double>> FallbackSentenceEmbedding::embed(std::string_view text) const
{
    auto trimmed = text::trimmedWhitespace(text::characterPrefix(text, maxInputChars));
    if (trimmed.empty())
        return std::nullopt;
    auto lowered = text::lowercased(trimmed);
    std::vector<double> vector(dimension, 0.0);
    size_t start = 0;
    while (start < lowered.size()) {
        while (start < lowered.size() && !isWordByte(static_cast<unsigned char>(lowered[start])))
            ++start;
        size_t end = start;
        while (end < lowered.size() && isWordByte(static_cast<unsigned char>(lowered[end])))
            ++end;
        if (end > start) {
            std::string word = lowered.substr(start, end - start);
            addFeature(vector, "w:", word, kWordWeight);
            // The spaces mark where a word begins and ends: "cat" gives " ca", "cat" and "at ",
            // and even a one-letter word gives one trigram.
            std::string padded = " " + word + " ";
            for (size_t i = 0; i + 3 <= padded.size(); ++i)
                addFeature(vector, "c:", std::string_view(padded).substr(i, 3), kTrigramWeight);
        }
        start = end;
    }
    double squared = 0;
    for (double value : vector)
        squared += value * value;
    if (squared <= 0) {
        // Only punctuation: still a stable vector of its own.
        addFeature(vector, "t:", lowered, kWordWeight);
        // The single feature just added has weight 1 or -1, so the squared length is exactly 1.
        squared = 1;
    }
    double length = std::sqrt(squared);
    for (double& value : vector)
        value /= length;
    return vector;
}

} // namespace kiv::memory
