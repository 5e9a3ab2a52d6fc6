#pragma once

#include "KivAgents/ActiveAgentState.h"
#include "KivAgents/AgentConfig.h"
#include "KivAgents/AgentStore.h"
#include "KivBase/Scheduler.h"
#include "KivUserDefaults/UserDefaults.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace kiv::notify {
class NotificationCenter;
}

namespace kiv::agents {

// The state behind the Agents app's view: the profiles of a store of its
// own, the one profile under edit, switching between profiles, the save
// that follows the last edit by 600 ms, and the create, duplicate, reset and
// delete operations. Main thread only; failures of those operations are one
// line on standard output.
class AgentsAppModel {
public:
    static constexpr std::chrono::milliseconds kSaveDelay { 600 };
    static constexpr std::chrono::milliseconds kSwitchGuard { 50 };
    static constexpr std::string_view kVoiceConfigSaved = "kiv.agent.voiceConfigSaved";
    static constexpr std::string_view kDefaultRole = "AI assistant";

    struct Dependencies {
        std::string host;
        std::uint16_t port;
        MainQueue& mainQueue;
        const net::FetchSession& session;
        ActiveAgentState& activeAgent;
        Scheduler& scheduler;
        notify::NotificationCenter& center;
        // The standard settings, where the app-wide Piper voice lives.
        defaults::UserDefaults settings;
        // Where the Piper voice models are installed.
        std::string voicesDirectory;
        // The desktop's in-app token, which every request carries (AgentStore::Bearer).
        AgentStore::Bearer bearer {};
    };

    // `changed` runs after the list, the profile under edit or a flag changed.
    explicit AgentsAppModel(Dependencies dependencies, std::function<void()> changed = {});
    ~AgentsAppModel();
    AgentsAppModel(const AgentsAppModel&) = delete;
    AgentsAppModel& operator=(const AgentsAppModel&) = delete;

    const std::vector<AgentConfig>& agents() const { return m_store.agents(); }
    // The agent files the brain cannot read, each named in place of its agent.
    const std::vector<UnreadableAgentFile>& unreadableFiles() const { return m_store.unreadableFiles(); }
    bool isLoading() const { return m_store.isLoading(); }
    const AgentConfig& editConfig() const { return m_editConfig; }
    // False while the placeholder is under edit: it is never saved.
    bool canEdit() const { return m_hasProfile; }
    bool isCreating() const { return m_creating; }
    bool hasPendingSave() const { return static_cast<bool>(m_pendingSave); }

    // What the brain said of the model the profile under edit was last saved
    // with: the model that answers, or why another or none does, or why it
    // was refused and which model the agent kept.
    struct ModelNote {
        std::string text;
        bool refused { false };

        friend bool operator==(const ModelNote&, const ModelNote&) = default;
    };
    const ModelNote& modelNote() const { return m_modelNote; }

    // Loads the list, then picks the profile under edit.
    void start(std::function<void()> done = {});
    // Changes the profile under edit and schedules its save.
    void edit(const std::function<void(AgentConfig&)>& change);
    void switchToAgent(const AgentConfig& agent);

    // The style grid's choice: shown at once for the active agent and saved
    // at once, besides the debounced save the change itself schedules.
    void chooseStyle(const std::string& style);
    // The Piper voice is app-wide: the setting first, then the profile.
    void choosePiperVoice(const std::string& id);
    std::string piperSelection() const;
    const std::string& voicesDirectory() const { return m_voicesDirectory; }

    // "Create" is offered only for a name that is not blank.
    static bool canCreate(std::string_view name);
    void createAgent(const std::string& name, const std::string& role, std::function<void()> done = {});
    void duplicateAgent(const AgentConfig& source, std::function<void()> done = {});
    void resetAgent(const std::string& id, std::function<void()> done = {});
    // The row menu's "Delete": the agent goes under edit, not active, and
    // the alert then names it.
    void selectForDelete(const AgentConfig& agent);
    // Run by the confirmation alerts.
    void deleteSelectedAgent(std::function<void()> done = {});
    void resetSelectedAgent(std::function<void()> done = {});

    // The copy's profile: "<name> Copy" with the source's character and look.
    static AgentConfig duplicateOf(const AgentConfig& source);
    // The row's role line: "Agent" for an empty role.
    static std::string roleLine(const AgentConfig& agent);

private:
    void selectInitialAgent();
    void debouncedSave();
    void flushPendingSave();
    void saveNow();
    void settleInFlight(const AgentConfig& saved);
    // A refused model is put back in the profile under edit unless the
    // person typed another since; the rest of the edit is saved again.
    void heardSave(const AgentConfig& saved, const Expected<SaveAnswer>& answer);
    void postVoiceConfigSaved();
    void notifyChanged() const;
    // Resets the agent's profile and reloads the list; the agent is switched
    // to again when it is the active one (or anyway).
    void resetThenReload(const std::string& id, bool switchAnyway, std::function<void()> done);
    template <typename Then>
    auto guarded(Then then);

    AgentStore m_store;
    ActiveAgentState& m_activeAgent;
    Scheduler& m_scheduler;
    notify::NotificationCenter& m_center;
    defaults::UserDefaults m_settings;
    std::string m_voicesDirectory;
    std::function<void()> m_changed;
    AgentConfig m_editConfig;
    bool m_hasProfile { false };
    bool m_switching { false };
    bool m_creating { false };
    ModelNote m_modelNote;
    std::function<void()> m_pendingSave;
    // Profiles whose save was sent and not yet answered, by id.
    std::map<std::string, AgentConfig> m_inFlight;
    ScheduledCall m_saveCall;
    ScheduledCall m_switchCall;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
};

} // namespace kiv::agents
