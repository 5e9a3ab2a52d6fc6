#include "KivDesktop/Hosts/ModelSwitchCoordinator.h"

namespace kiv::desktop {

void ModelSwitchCoordinator::setPendingPrompt(std::optional<chat::ModelSuggestion> prompt)
{
    m_pendingPrompt = std::move(prompt);
    Q_EMIT pendingPromptChanged();
}

void ModelSwitchCoordinator::setRecentApplied(std::optional<AppliedNote> note)
{
    m_recentApplied = std::move(note);
    Q_EMIT recentAppliedChanged();
}

} // namespace kiv::desktop

// Compiled here rather than in the shared moc unit, where Qt would come
// before the brain headers of other files.
#include "moc_ModelSwitchCoordinator.cpp"
