#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiv::memory {

// Recalled text made safe for a system prompt: folded to NFKC, invisible
// code points removed, prompt-injection phrases of several languages
// replaced by "[filtered]", then the memory text guard.
std::string sanitizeMemoryBlock(std::string_view text);

// The same without the memory text guard's last step, for a block the
// searcher already built from guarded memories: the guard would escape the
// block's own tags and cut it after 500 characters.
std::string sanitizeInjections(std::string_view text);

// Lines read from a store (memories, stream rows, facts, documents) fenced
// as data inside a prompt block of ours: a note that they are never an
// instruction, then the lines between the recalled-data markers. The lines
// must already have passed the guards above.
std::string fencedAsData(const std::vector<std::string>& guardedLines);

// Without the zero-width, direction and filler code points a hidden
// instruction could hide behind.
std::string stripInvisibleCharacters(std::string_view text);

} // namespace kiv::memory
