#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What a transcript bubble shows of a message's text.
namespace kiv::workbench {

inline constexpr std::string_view kTooLongNotice = "Message too long to show in full.";
inline constexpr std::size_t kAttachmentsPerRow = 4;

// The text without its reasoning blocks: each "<think>…</think>" pair is
// removed while the first open tag comes before the first close tag; then an
// open tag left over (a block still streaming) removes the rest.
std::string withoutReasoning(std::string_view content);

// What the bubble shows: the text without reasoning, trimmed, at most the
// first `limit` bytes (on a character boundary) followed by a line with
// `kTooLongNotice`. Empty means the bubble shows no content item.
std::string displayedText(std::string_view content, std::size_t limit);

// Index ranges [first, last) of `count` items cut, in order, into rows of
// at most `perRow`.
std::vector<std::pair<std::size_t, std::size_t>> rowsOf(std::size_t count, std::size_t perRow);

} // namespace kiv::workbench
