#pragma once

#include "KivBase/Error.h"
#include "KivBase/Subscription.h"
#include "KivBrain/Agents/AgentModelChoice.h"
#include "KivBrain/Agents/Persona.h"
#include "KivUserDefaults/UserDefaults.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

class BrainLog;

// Per-agent switches read from the agent's JSON; what each one means is the
// chat roads' business.
struct RuntimeFlags {
    std::int64_t accessLevel { 5 };
    bool alwaysUseCloud { false };
    bool autonomyEnabled { true };

    bool operator==(const RuntimeFlags&) const = default;
};

inline constexpr RuntimeFlags permissiveRuntimeFlags {};

// The agents of the brain: one JSON file per agent in the agents folder, the
// persona read from each, the JSON held for each and the two built-in agents
// that always exist. One mutex makes every operation run to its end before
// the next starts; callers get copies, never the maps themselves.
//
// An agent id becomes a file name, so every id is checked before it is used
// as one: on save, delete and reset, and for every file loaded.
class AgentRegistry {
public:
    static constexpr std::string_view expandedAgentsKey = "kiv.agents.expanded";

    // "agents" in the data directory.
    static std::string defaultDirectory();

    // Room left in a file name (255 bytes) for the ".json" extension and the
    // temporary suffix of an atomic write, with some to spare.
    static constexpr std::size_t maxAgentIDBytes = 200;

    // One path component of ASCII letters, digits, '.', '_' and '-', neither
    // "." nor "..", and no longer than maxAgentIDBytes.
    static bool isValidAgentID(std::string_view id);

    // Without a folder the default one is used, and with it the filtered view
    // of loadAll. `settings` is the domain that holds expandedAgentsKey.
    // The local model the set-up runs now; without one, the model the
    // desktop starts on.
    using LocalModelInUse = std::function<std::string()>;

    AgentRegistry(std::optional<std::string> directory, defaults::UserDefaults settings, BrainLog& log, LocalModelInUse localModelInUse = {});

    AgentRegistry(const AgentRegistry&) = delete;
    AgentRegistry& operator=(const AgentRegistry&) = delete;

    const std::string& directory() const { return m_directory; }
    bool usesDefaultDirectory() const { return m_usesDefaultDirectory; }

    // Ensures the folder, seeds the built-in agents, reads every agent file
    // and puts the lead persona back on its shipped prompt and a local model.
    // A file that cannot be read or decoded is logged and left out.
    Expected<void> loadAll();

    // An agent file the last load could not read: the file, and why.
    struct UnreadableFile {
        std::string path;
        std::string reason;
    };
    // The files the last load could not read. The lead agent of an
    // unreadable file runs as it is built in, its file left as it lies.
    std::vector<UnreadableFile> unreadableFiles() const;

    // Ascending by id.
    std::vector<Persona> all(AgentKind kind) const;
    // The held JSON of the agents of that kind, ascending by their "id".
    std::vector<std::string> allRaw(AgentKind kind) const;
    // Foreground when the id has no entry or its JSON gives no kind.
    AgentKind kind(const std::string& id) const;
    std::optional<Persona> get(const std::string& id) const;
    // Whether `id` is an agent here, or has a file that does not read as one.
    bool has(const std::string& id) const;
    std::optional<std::string> getRaw(const std::string& id) const;
    std::size_t count() const;
    RuntimeFlags flags(const std::string& id) const;

    // True when the persona now has that model (also when it already had it);
    // false when there is no such persona or the trimmed model is empty.
    Expected<bool> setPreferredModel(const std::string& id, std::string_view model);
    // The ids of the foreground personas that changed. An error stops the
    // walk; changes made before it stay.
    Expected<std::vector<std::string>> pinAllForegroundPreferredModels(std::string_view model);
    // The same pin, with the model chosen as every agent road chooses it: a
    // model no client here can chat with is refused with the reason, one
    // that another model answers for is pinned with a warning.
    Expected<std::vector<std::string>> pinForegroundAgents(std::string_view model, const ServableModels& servable);

    // Stores the body byte for byte as the agent's file, once it reads as a
    // persona or a legacy record.
    Expected<void> save(const std::string& id, std::string_view data);
    // Refuses the built-in agents; a missing file is no error.
    Expected<void> deleteAgent(const std::string& id);
    // Removes the agent's file; the lead persona is seeded again.
    Expected<void> reset(const std::string& id);

    // Told the id of an agent that was added or deleted, or whose preferred
    // model changed (an update over the gateway, a pin, a reset), on the
    // thread that changed it, once the change is stored. The desktop's bar
    // lists the agents and names their models while other clients may change
    // them. Once the subscription ends the observer is not running and never
    // runs again; it must not end a subscription itself. An empty id: the
    // model any agent answers on may have changed (see below).
    using Changed = std::function<void(const std::string& id)>;
    Subscription observeChanges(Changed observer);
    // The local model server lists other models than before: every agent's
    // answering model is judged anew, so the observers hear an empty id once.
    void announceServedModelsChanged() const;

    // The model an agent made without one starts on: the lead agent's when
    // that is a local chat model, else the local model in use.
    std::string modelForNewAgents() const;

private:
    void keepLeadOf(const std::vector<UnreadableFile>& unreadable, std::map<std::string, Persona>& personas,
        std::map<std::string, std::string>& rawConfigs) const;
    struct ModelObservers;
    std::string fileFor(std::string_view id) const;
    // Writes an agent's file, or says why not, naming it ("agents/vello.json"),
    // its cause and the fix; a file the load could not read is never written
    // over. Call with the lock held.
    [[nodiscard]] Expected<void> writeAgentFile(const std::string& path, std::string_view bytes) const;
    Expected<std::vector<std::string>> jsonFiles() const;
    Expected<std::vector<std::string>> keptFiles(std::vector<std::string> files);
    Expected<void> seedDefaultVello();
    Expected<void> seedBackgroundAgents();
    void upgradeLeadPersona();
    Expected<bool> setPreferredModelLocked(const std::string& id, std::string_view model);
    Expected<void> removeFileLocked(const std::string& id);
    std::string preferredModelLocked(const std::string& id) const;
    std::string modelForNewAgentsAmong(const std::map<std::string, Persona>& personas) const;
    // A persona whose model is blank takes the one new agents start on.
    void giveModelIfNone(Persona& persona, const std::map<std::string, Persona>& personas) const;
    void giveModelsIfNone(std::map<std::string, Persona>& personas, std::map<std::string, std::string>& rawConfigs,
        const std::vector<std::string>& migratedIDs) const;
    // Every loaded model read through the agents' one model choice.
    void giveLoadedModelsTheChoice(std::map<std::string, Persona>& personas, std::map<std::string, std::string>& rawConfigs) const;
    // Called with m_mutex released: an observer may read the registry.
    void notifyModelChanged(const std::vector<std::string>& ids) const;

    const std::string m_directory;
    const bool m_usesDefaultDirectory;
    defaults::UserDefaults m_settings;
    BrainLog& m_log;
    const LocalModelInUse m_localModelInUse;

    mutable std::mutex m_mutex;
    std::map<std::string, Persona> m_personas;
    std::map<std::string, std::string> m_rawConfigs;
    std::vector<UnreadableFile> m_unreadable;
    // Shared with the subscriptions' endings, which may outlive the registry.
    std::shared_ptr<ModelObservers> m_modelObservers;
};

} // namespace kiv::brain
