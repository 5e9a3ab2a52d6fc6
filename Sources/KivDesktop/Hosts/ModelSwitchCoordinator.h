#pragma once

// moc cannot read the standard library's concepts that these reach.
#ifndef Q_MOC_RUN
#include "KivBase/Uuid.h"
#include "KivChat/ChatStreamEvent.h"
#endif

#include <QObject>

#include <optional>
#include <string>

namespace kiv::desktop {

// The switch applied last, for the shell's notice. Every applied switch gets
// a new id, so two notices of the same switch still differ.
struct AppliedNote {
    Uuid id;
    std::string modelID;
    std::string reason;

    friend bool operator==(const AppliedNote&, const AppliedNote&) = default;
};

// Where the shell keeps the model-switch suggestion that waits for the user
// and the note of the switch it applied last; at most one of each, a new
// value replacing the old. Main thread only.
class ModelSwitchCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasPendingPrompt READ hasPendingPrompt NOTIFY pendingPromptChanged)

public:
    explicit ModelSwitchCoordinator(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    const std::optional<chat::ModelSuggestion>& pendingPrompt() const { return m_pendingPrompt; }
    const std::optional<AppliedNote>& recentApplied() const { return m_recentApplied; }
    bool hasPendingPrompt() const { return m_pendingPrompt.has_value(); }

    // Every write is announced, also one of an equal value.
    void setPendingPrompt(std::optional<chat::ModelSuggestion> prompt);
    void setRecentApplied(std::optional<AppliedNote> note);

Q_SIGNALS:
    void pendingPromptChanged();
    void recentAppliedChanged();

private:
    std::optional<chat::ModelSuggestion> m_pendingPrompt;
    std::optional<AppliedNote> m_recentApplied;
};

} // namespace kiv::desktop
