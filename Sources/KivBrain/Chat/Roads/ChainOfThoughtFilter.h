#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace kiv::brain::chat {

// Watches the head of one streamed local reply for a model thinking aloud
// ("let me check", "the user wants", ...). It holds the first pieces back
// until it can judge the opening, then either releases everything unchanged
// or swallows the whole reply. One filter per reply; calls run one at a time.
class ChainOfThoughtFilter {
public:
    enum class Decision {
        pending,
        suppress,
        passThrough,
    };

    // Suppressions are reported on `diagnostics`.
    explicit ChainOfThoughtFilter(std::FILE* diagnostics = stderr);

    // The text to send now for the next streamed piece, possibly empty.
    std::string consume(std::string_view chunk);

    // At the end of the stream: whatever is still held back, released without
    // being judged.
    std::string flush();

    bool wasSuppressed() const;

    static bool headIsLeak(std::string_view text);
    // Whether `text` opens like a leak, or more text could still make it.
    static bool headMayStillLeak(std::string_view text);

private:
    void reportSuppressed() const;

    mutable std::mutex m_mutex;
    std::FILE* m_diagnostics;
    std::string m_accumulated;
    Decision m_decision { Decision::pending };
};

} // namespace kiv::brain::chat
