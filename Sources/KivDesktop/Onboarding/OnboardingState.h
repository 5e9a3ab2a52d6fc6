#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kiv::defaults {
class UserDefaults;
}

namespace kiv::onboarding {

// The first-run flow's step machine: eleven steps in a fixed order, the two
// flags the setup screens raise, and the completion flag in the user
// defaults, the only thing it keeps. Main thread only.
class OnboardingState {
public:
    enum class Step {
        concierge = 0,
        legal,
        ollamaInstall,
        modelPicker,
        explainer,
        workbenchIntro,
        dockIntro,
        zuraziruSetup,
        straightUp,
        micPermission,
        complete,
    };
    static constexpr std::array<Step, 11> kAllSteps { Step::concierge, Step::legal, Step::ollamaInstall, Step::modelPicker,
        Step::explainer, Step::workbenchIntro, Step::dockIntro, Step::zuraziruSetup, Step::straightUp, Step::micPermission,
        Step::complete };
    static constexpr std::string_view completedKey = "kiv.onboarding.completed";

    // `showConcierge` is the concierge gate's answer: the flow starts at the
    // concierge when it is true, else at the legal step.
    OnboardingState(defaults::UserDefaults& defaults, bool showConcierge);

    static bool needsOnboarding(const defaults::UserDefaults& defaults);
    static std::optional<Step> stepFromRaw(int raw);
    static int raw(Step step) { return static_cast<int>(step); }
    static std::string_view name(Step step);

    Step step() const { return m_step; }
    bool ollamaReady() const { return m_ollamaReady; }
    bool modelInstalled() const { return m_modelInstalled; }
    void setOllamaReady(bool ready) { m_ollamaReady = ready; }
    void setModelInstalled(bool installed) { m_modelInstalled = installed; }

    // One step on; from the concierge with both flags raised straight to the
    // explainer. Nothing at all on `complete`.
    void advance();
    // The same, but only while the flow still stands on `expected`: a
    // delayed advance must not skip the step the user has already moved to.
    void advance(Step expected);
    // The user's own way out of the concierge: the next step in order (the
    // legal one), whatever the flags its run has raised; nothing once the
    // flow has left the concierge.
    void leaveConcierge();
    void skipToCompletion();

private:
    void moveTo(Step next);

    defaults::UserDefaults& m_defaults;
    Step m_step;
    bool m_ollamaReady { false };
    bool m_modelInstalled { false };
};

} // namespace kiv::onboarding
