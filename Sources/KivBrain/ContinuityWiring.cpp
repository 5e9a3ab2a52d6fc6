/*
 * Turns two brain services into what other parts call: a local model becomes a function from
 * prompt to optional reply, and the stream store becomes a writer that reports failure as an
 * error. The model is chosen again on each call, not once when the function is built.
 */
#include "KivBrain/ContinuityWiring.h"

#include "KivBrain/Models/OllamaManager.h"
#include "KivText/Text.h"

#include <algorithm>
#include <array>

namespace kiv::brain {

namespace {

constexpr std::array<std::string_view, 4> preferredExtractorModels = { "gemma4:26b", "gemma3:12b", "llama3.3:70b", "qwen2.5-coder:32b" };

std::optional<std::string> extractorModelAmong(const std::vector<std::string>& installed)
{
    for (auto preferred : preferredExtractorModels) {
        // The whole name must match, tag included: an installed "gemma3:4b" does not count as
        // "gemma3:12b".
        if (std::ranges::find(installed, preferred) != installed.end())
            return std::string(preferred);
    }
    // Embedding models cannot chat, so names with "embed" in any letter case are passed over here;
    // the step below takes one when nothing else is installed.
    auto chat = std::ranges::find_if(installed, [](const std::string& name) { return text::lowercased(name).find("embed") == std::string::npos; });
    if (chat != installed.end())
        return *chat;
    if (!installed.empty())
        return installed.front();
    return std::nullopt;
}

} // namespace

memory::ExtractorModel localExtractorModel(std::shared_ptr<OllamaManager> ollama)
{
    return [ollama = std::move(ollama)](const std::string& prompt) -> std::optional<std::string> {
        auto model = extractorModelAmong(ollama->models());
        if (!model)
            return std::nullopt;
        auto result = ollama->chatWithTools(*model, { nlohmann::json { { "role", "user" }, { "content", prompt } } }, std::nullopt, {}, std::nullopt);
        std::string reply = text::trimmedWhitespace(result.text);
        if (reply.empty())
            return std::nullopt;
        return reply;
    };
}

Expected<std::int64_t> StreamStoreEventWriter::append(const chat::StreamEventEntry& entry)
{
    auto id = m_store.append(memory::StreamStore::EventKind::message, entry.channelKey, entry.agentID, entry.content, entry.metadata,
        entry.parentID, entry.userID);
    // A negative id means nothing was stored.
    if (id < 0)
        return fail("The event stream did not store the event; it is not open.");
    return id;
}

} // namespace kiv::brain
