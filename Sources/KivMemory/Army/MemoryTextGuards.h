#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::memory {

inline constexpr std::string_view kRecalledDataStart = "[RECALLED_DATA_START]";
inline constexpr std::string_view kRecalledDataEnd = "[RECALLED_DATA_END]";
inline constexpr std::size_t kSanitizedMemoryMaxCharacters = 500;
// What an instruction-like phrase in recalled or stored text is replaced by.
inline constexpr std::string_view kFilteredMarker = "[filtered]";
// The Markdown code fence models put around the JSON they were asked for.
inline constexpr std::string_view kCodeFence = "```";

// A recalled memory made safe to place inside a prompt: markup other than a
// few harmless tags escaped, the recalled-data markers removed,
// instruction-like phrases replaced by "[filtered]", second-line headings
// flattened to bullets and the length bounded to 500 characters plus "…".
// A stored text can then neither close the recalled-data block nor pass as
// an instruction.
std::string sanitizeMemoryForPrompt(std::string_view text);

// Model text about to be stored: cut to `maxCharacters` and then guarded as
// above, since it is later recalled into prompts.
std::string guardedModelText(std::string_view text, std::size_t maxCharacters);

// A text a model produced instead of a real memory: agent protocol residue,
// remarks about "the conversation", bare lists of names.
bool isGarbageMemory(std::string_view text);

// A model's reply without its "```json" and "```" code fences, wherever they
// stand, trimmed: models wrap the JSON they were asked for in them.
std::string withoutCodeFences(std::string_view reply);

} // namespace kiv::memory
