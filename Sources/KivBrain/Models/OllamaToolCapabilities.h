#pragma once

#include "KivUserDefaults/UserDefaults.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::brain {

class BrainLog;

// How the local tool chat hands tools to one model.
enum class OllamaToolCapability {
    unknown, // nothing recorded; treated like native
    native, // tools go in the request's "tools" member
    shim, // tools are described in the system prompt and parsed from the reply text
    textOnly, // no tools at all; a plain chat
};

// The stored word for a capability (also its name in log lines).
std::string_view rawValue(OllamaToolCapability capability);
std::optional<OllamaToolCapability> capabilityFromRawValue(std::string_view raw);

// What a failed tool request means for the model's record.
enum class ToolRequestFailure {
    // The server said plainly that the model takes no tools: record it for good.
    permanentTextOnly,
    // Anything else (a 500 while the model loads, an empty 200...): answer this
    // call without tools and record nothing, so one hiccup never costs the
    // model its tools.
    thisCallOnly,
};

// Remembers per model name which tool layer the local tool chat uses, kept in
// the settings so that it survives restarts. Model names are taken exactly as
// given: "m" and "m:latest" are separate entries. Calls are serialised.
class OllamaCapability {
public:
    static constexpr std::string_view kSettingsKey = "kiv.ollama.capabilities";
    // Only this much of an error body is looked at, as the server puts the reason first.
    static constexpr std::size_t kErrorBodyCharacterLimit = 600;
    static constexpr int kBadRequestStatus = 400;

    // Loads the stored map from `settings`; log lines go to `log`.
    OllamaCapability(defaults::UserDefaults settings, BrainLog& log);

    // The recorded capability, `unknown` when there is none.
    OllamaToolCapability capability(std::string_view model) const;
    // False only for a model recorded as text-only: such a model is never sent
    // tools, neither in the request nor in the prompt.
    bool supportsTools(std::string_view model) const;

    // Records a capability; only a change of value is logged and saved.
    void mark(std::string_view model, OllamaToolCapability capability);
    void markTextOnly(std::string_view model) { mark(model, OllamaToolCapability::textOnly); }

    // Classifies a non-success answer to a request that carried tools: only a
    // 400 whose body says the model "does not support tools" (any letter case)
    // is permanent.
    static ToolRequestFailure classifyFailure(int status, std::string_view body);

private:
    void save();

    defaults::UserDefaults m_settings;
    BrainLog& m_log;
    mutable std::mutex m_mutex;
    std::map<std::string, OllamaToolCapability, std::less<>> m_capabilities;
};

} // namespace kiv::brain
