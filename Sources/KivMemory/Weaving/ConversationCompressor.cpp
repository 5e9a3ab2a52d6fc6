/*
 * Shortens a long chat history by replacing its older turns with a summary and keeping the newest
 * ones. compress drives it: it measures the conversation, splits it, looks the older part up in
 * m_cache by fingerprint, calls the summarizer on a miss and rebuilds the message array through
 * injectSummary. When no summary can be had, the older turns are dropped and the recent ones still
 * go out. m_mutex guards m_cache and is not held while the summarizer runs.
 */
#include "KivMemory/Weaving/ConversationCompressor.h"

#include "KivText/Text.h"

#include <fmt/format.h>

#include <cstddef>
#include <functional>

namespace kiv::memory {

namespace {

// A message without a role string matches no role, so compress treats it as conversation rather
// than as a system message.
bool hasRole(const json::Value& message, std::string_view role)
{
    const std::string* found = json::findString(message, "role");
    return found && *found == role;
}

std::string textOf(const json::Value& message)
{
    return ConversationCompressor::extractText(message.is_object() ? json::find(message, "content") : nullptr);
}

std::int64_t tokensOf(const std::vector<json::Value>& messages)
{
    std::int64_t tokens = 0;
    for (const auto& message : messages)
        tokens += estimateTokens(textOf(message));
    return tokens;
}

// An empty summary gives no block at all, which lets injectSummary serve the failure path too.
std::string summaryBlock(const std::string& summary)
{
    if (summary.empty())
        return {};
    return "<conversation_summary>\nEarlier conversation turns have been compressed to preserve context space. Key points:\n\n" + summary
        + "\n</conversation_summary>";
}

// The result has at most one system message, placed first. The summary joins the text of the first
// system message, or gets a message of its own when there is none.
json::Value injectSummary(const std::string& summary, const json::Value& input, const std::vector<json::Value>& kept)
{
    const std::string block = summaryBlock(summary);
    json::Value result = json::Value::array();
    const json::Value* system = nullptr;
    for (const auto& message : input) {
        if (hasRole(message, "system")) {
            system = &message;
            break;
        }
    }
    if (system) {
        std::string text = json::stringIfPresent(*system, "content").value_or("");
        // The blank line is added only between two non-empty parts, so an empty system text yields
        // the block alone.
        std::string merged = block.empty() ? text : text.empty() ? block : text + "\n\n" + block;
        result.push_back({ { "role", "system" }, { "content", merged } });
    } else if (!block.empty()) {
        result.push_back({ { "role", "system" }, { "content", block } });
    }
    for (const auto& message : kept)
        result.push_back(message);
    return result;
}

} // namespace

ConversationCompressor::ConversationCompressor(Summarizer summarizer, ArmyLogSink log)
    : m_summarizer(std::move(summarizer))
    , m_log(std::move(log))
{
}

// Takes plain strings as they are and joins the text blocks of an array with spaces: a text block
// "a", an image block and a text block "b" give "a b". Other shapes, and null, give an empty
// string.
std::string ConversationCompressor::extractText(const json::Value* content)
{
    if (!content)
        return {};
    if (content->is_string())
        return content->get<std::string>();
    if (!content->is_array())
        return {};
    std::string text;
    bool first = true;
    for (const auto& block : *content) {
        if (!block.is_object())
            continue;
        const auto* blockText = json::findString(block, "text");
        if (json::stringIfPresent(block, "type") != "text" || !blockText)
            continue;
        if (!first)
            text += ' ';
        text += *blockText;
        first = false;
    }
    return text;
}

// The key joins the message count with the openings of the first and last message, as in
// "12|Hi|Bye", and hashes that to hex. The count changes the key when another turn moves into the
// older part. std::hash need only be stable within one program run, so the key suits the in-memory
// cache but not storage.
std::string ConversationCompressor::makeFingerprint(const std::vector<json::Value>& messages)
{
    std::string first = messages.empty() ? std::string() : text::characterPrefix(textOf(messages.front()), kFingerprintPrefixCharacters);
    std::string last = messages.empty() ? std::string() : text::characterPrefix(textOf(messages.back()), kFingerprintPrefixCharacters);
    auto key = fmt::format("{}|{}|{}", messages.size(), first, last);
    return fmt::format("{:x}", static_cast<std::uint64_t>(std::hash<std::string> {}(key)));
}

std::size_t ConversationCompressor::cachedSummaryCount() const
{
    std::lock_guard lock(m_mutex);
    return m_cache.size();
}

json::Value ConversationCompressor::compress(const json::Value& messages, const ContextBudget& budget)
{
    if (!messages.is_array())
        return messages;
    std::vector<json::Value> conversation;
    for (const auto& message : messages) {
        if (!hasRole(message, "system"))
            conversation.push_back(message);
    }
    if (conversation.size() < kMinimumMessagesToCompress)
        return messages;
    const auto tokens = tokensOf(conversation);
    // With a threshold of 0.5, a window of 10000 and 2000 reserved, the limit would be 4000
    // tokens. Reaching it exactly still leaves the messages untouched.
    const auto limit = static_cast<std::int64_t>(kCompressionThreshold * static_cast<float>(budget.totalTokens - budget.reservedForResponse));
    if (tokens <= limit)
        return messages;

    // The subtraction needs kMinimumMessagesToCompress to be no smaller than kKeptMessages, or the
    // unsigned value would wrap. The loop then moves the split past assistant messages, so the
    // kept part does not open with a reply whose question was summarized. With 10 messages and 4
    // kept, an assistant message at index 6 moves the split to 7. If all the kept ones are
    // replies, everything is summarized.
    std::size_t keptFrom = conversation.size() - kKeptMessages;
    while (keptFrom < conversation.size() && hasRole(conversation[keptFrom], "assistant"))
        ++keptFrom;
    std::vector<json::Value> kept(conversation.begin() + static_cast<std::ptrdiff_t>(keptFrom), conversation.end());
    std::vector<json::Value> older(conversation.begin(), conversation.begin() + static_cast<std::ptrdiff_t>(keptFrom));

    const auto fingerprint = makeFingerprint(older);
    std::optional<std::string> summary;
    {
        // The summary is copied out so the lock ends before the slow call. Two threads may both
        // miss and summarize the same turns; the later result is stored.
        std::lock_guard lock(m_mutex);
        if (auto found = m_cache.find(fingerprint); found != m_cache.end())
            summary = found->second;
    }
    if (summary) {
        m_log.info(kLogSubsystem, fmt::format("Context compression: reusing cached summary ({} msgs, key {})", older.size(), fingerprint.substr(0, 8)));
    } else {
        summary = summarize(older);
        // A failure is not cached, so the next call with the same turns tries again.
        if (!summary->empty())
            remember(fingerprint, *summary);
    }
    const auto keptTokens = tokensOf(kept);
    if (summary->empty()) {
        m_log.warn(kLogSubsystem, fmt::format("Context compression: summarization failed — truncating to {} recent messages ({} → ~{} tokens)",
                                      kept.size(), tokens, keptTokens));
        return injectSummary({}, messages, kept);
    }
    m_log.info(kLogSubsystem, fmt::format("Context compression: {} turns ({} tok) → summary ({} tok) + {} recent ({} tok)", conversation.size(),
                                  tokens, estimateTokens(*summary), kept.size(), keptTokens));
    return injectSummary(*summary, messages, kept);
}

// Builds a "User:" and "Assistant:" transcript; other roles and messages without text are skipped.
// An empty result means failure to compress, whether nothing was left to summarize, no summarizer
// is set or it gave no answer.
std::string ConversationCompressor::summarize(const std::vector<json::Value>& messages) const
{
    std::string transcript;
    for (const auto& message : messages) {
        const std::string* role = json::findString(message, "role");
        if (!role || (*role != "user" && *role != "assistant"))
            continue;
        auto text = textOf(message);
        if (text.empty())
            continue;
        if (!transcript.empty())
            transcript += '\n';
        transcript += (*role == "user" ? "User: " : "Assistant: ") + text;
    }
    if (transcript.empty() || !m_summarizer)
        return {};
    // The character limit applies to the transcript alone and keeps its start, so in an overlong
    // one the latest of the older turns are cut.
    auto answer = m_summarizer(std::string(kSummaryPromptOpening) + text::characterPrefix(transcript, kTranscriptCharacters));
    return answer.value_or(std::string());
}

// A full cache is emptied before the insert, which bounds its size without tracking age; dropped
// summaries are made again when needed.
void ConversationCompressor::remember(const std::string& fingerprint, const std::string& summary)
{
    std::lock_guard lock(m_mutex);
    if (m_cache.size() >= kMaxCacheEntries)
        m_cache.clear();
    m_cache[fingerprint] = summary;
}

} // namespace kiv::memory
