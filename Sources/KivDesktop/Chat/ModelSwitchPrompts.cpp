/*
 * Sends each model suggestion of a chat session either to the coordinator as a pending prompt or
 * straight to a model update, by the selected agent's policy. The coordinator holds the prompt and
 * the applied note, and its change signals drive the alert and notice properties here. An accepted
 * prompt and an automatic switch share one path: the agent is updated first, and the completion
 * then publishes the note. A delayed call takes that note away again.
 */
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Chat/ModelSwitchPrompts.h"

#include "KivBase/Uuid.h"
#include "KivDesktop/Hosts/AgentRegistryClient.h"
#include "KivDesktop/Hosts/ModelSwitchCoordinator.h"

#include <fmt/format.h>

#include <QPointer>

namespace kiv::desktop {

ModelSwitchPolicy modelSwitchPolicyOf(const std::optional<Agent>& agent)
{
    if (!agent || !agent->modelSwitchPolicy)
        return ModelSwitchPolicy::askAlways;
    if (*agent->modelSwitchPolicy == "autoDowngrade")
        return ModelSwitchPolicy::autoDowngrade;
    if (*agent->modelSwitchPolicy == "autoAll")
        return ModelSwitchPolicy::autoAll;
    return ModelSwitchPolicy::askAlways;
}

// Walks the pieces between hyphens and keeps the last one that is not empty, so a trailing hyphen
// is passed over: "a-b-" gives "b", while "--" comes back whole.
std::string shortModel(std::string_view id)
{
    std::string_view last;
    std::size_t start = 0;
    // A start equal to the size still gets one pass, with an empty piece; start then moves one
    // past the end, which stops the loop.
    while (start <= id.size()) {
        auto end = id.find('-', start);
        if (end == std::string_view::npos)
            end = id.size();
        if (end > start)
            last = id.substr(start, end - start);
        start = end + 1;
    }
    return std::string(last.empty() ? id : last);
}

ModelSwitchPrompts::ModelSwitchPrompts(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(dependencies)
{
    connect(&m_deps.coordinator, &ModelSwitchCoordinator::pendingPromptChanged, this, &ModelSwitchPrompts::alertChanged);
    connect(&m_deps.coordinator, &ModelSwitchCoordinator::recentAppliedChanged, this, [this] {
        restartNoticeHold();
        Q_EMIT noticeChanged();
    });
    connect(&m_deps.chatVM, &chat::ChatViewModel::pendingModelSuggestionChanged, this, [this] {
        if (const auto& suggestion = m_deps.chatVM.pendingModelSuggestion())
            routeModelSuggestion(*suggestion);
    });
}

void ModelSwitchPrompts::routeModelSuggestion(const chat::ModelSuggestion& suggestion)
{
    const auto& agent = m_deps.agents.selected();
    auto agentID = agent ? std::optional(agent->id) : std::nullopt;
    auto policy = modelSwitchPolicyOf(agent);
    // Under autoDowngrade an upgrade is still asked about and other decisions apply at once;
    // autoAll does not ask.
    bool ask = policy == ModelSwitchPolicy::askAlways
        || (policy == ModelSwitchPolicy::autoDowngrade && suggestion.decision == chat::ModelSuggestion::Decision::upgrade);
    if (ask) {
        // Stored before the prompt is set, so that code reacting to the prompt change already
        // finds its agent. Accepting later uses this id even if another agent has been selected by
        // then.
        m_promptAgentID = std::move(agentID);
        m_deps.coordinator.setPendingPrompt(suggestion);
        m_deps.chatVM.dismissModelSuggestion();
        return;
    }
    // The update may finish after this object is gone, so the completion checks a QPointer and
    // carries its own copy of the suggestion.
    QPointer<ModelSwitchPrompts> self(this);
    apply(agentID, suggestion, [self, suggestion] {
        if (!self)
            return;
        self->showNote(suggestion);
        self->m_deps.chatVM.dismissModelSuggestion();
    });
}

bool ModelSwitchPrompts::alertShown() const { return m_deps.coordinator.hasPendingPrompt(); }

void ModelSwitchPrompts::setAlertShown(bool shown)
{
    if (shown || !alertShown())
        return;
    m_promptAgentID.reset();
    m_deps.coordinator.setPendingPrompt(std::nullopt);
}

QString ModelSwitchPrompts::alertTitle() const
{
    const auto& prompt = m_deps.coordinator.pendingPrompt();
    if (!prompt)
        return QStringLiteral("Switch model?");
    const char* verb = prompt->decision == chat::ModelSuggestion::Decision::upgrade ? "Upgrade" : "Downgrade";
    return QString::fromStdString(fmt::format("{} to {}?", verb, prompt->suggestedTier));
}

QString ModelSwitchPrompts::alertMessage() const
{
    const auto& prompt = m_deps.coordinator.pendingPrompt();
    return prompt ? QString::fromStdString(prompt->reason) : QString();
}

QString ModelSwitchPrompts::acceptLabel() const
{
    const auto& prompt = m_deps.coordinator.pendingPrompt();
    return QString::fromStdString(fmt::format("Switch to {}", prompt ? shortModel(prompt->suggestedModelID) : std::string()));
}

QString ModelSwitchPrompts::noticeText() const
{
    const auto& note = m_deps.coordinator.recentApplied();
    if (!note)
        return {};
    return QString::fromStdString(fmt::format("Switched to {} \u2014 {}", shortModel(note->modelID), note->reason));
}

void ModelSwitchPrompts::acceptModelSwitch()
{
    auto prompt = m_deps.coordinator.pendingPrompt();
    if (!prompt)
        return;
    // Taken out before the update starts, so that a newer prompt raised while it runs can store
    // its own agent here.
    auto agentID = std::exchange(m_promptAgentID, std::nullopt);
    QPointer<ModelSwitchPrompts> self(this);
    apply(agentID, *prompt, [self, prompt = *prompt] {
        if (!self)
            return;
        self->showNote(prompt);
        // A newer prompt raised meanwhile stays up.
        if (self->m_deps.coordinator.pendingPrompt() == prompt)
            self->m_deps.coordinator.setPendingPrompt(std::nullopt);
    });
}

void ModelSwitchPrompts::keepCurrent()
{
    m_promptAgentID.reset();
    m_deps.coordinator.setPendingPrompt(std::nullopt);
    m_deps.chatVM.dismissModelSuggestion();
}

void ModelSwitchPrompts::apply(const std::optional<std::string>& agentID, const chat::ModelSuggestion& suggestion, std::function<void()> then)
{
    // With no agent there is nothing to update, and the completion runs before apply returns.
    if (!agentID) {
        then();
        return;
    }
    // The outcome is not inspected: a failed update still shows the notice.
    m_deps.agents.updateModel(*agentID, suggestion.suggestedModelID, std::move(then));
}

void ModelSwitchPrompts::showNote(const chat::ModelSuggestion& suggestion)
{
    // Each note gets a fresh id, so two switches to the same model still count as different notes.
    m_deps.coordinator.setRecentApplied(AppliedNote { Uuid::random(), suggestion.suggestedModelID, suggestion.reason });
}

void ModelSwitchPrompts::restartNoticeHold()
{
    const auto& note = m_deps.coordinator.recentApplied();
    if (!note) {
        m_noticeHold.cancel();
        return;
    }
    QPointer<ModelSwitchPrompts> self(this);
    // The id keeps an older call from clearing a newer note. With note A at 0 s and note B at 2 s,
    // a call for A at 3.5 s would find B's id and leave it; B goes at 5.5 s.
    m_noticeHold = m_deps.scheduler.schedule(kNoticeHold, [self, id = note->id] {
        if (self && self->m_deps.coordinator.recentApplied() && self->m_deps.coordinator.recentApplied()->id == id)
            self->m_deps.coordinator.setRecentApplied(std::nullopt);
    });
}

} // namespace kiv::desktop

#include "moc_ModelSwitchPrompts.cpp"
