#pragma once

#include "KivBase/Json.h"
#include "KivMemory/Army/ArmyLog.h"
#include "KivMemory/Weaving/ContextBudget.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kiv::memory {

// Keeps a long chat history inside a model's window: past 16 messages and
// 60 per cent of the usable tokens, the last twelve messages stay word for
// word and the older ones become a summary in the system message (cached by
// a fingerprint of what they replace), or are dropped when no summary can be
// had.
class ConversationCompressor {
public:
    static constexpr float kCompressionThreshold = 0.6f;
    static constexpr std::size_t kPreserveTurns = 6;
    static constexpr std::size_t kKeptMessages = kPreserveTurns * 2;
    static constexpr std::size_t kMinimumMessagesToCompress = 17;
    static constexpr std::size_t kMaxCacheEntries = 50;
    static constexpr std::size_t kTranscriptCharacters = 12'000;
    static constexpr std::size_t kFingerprintPrefixCharacters = 80;
    static constexpr std::string_view kLogSubsystem = "ContextCompressor";
    static constexpr std::string_view kSummaryPromptOpening = "Summarize this earlier conversation segment:\n\n";

    // A prompt to its summary; nothing or the empty text when none can be had.
    using Summarizer = std::function<std::optional<std::string>(const std::string& prompt)>;

    ConversationCompressor(Summarizer summarizer, ArmyLogSink log = {});

    // The messages unchanged, or the compressed list. Never fails.
    json::Value compress(const json::Value& messages, const ContextBudget& budget);

    std::size_t cachedSummaryCount() const;

    // The text of a message's content: a string, or the "text" of its text
    // blocks joined with a space; the empty text otherwise.
    static std::string extractText(const json::Value* content);
    // The cache key of a run of messages.
    static std::string makeFingerprint(const std::vector<json::Value>& messages);

private:
    std::string summarize(const std::vector<json::Value>& messages) const;
    void remember(const std::string& fingerprint, const std::string& summary);

    Summarizer m_summarizer;
    ArmyLog m_log;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, std::string> m_cache;
};

} // namespace kiv::memory
