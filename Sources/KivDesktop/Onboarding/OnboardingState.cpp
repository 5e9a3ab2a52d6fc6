/*
 * Moves the first-run flow from step to step and records in the user defaults that it has
 * finished. Both advances and leaveConcierge go through moveTo, which writes the completion flag
 * on reaching the last step; skipToCompletion sets the step and the flag itself. needsOnboarding
 * reads that same key, and a flow left halfway has written nothing to it.
 */
#include "KivOnboarding/OnboardingState.h"

#include "KivUserDefaults/UserDefaults.h"

namespace kiv::onboarding {

OnboardingState::OnboardingState(defaults::UserDefaults& defaults, bool showConcierge)
    : m_defaults(defaults)
    , m_step(showConcierge ? Step::concierge : Step::legal)
{
}

bool OnboardingState::needsOnboarding(const defaults::UserDefaults& defaults)
{
    return !defaults.boolForKey(completedKey);
}

std::optional<OnboardingState::Step> OnboardingState::stepFromRaw(int raw)
{
    // The raw values double as indexes into kAllSteps, so 0 to 10 pass while -1 and 11 give
    // nullopt.
    if (raw < 0 || raw >= static_cast<int>(kAllSteps.size()))
        return std::nullopt;
    return kAllSteps[static_cast<std::size_t>(raw)];
}

std::string_view OnboardingState::name(Step step)
{
    switch (step) {
    case Step::concierge:
        return "concierge";
    case Step::legal:
        return "legal";
    case Step::ollamaInstall:
        return "ollamaInstall";
    case Step::modelPicker:
        return "modelPicker";
    case Step::explainer:
        return "explainer";
    case Step::workbenchIntro:
        return "workbenchIntro";
    case Step::dockIntro:
        return "dockIntro";
    case Step::zuraziruSetup:
        return "zuraziruSetup";
    case Step::straightUp:
        return "straightUp";
    case Step::micPermission:
        return "micPermission";
    case Step::complete:
        return "complete";
    }
    return {};
}

void OnboardingState::advance()
{
    // Both flags are needed for the jump from 0 to 4; with one alone the concierge leads to legal.
    if (m_step == Step::concierge && m_ollamaReady && m_modelInstalled) {
        moveTo(Step::explainer);
        return;
    }
    // Adding one to the last step would make a value with no enumerator.
    if (m_step == Step::complete)
        return;
    moveTo(static_cast<Step>(raw(m_step) + 1));
}

void OnboardingState::advance(Step expected)
{
    if (m_step == expected)
        advance();
}

void OnboardingState::leaveConcierge()
{
    if (m_step == Step::concierge)
        moveTo(Step::legal);
}

void OnboardingState::skipToCompletion()
{
    m_step = Step::complete;
    (void)m_defaults.setBool(completedKey, true);
}

void OnboardingState::moveTo(Step next)
{
    m_step = next;
    if (m_step == Step::complete)
        (void)m_defaults.setBool(completedKey, true);
}

} // namespace kiv::onboarding
