/*
 * Remembers, per model name, how far tool calls work, and keeps that across runs in the user
 * settings. The constructor loads the stored map, lookups read the in-memory copy under the mutex,
 * and a mark that changes a value logs it and writes the map back. Classifying a failed request
 * touches none of this state: it only tells its caller whether the failure is about the model or
 * just that call.
 */
#include "KivBrain/Models/OllamaToolCapabilities.h"

#include "KivBrain/BrainLog.h"
#include "KivText/Text.h"

#include <array>
#include <utility>

namespace kiv::brain {

namespace {

// These words are also the stored format: after a rename, entries saved under the old word are
// skipped on load.
constexpr std::array kRawValues {
    std::pair { OllamaToolCapability::unknown, std::string_view("unknown") },
    std::pair { OllamaToolCapability::native, std::string_view("native") },
    std::pair { OllamaToolCapability::shim, std::string_view("shim") },
    std::pair { OllamaToolCapability::textOnly, std::string_view("textOnly") },
};

// Must stay lowercase, since it is searched for in lowercased text.
constexpr std::string_view kNoToolSupportPhrase = "does not support tools";

// One value that is not a string discards the whole stored map: a mistyped
// entry means the dictionary was not written by us.
std::map<std::string, OllamaToolCapability, std::less<>> loadCapabilities(const defaults::UserDefaults& settings)
{
    std::map<std::string, OllamaToolCapability, std::less<>> capabilities;
    const auto stored = settings.dictionaryForKey(OllamaCapability::kSettingsKey);
    if (!stored || !stored->is_object())
        return capabilities;
    for (const auto& [model, value] : stored->items()) {
        if (!value.is_string())
            return {};
        // An unrecognised word drops only its own entry: {"a": "native", "b": "other"} loads a
        // alone, while {"a": "native", "b": 3} loads nothing.
        if (const auto capability = capabilityFromRawValue(value.get<std::string>()))
            capabilities.emplace(model, *capability);
    }
    return capabilities;
}

} // namespace

std::string_view rawValue(OllamaToolCapability capability)
{
    for (const auto& [value, raw] : kRawValues) {
        if (value == capability)
            return raw;
    }
    return "unknown";
}

std::optional<OllamaToolCapability> capabilityFromRawValue(std::string_view raw)
{
    for (const auto& [value, word] : kRawValues) {
        if (word == raw)
            return value;
    }
    return std::nullopt;
}

// The map is loaded from the member because the parameter has been moved from by then, so
// m_settings must be declared before m_capabilities.
OllamaCapability::OllamaCapability(defaults::UserDefaults settings, BrainLog& log)
    : m_settings(std::move(settings))
    , m_log(log)
    , m_capabilities(loadCapabilities(m_settings))
{
}

OllamaToolCapability OllamaCapability::capability(std::string_view model) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_capabilities.find(model);
    return found == m_capabilities.end() ? OllamaToolCapability::unknown : found->second;
}

// A model not yet marked counts as supporting tools; only textOnly rules them out.
bool OllamaCapability::supportsTools(std::string_view model) const
{
    return capability(model) != OllamaToolCapability::textOnly;
}

void OllamaCapability::mark(std::string_view model, OllamaToolCapability capability)
{
    std::lock_guard lock(m_mutex);
    // A new model starts as unknown, so marking it unknown returns below with nothing logged or
    // saved.
    const auto entry = m_capabilities.try_emplace(std::string(model), OllamaToolCapability::unknown).first;
    const OllamaToolCapability previous = entry->second;
    entry->second = capability;
    if (previous == capability)
        return;
    auto line = "[OllamaCapability] " + std::string(model) + ": " + std::string(rawValue(previous)) + " → " + std::string(rawValue(capability));
    // A model's tools working on its first turn is what every model's first
    // turn finds; only a change from what was known is news.
    if (previous == OllamaToolCapability::unknown && capability == OllamaToolCapability::native)
        m_log.emitDebug([&] { return line; });
    else
        m_log.emit(Severity::info, line);
    save();
}

// Reads the map without locking, so the caller must hold m_mutex, as mark does. The whole map is
// written, without the entries that loading skipped.
void OllamaCapability::save()
{
    nlohmann::json stored = nlohmann::json::object();
    for (const auto& [model, capability] : m_capabilities)
        stored[model] = rawValue(capability);
    // The in-memory map stays right for this run even when the file cannot be written.
    if (auto saved = m_settings.setObject(kSettingsKey, stored); !saved)
        m_log.emit(Severity::warn, "[OllamaCapability] could not save capabilities: " + saved.error().message);
}

ToolRequestFailure OllamaCapability::classifyFailure(int status, std::string_view body)
{
    if (status != kBadRequestStatus || !text::isValidUtf8(body))
        return ToolRequestFailure::thisCallOnly;
    // A phrase that ends beyond the character limit is not found, and the failure then counts for
    // this call only.
    const std::string head = text::lowercased(text::characterPrefix(body, kErrorBodyCharacterLimit));
    return head.find(kNoToolSupportPhrase) != std::string::npos ? ToolRequestFailure::permanentTextOnly
                                                                : ToolRequestFailure::thisCallOnly;
}

} // namespace kiv::brain
