/*
 * Supplies the rows of the cloud keys section and the two steps for edited keys: cleaning what was
 * typed and merging changes into the stored set. An empty key carries meaning through both steps,
 * since cleaning lets it pass and merging takes it as a removal.
 */
#include "KivModels/CloudKeys.h"

#include "KivConfig/CloudProvider.h"
#include "KivText/Text.h"

#include <vector>

namespace kiv::models {

namespace {

std::string_view labelOf(config::CloudProvider provider)
{
    using config::CloudProvider;
    switch (provider) {
    case CloudProvider::anthropic:
        return "Anthropic (Claude)";
    case CloudProvider::openai:
        return "OpenAI (GPT)";
    case CloudProvider::google:
        return "Google (Gemini)";
    case CloudProvider::xai:
        return "xAI (Grok)";
    case CloudProvider::deepseek:
        return "DeepSeek";
    case CloudProvider::elevenlabs:
        return "ElevenLabs (TTS)";
    case CloudProvider::suno:
        return "Suno (Music)";
    case CloudProvider::runway:
        return "Runway (Video)";
    }
    // Reached only by a provider the switch does not name, which then shows its configured display
    // name.
    return config::displayName(provider);
}

std::string_view useOf(config::CloudProvider provider)
{
    using config::CloudProvider;
    switch (provider) {
    case CloudProvider::anthropic:
        return "Gives the Claude models in the chat's model menu.";
    case CloudProvider::openai:
    case CloudProvider::deepseek:
        return "Shows the account's balance in Usage & Limits; no chat model here uses it.";
    case CloudProvider::google:
    case CloudProvider::xai:
        return "Kept, but nothing in Kiv uses it: no model here answers with it.";
    case CloudProvider::elevenlabs:
        return "Speaks replies with ElevenLabs voices.";
    case CloudProvider::suno:
        return "Makes songs with Suno.";
    case CloudProvider::runway:
        return "Makes videos with Runway.";
    }
    return {};
}

} // namespace

std::span<const CloudKeyRow> cloudKeyRows()
{
    // Built once, on the first call, and kept until the program ends, so the returned span stays
    // valid for callers. The rows hold views, not copies, so the texts they point to must last as
    // long.
    static const auto rows = [] {
        std::vector<CloudKeyRow> made;
        for (auto provider : config::allCases())
            made.push_back({ labelOf(provider), config::keyName(provider), useOf(provider) });
        return made;
    }();
    return rows;
}

Expected<std::string> cleanedKey(std::string_view typed)
{
    // Trimming comes before counting, so surrounding white space does not use up the limit: 4096
    // characters between spaces pass, 4097 are refused.
    auto key = text::trimmedWhitespace(typed);
    if (text::characterCount(key) > kMaxKeyCharacters)
        return fail(std::string(kKeyTooLong));
    return key;
}

std::map<std::string, std::string> mergedKeys(std::map<std::string, std::string> stored, const std::map<std::string, std::string>& changes)
{
    // Names that are not in the changes stay as they were. Stored {a: 1, b: 2} with changes {a:
    // "", c: 3} becomes {b: 2, c: 3}; removing a name that was never stored does nothing.
    for (const auto& [name, key] : changes) {
        if (key.empty())
            stored.erase(name);
        else
            stored[name] = key;
    }
    return stored;
}

} // namespace kiv::models
