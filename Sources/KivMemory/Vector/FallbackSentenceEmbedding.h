#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv::memory {

// The on-device fallback encoder used while the local model server cannot be
// reached. This platform has no built-in English sentence embedding, so it
// stands in for one: a deterministic hashed embedding of the text's words and
// character trigrams, 512 dimensions, unit length. It keeps the encoder id
// the stored vectors are tagged with, "apple:nl-en-512"; its vectors are
// comparable only with each other, never with a model's.
class FallbackSentenceEmbedding {
public:
    static constexpr const char* encoderID = "apple:nl-en-512";
    static constexpr size_t dimension = 512;
    static constexpr size_t maxInputChars = 4096;

    // Nothing for a text that is empty after trimming.
    std::optional<std::vector<double>> embed(std::string_view text) const;
};

} // namespace kiv::memory
