#pragma once

#include "KivBase/Scheduler.h"
#include "KivOnboarding/OnboardingState.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <vector>

namespace kiv::desktop {

// The onboarding's step machine as its views watch it: the step (its raw
// value and name), the progress it stands for and the two setup
// flags. Advances the views put off are timed here, not in a view, so they
// outlive the view that asked and act only on the step they were meant for.
// Main thread only.
class OnboardingStateModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    Q_PROPERTY(QString stepName READ stepName NOTIFY stepChanged)
    // The step's raw value over 10: 0 on the concierge, 1 on `complete`.
    Q_PROPERTY(double progress READ progress NOTIFY stepChanged)
    Q_PROPERTY(bool ollamaReady READ ollamaReady WRITE setOllamaReady NOTIFY flagsChanged)
    Q_PROPERTY(bool modelInstalled READ modelInstalled WRITE setModelInstalled NOTIFY flagsChanged)

public:
    using Step = onboarding::OnboardingState::Step;

    // The concierge's advance after its setup ends, and the later steps'.
    static constexpr Scheduler::Delay kConciergeAdvanceDelay { 800 };
    static constexpr Scheduler::Delay kLaterAdvanceDelay { 1500 };

    OnboardingStateModel(defaults::UserDefaults& settings, bool showConcierge, Scheduler& scheduler, QObject* parent = nullptr);

    Step currentStep() const { return m_state.step(); }
    int step() const { return onboarding::OnboardingState::raw(m_state.step()); }
    QString stepName() const;
    double progress() const { return step() / 10.0; }
    bool ollamaReady() const { return m_state.ollamaReady(); }
    bool modelInstalled() const { return m_state.modelInstalled(); }
    void setOllamaReady(bool ready);
    void setModelInstalled(bool installed);

    Q_INVOKABLE void advance();
    // Advances after `milliseconds`, unless the flow has left the step it
    // stands on now.
    Q_INVOKABLE void advanceLater(int milliseconds);
    // Advances after `delay` if the flow then stands on `from`.
    void advanceLater(Scheduler::Delay delay, Step from);
    Q_INVOKABLE void skipToCompletion();
    Q_INVOKABLE void leaveConcierge();
    // The card of an introduction step: title, subtitle (empty for none),
    // button and beats (icon, title, body); empty for any other step.
    Q_INVOKABLE QVariantMap introCard(int step) const;

Q_SIGNALS:
    void stepChanged();
    void flagsChanged();

private:
    void changeStep(const std::function<void()>& change);

    onboarding::OnboardingState m_state;
    Scheduler& m_scheduler;
    std::vector<ScheduledCall> m_later;
};

} // namespace kiv::desktop
