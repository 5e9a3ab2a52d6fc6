/*
 * Keeps one profile under edit, m_editConfig, in step with the store's list, the active-agent
 * setting and the saves on their way to the brain. An edit changes the profile at once and leaves
 * a waiting save in m_pendingSave, which a timer or a switch to another profile then runs. A sent
 * save stays in m_inFlight until its answer is heard, so switching back to that profile does not
 * bring up the older list entry. Create, duplicate, reset and delete each send their request,
 * reload the list and then call the caller's completion. Answers that touch the model first check
 * that it still exists.
 */
#include "KivAgents/AgentsAppModel.h"

#include "KivBase/KIVLog.h"

#include "KivAgents/AgentVoiceChoices.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivText/Text.h"

#include "KivBase/NlohmannJson.h"

#include <algorithm>
#include <cstdio>

namespace kiv::agents {

namespace {

// The prefix is joined to the message as it is, so it must bring its own colon and space.
void printFailure(std::string_view what, const Error& error)
{
    base::KIVLog::error(std::string(what) + error.message, "Agents");
}

} // namespace

// Runs `then` only while the model still exists.
template <typename Then>
auto AgentsAppModel::guarded(Then then)
{
    // m_alive is the last member declared and so the first destroyed: a callback that fires while
    // the other members are being torn down is already blocked. The lambda is mutable so that the
    // wrapped callback may move its own captures onward.
    return [alive = std::weak_ptr<bool>(m_alive), then = std::move(then)](auto&&... args) mutable {
        if (!alive.expired())
            then(std::forward<decltype(args)>(args)...);
    };
}

// The profile built here is a placeholder that gives editConfig something to return. m_hasProfile
// stays false beside it, which makes edit, chooseStyle and choosePiperVoice return early until a
// real profile is picked.
AgentsAppModel::AgentsAppModel(Dependencies dependencies, std::function<void()> changed)
    : m_store(std::move(dependencies.host), dependencies.port, dependencies.mainQueue, dependencies.session,
          { .agentsChanged = [this] { notifyChanged(); }, .isLoadingChanged = [this] { notifyChanged(); } }, std::move(dependencies.bearer))
    , m_activeAgent(dependencies.activeAgent)
    , m_scheduler(dependencies.scheduler)
    , m_center(dependencies.center)
    , m_settings(std::move(dependencies.settings))
    , m_voicesDirectory(std::move(dependencies.voicesDirectory))
    , m_changed(std::move(changed))
    , m_editConfig(newAgent("vello", "Vello", std::string(kDefaultRole)))
{
}

AgentsAppModel::~AgentsAppModel() = default;

void AgentsAppModel::notifyChanged() const
{
    if (m_changed)
        m_changed();
}

void AgentsAppModel::start(std::function<void()> done)
{
    m_store.loadAgents(guarded([this, done = std::move(done)] {
        selectInitialAgent();
        if (done)
            done();
    }));
}

// With an empty list the placeholder stays and no change is announced.
void AgentsAppModel::selectInitialAgent()
{
    const auto& agents = m_store.agents();
    if (agents.empty())
        return;
    // The active agent whose file cannot be read stays the active one: the
    // app names its file, and no other profile takes its place.
    const auto& unreadable = m_store.unreadableFiles();
    if (std::any_of(unreadable.begin(), unreadable.end(), [&](const UnreadableAgentFile& file) { return file.id == m_activeAgent.selectedAgentID(); }))
        return;
    // Picking the first profile is not an edit: it schedules no save.
    if (const auto* active = findAgent(agents, m_activeAgent.selectedAgentID()))
        m_editConfig = *active;
    else {
        // The stored id matches no listed agent, so the first one becomes active. With agents A
        // and B and a stored id of C, A is selected and also written as the active agent.
        m_activeAgent.setSelectedAgentID(agents.front().id);
        m_editConfig = agents.front();
    }
    m_hasProfile = true;
    notifyChanged();
}

// The callback changes the profile in place, and a copy taken beforehand shows whether anything
// differs. Setting a field to the value it already has neither notifies nor saves.
void AgentsAppModel::edit(const std::function<void(AgentConfig&)>& change)
{
    if (!m_hasProfile)
        return;
    auto before = m_editConfig;
    change(m_editConfig);
    // Like any observer of the profile, only a real change is an edit.
    if (m_editConfig == before)
        return;
    notifyChanged();
    debouncedSave();
}

void AgentsAppModel::chooseStyle(const std::string& style)
{
    if (!m_hasProfile)
        return;
    // Compared before the assignment, which would hide the difference. Choosing the current style
    // again still sends the immediate save but schedules no second one.
    bool changed = m_editConfig.orbAvatar != style;
    m_editConfig.orbAvatar = style;
    m_activeAgent.applyAppearanceIfActive(m_editConfig.id, m_editConfig.orbAvatar, m_editConfig.orbColorHue,
        m_editConfig.orbColorSaturation, m_editConfig.orbColorBrightness);
    // Dropping the waiting save loses no edit, because the save sent below carries the whole
    // profile.
    m_saveCall.cancel();
    m_pendingSave = {};
    // The immediate save is not kept: nothing cancels it, and its failure is silent.
    m_inFlight[m_editConfig.id] = m_editConfig;
    m_store.saveAgent(m_editConfig, guarded([this, saved = m_editConfig](Expected<SaveAnswer> answer) {
        settleInFlight(saved);
        heardSave(saved, answer);
    }));
    notifyChanged();
    if (changed)
        debouncedSave();
}

// The notification is posted even when the profile already held the id and edit therefore did
// nothing.
void AgentsAppModel::choosePiperVoice(const std::string& id)
{
    if (!m_hasProfile)
        return;
    (void)m_settings.setString(kPiperVoiceKey, id);
    edit([&id](AgentConfig& config) { config.piperVoiceID = id; });
    m_center.post(std::string(kVoiceGlobalChanged), nlohmann::json { { "piperVoiceID", id } });
    // The app-wide value changes what every agent shows, even when this
    // profile already held the id.
    notifyChanged();
}

std::string AgentsAppModel::piperSelection() const
{
    return piperVoiceSelection(m_settings.stringForKey(kPiperVoiceKey), m_editConfig);
}

// Matches on content as well as id. If save 1 of an agent is followed by a different save 2, the
// entry holds save 2; the answer to save 1 leaves it alone and the answer to save 2 removes it. A
// failed save is settled in the same way.
void AgentsAppModel::settleInFlight(const AgentConfig& saved)
{
    if (auto found = m_inFlight.find(saved.id); found != m_inFlight.end() && found->second == saved)
        m_inFlight.erase(found);
}

// Failures, answers without a verdict on the model and answers for a profile no longer under edit
// leave the note as it was.
void AgentsAppModel::heardSave(const AgentConfig& saved, const Expected<SaveAnswer>& answer)
{
    if (!answer || !answer->model || saved.id != m_editConfig.id)
        return;
    const auto& verdict = *answer->model;
    using Kind = ModelVerdict::Kind;
    if (verdict.kind == Kind::answers)
        m_modelNote = { verdict.answering + " answers this agent's chats.", false };
    else if (verdict.kind == Kind::warned)
        m_modelNote = { verdict.reason, false };
    else {
        const auto* kept = findAgent(m_store.agents(), saved.id);
        const std::string keptModel = kept ? kept->preferredModel : std::string();
        m_modelNote = { "Not saved: " + verdict.reason + ". The agent keeps " + (keptModel.empty() ? std::string("the local model in use") : keptModel) + ".",
            true };
        // Suppose the agent keeps model A and a save with B was refused. If the profile still says
        // B it goes back to A, but if it says C by now, C stays. Another save is scheduled only
        // when something besides the model still differs from the stored profile.
        if (m_editConfig.preferredModel == saved.preferredModel) {
            m_editConfig.preferredModel = keptModel;
            if (!kept || !(m_editConfig == *kept))
                debouncedSave();
        }
    }
    notifyChanged();
}

// The order matters: a waiting save reads m_editConfig when it runs, so it must be flushed before
// that is replaced. The flush also records the old profile as in flight, which lets a switch to
// the same agent find its latest edits below.
void AgentsAppModel::switchToAgent(const AgentConfig& agent)
{
    m_modelNote = {};
    flushPendingSave();
    m_switching = true;
    m_activeAgent.setSelectedAgentID(agent.id);
    // The list learns of a save only when it is answered; a profile still on
    // its way is the newer one.
    auto inFlight = m_inFlight.find(agent.id);
    m_editConfig = inFlight != m_inFlight.end() ? inFlight->second : agent;
    m_hasProfile = true;
    // Until this fires, debouncedSave schedules nothing. A change made in that time stays in
    // m_editConfig and goes out with the next save, which sends the whole profile.
    m_switchCall = m_scheduler.schedule(kSwitchGuard, guarded([this] { m_switching = false; }));
    notifyChanged();
}

void AgentsAppModel::debouncedSave()
{
    if (m_switching)
        return;
    m_pendingSave = [this] { saveNow(); };
    m_saveCall = m_scheduler.schedule(kSaveDelay, guarded([this] {
        // The callable is moved out before it runs, because saveNow clears m_pendingSave and would
        // otherwise destroy the function being executed. It also leaves nothing to run twice.
        if (auto save = std::exchange(m_pendingSave, {}))
            save();
    }));
}

// Does nothing but cancel the timer when no save is waiting.
void AgentsAppModel::flushPendingSave()
{
    m_saveCall.cancel();
    if (auto save = std::exchange(m_pendingSave, {}))
        save();
}

void AgentsAppModel::saveNow()
{
    m_pendingSave = {};
    // Recorded before sending, so the answer finds the entry to settle. A newer save of the same
    // agent replaces the older entry.
    m_inFlight[m_editConfig.id] = m_editConfig;
    // A failed save is silent; the voice engine hears of it either way.
    m_store.saveAgent(m_editConfig, [center = &m_center, saved = m_editConfig, alive = std::weak_ptr<bool>(m_alive), this](Expected<SaveAnswer> answer) {
        // Guarded here by hand rather than with guarded, since the post below must happen even
        // after the model is gone. The notification center is held by pointer and has to outlive
        // any save still on its way.
        if (!alive.expired()) {
            settleInFlight(saved);
            heardSave(saved, answer);
        }
        // Sends the values that were saved, as the person may be editing another profile by now.
        center->post(std::string(kVoiceConfigSaved),
            nlohmann::json {
                { "agentID", saved.id },
                { "voiceEngine", saved.voiceEngine },
                { "piperVoiceID", saved.piperVoiceID },
                { "elevenLabsVoiceID", saved.elevenLabsVoiceID },
                { "systemVoiceIdentifier", saved.systemVoiceIdentifier },
            });
    });
}

bool AgentsAppModel::canCreate(std::string_view name)
{
    return !text::trimmedHorizontalSpace(name).empty();
}

void AgentsAppModel::createAgent(const std::string& name, const std::string& role, std::function<void()> done)
{
    auto trimmedName = std::string(text::trimmedHorizontalSpace(name));
    // A blank name, or a second call while one is running, returns without running the completion.
    if (trimmedName.empty() || m_creating)
        return;
    m_creating = true;
    notifyChanged();
    auto profile = newAgent(slugify(trimmedName), trimmedName, role);
    m_store.createAgent(profile, guarded([this, profile, done = std::move(done)](Expected<std::string> created) mutable {
        if (!created) {
            printFailure("Failed to create agent: ", created.error());
            m_creating = false;
            notifyChanged();
            if (done)
                done();
            return;
        }
        // The brain's id replaces the slug proposed above, and the lookup after the reload depends
        // on it.
        profile.id = *created;
        m_store.loadAgents(guarded([this, profile, done = std::move(done)] {
            // As the brain stored it: it gives an agent made without a model
            // the local one in use, which a later save must keep.
            const auto* stored = findAgent(m_store.agents(), profile.id);
            switchToAgent(stored ? *stored : profile);
            m_creating = false;
            notifyChanged();
            if (done)
                done();
        }));
    }));
}

// Fields not listed here keep what newAgent gives them, among them the preferred model and the
// voice choices. A source named "Nova" gives "Nova Copy", with an id made from that name.
AgentConfig AgentsAppModel::duplicateOf(const AgentConfig& source)
{
    auto name = source.name + " Copy";
    auto copy = newAgent(slugify(name), name, std::string(kDefaultRole));
    copy.role = source.role;
    copy.voiceTone = source.voiceTone;
    copy.personalityPreset = source.personalityPreset;
    copy.customInstructions = source.customInstructions;
    copy.accessLevel = source.accessLevel;
    copy.orbColorHue = source.orbColorHue;
    copy.orbColorSaturation = source.orbColorSaturation;
    copy.orbColorBrightness = source.orbColorBrightness;
    copy.orbAvatar = source.orbAvatar;
    return copy;
}

std::string AgentsAppModel::roleLine(const AgentConfig& agent)
{
    return agent.role.empty() ? std::string("Agent") : agent.role;
}

// The list is reloaded but the copy is not switched to, so the profile under edit stays the same.
// The copy is built before the request is sent, and the source is not needed after that.
void AgentsAppModel::duplicateAgent(const AgentConfig& source, std::function<void()> done)
{
    m_store.createAgent(duplicateOf(source), guarded([this, done = std::move(done)](Expected<std::string> created) mutable {
        if (!created) {
            printFailure("Failed to duplicate agent: ", created.error());
            if (done)
                done();
            return;
        }
        m_store.loadAgents(guarded([done = std::move(done)] {
            if (done)
                done();
        }));
    }));
}

void AgentsAppModel::resetAgent(const std::string& id, std::function<void()> done)
{
    resetThenReload(id, false, std::move(done));
}

// The reload comes before the switch because the reset profile is read from the list. A failed
// reset skips both but still runs the completion, as does an id that the new list lacks.
void AgentsAppModel::resetThenReload(const std::string& id, bool switchAnyway, std::function<void()> done)
{
    m_store.resetAgent(id, guarded([this, id, switchAnyway, done = std::move(done)](Expected<void> reset) mutable {
        if (!reset) {
            printFailure("Failed to reset agent: ", reset.error());
            if (done)
                done();
            return;
        }
        m_store.loadAgents(guarded([this, id, switchAnyway, done = std::move(done)] {
            if (switchAnyway || id == m_activeAgent.selectedAgentID())
                if (const auto* agent = findAgent(m_store.agents(), id))
                    switchToAgent(*agent);
            if (done)
                done();
        }));
    }));
}

// Flushes first for the same reason as switchToAgent: a save run later would send the newly
// selected profile in place of the edited one.
void AgentsAppModel::selectForDelete(const AgentConfig& agent)
{
    flushPendingSave();
    m_editConfig = agent;
    m_hasProfile = true;
    notifyChanged();
}

void AgentsAppModel::deleteSelectedAgent(std::function<void()> done)
{
    // An edit still waiting would bring the deleted profile back.
    m_saveCall.cancel();
    m_pendingSave = {};
    m_store.deleteAgent(m_editConfig.id, guarded([this, done = std::move(done)](Expected<void> deleted) mutable {
        if (!deleted) {
            printFailure("Failed to delete agent: ", deleted.error());
            if (done)
                done();
            return;
        }
        // The first remaining agent also becomes the active one: after deleting B from A, B and C,
        // that is A. With none left, editing is turned off although m_editConfig still holds the
        // old values.
        m_store.loadAgents(guarded([this, done = std::move(done)] {
            if (!m_store.agents().empty())
                switchToAgent(m_store.agents().front());
            else
                m_hasProfile = false;
            notifyChanged();
            if (done)
                done();
        }));
    }));
}

void AgentsAppModel::resetSelectedAgent(std::function<void()> done)
{
    // A save left waiting would be flushed by the switch after the reload and put the old
    // customization back over the defaults.
    m_saveCall.cancel();
    m_pendingSave = {};
    // Switches even when the agent is not the active one, since selectForDelete can put another
    // under edit.
    resetThenReload(m_editConfig.id, true, std::move(done));
}

} // namespace kiv::agents
