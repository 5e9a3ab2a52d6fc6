#pragma once

#include "KivConversation/ConversationRecords.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memory {

// The model call the brain installs in each conversation extractor: the
// whole prompt in, the reply text out, or nothing when no model answered.
// Called on the extractor's own thread, never under a lock.
using ExtractorModel = std::function<std::optional<std::string>(const std::string& prompt)>;

// One installable model function, readable from any thread.
class ExtractorModelSlot {
public:
    void install(ExtractorModel model);
    ExtractorModel current() const;

private:
    mutable std::mutex m_mutex;
    ExtractorModel m_model;
};

// Without a Markdown code fence around it (the opening fence line with any
// language tag, and a closing fence).
std::string stripFences(std::string_view reply);

// The agent of a conversation: the agent id of its newest turn that names
// one, else the fallback.
std::string conversationAgent(const std::vector<conversation::Turn>& turns, std::string_view fallbackAgentId);

// The last `window` turns, one per line: "[i] role: content", the content
// trimmed and cut to `maxCharacters` characters plus an ellipsis.
std::string numberedTranscript(const std::vector<conversation::Turn>& turns, std::size_t window, std::size_t maxCharacters);

// The text cut to `maxCharacters` user-perceived characters followed by "…"
// when it is longer; unchanged otherwise.
std::string cutWithEllipsis(std::string_view text, std::size_t maxCharacters);

} // namespace kiv::memory
