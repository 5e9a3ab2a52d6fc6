#pragma once

#include "KivBrain/Policy/LocalModels.h"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

class AgentRegistry;
class BrainLog;

} // namespace kiv::brain

namespace kiv::brain::chat {

inline constexpr std::string_view defaultCloudModel = "claude-sonnet-4-6";
inline constexpr std::string_view placeholderPersonaID = "unknown";
inline constexpr std::string_view leadPersonaID = "vello";

// Who speaks in a turn. The prompt is absent, never empty.
struct Resolved {
    std::string agentId;
    std::string model;
    std::optional<std::string> systemPrompt;

    bool operator==(const Resolved&) const = default;
};

// The account's full name, else its login name, else "the user".
std::string currentUserName();

// Falls back to the lead persona, then to the default cloud model; never
// fails. `userName` fills "{{USER_NAME}}" in the persona prompt.
Resolved resolve(const std::optional<std::string>& agentId, const AgentRegistry* registry, BrainLog& log,
    const std::function<std::string()>& userName = currentUserName);

// The short prompt for a turn answered by the bundled setup model.
std::string smallModelPersonaPrompt(std::string_view personaID);

struct ModelChoiceInputs {
    bool fastVoice { false };
    const std::vector<std::string>& installed;
    std::optional<std::string> specialist;
    std::string requestModel; // trimmed
    std::string personaModel;
    bool personaModelIsLocal { false };
};

std::string chooseModel(const ModelChoiceInputs& inputs);

// The error text of a turn whose local model cannot be served, from what the
// server lists now.
std::string noLocalModelMessage(const std::vector<std::string>& installed);

// Why a model list could not be had: the server did not answer with one,
// or Kiv had no descriptor to ask with (the shortage's own account).
struct ModelListMiss {
    std::optional<std::string> shortage {};
};

// The installed names as last known, and the shortage that kept the last
// ask from the server, if one did.
struct ModelList {
    std::vector<std::string> names;
    std::optional<std::string> shortage;
};

// The local server's installed model names, kept for a minute and shared by
// every turn of one gateway. A failed fetch keeps the last known list.
class InstalledModelCache {
public:
    using Clock = std::chrono::steady_clock;
    using Fetch = std::function<std::expected<std::vector<std::string>, ModelListMiss>()>;

    static constexpr std::chrono::seconds freshFor { 60 };

    // `changed` is told, outside the cache's lock, when a fetch lists other
    // names than the list held.
    explicit InstalledModelCache(Fetch fetch, std::function<void()> changed = {});

    // GET <baseURL>/api/tags, the "name" of each model in order.
    static Fetch tagsFetch(std::string baseURL);

    std::vector<std::string> names() { return list().names; }
    ModelList list();
    // The next `list()` asks the server: another reader found its list changed.
    void expire();

private:
    const Fetch m_fetch;
    const std::function<void()> m_changed;
    std::mutex m_mutex;
    std::vector<std::string> m_names;
    std::optional<Clock::time_point> m_fetchedAt;
};

} // namespace kiv::brain::chat
