/*
 * Gives the conversation extractors a locked holder for their model call and plain helpers that
 * shape transcripts and replies.
 */
#include "KivMemory/Continuity/ExtractorSupport.h"

#include "KivText/Text.h"

#include <fmt/format.h>

namespace kiv::memory {

namespace {

constexpr std::string_view fence = "```";
} // namespace

void ExtractorModelSlot::install(ExtractorModel model)
{
    std::lock_guard lock(m_mutex);
    m_model = std::move(model);
}

// Returns a copy, so the model can be called with the lock free and a later install does not
// disturb a call under way.
ExtractorModel ExtractorModelSlot::current() const
{
    std::lock_guard lock(m_mutex);
    return m_model;
}

std::string stripFences(std::string_view reply)
{
    std::string text = text::trimmedWhitespace(reply);
    if (text.starts_with(fence)) {
        if (auto newline = text.find('\n'); newline != std::string::npos)
            text.erase(0, newline + 1);
    }
    // Tested apart from the opening fence, so a reply that was cut short still loses its first
    // line. The second trim removes the line break that stood before the closing fence.
    if (text.ends_with(fence)) {
        text.erase(text.size() - fence.size());
        text = text::trimmedWhitespace(text);
    }
    return text;
}

std::string conversationAgent(const std::vector<conversation::Turn>& turns, std::string_view fallbackAgentId)
{
    for (auto turn = turns.rbegin(); turn != turns.rend(); ++turn) {
        if (turn->agentId)
            return *turn->agentId;
    }
    return std::string(fallbackAgentId);
}

// The ellipsis comes on top of the limit: abcdefg with a limit of 5 gives abcde…, six characters.
std::string cutWithEllipsis(std::string_view text, std::size_t maxCharacters)
{
    if (text::characterCount(text) <= maxCharacters)
        return std::string(text);
    return text::characterPrefix(text, maxCharacters) + std::string(text::kEllipsis);
}

std::string numberedTranscript(const std::vector<conversation::Turn>& turns, std::size_t window, std::size_t maxCharacters)
{
    // Compared first because the unsigned subtraction would wrap: 3 turns with a window of 5 start
    // at 0, while 10 turns with a window of 4 start at 6, which is printed as [0].
    std::size_t first = turns.size() > window ? turns.size() - window : 0;
    std::string transcript;
    for (std::size_t i = first; i < turns.size(); ++i) {
        if (i > first)
            transcript += "\n";
        transcript += fmt::format("[{}] {}: {}", i - first, conversation::roleText(turns[i].role),
            cutWithEllipsis(text::trimmedWhitespace(turns[i].content), maxCharacters));
    }
    return transcript;
}

} // namespace kiv::memory
