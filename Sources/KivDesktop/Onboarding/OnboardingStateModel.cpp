/*
 * Wraps the step machine for Qt views, turning its changes into signals. Calls that can move the
 * step run inside changeStep, so stepChanged is emitted for real moves alone, and the flag setters
 * do the same for flagsChanged. Delayed advances go through the scheduler and come back by the
 * same path.
 */
#include "KivDesktop/Onboarding/OnboardingStateModel.h"

#include "KivOnboarding/OnboardingText.h"

#include <QPointer>
#include <QVariantList>

namespace kiv::desktop {

OnboardingStateModel::OnboardingStateModel(defaults::UserDefaults& settings, bool showConcierge, Scheduler& scheduler, QObject* parent)
    : QObject(parent)
    , m_state(settings, showConcierge)
    , m_scheduler(scheduler)
{
}

QString OnboardingStateModel::stepName() const
{
    // The names are string literals, so data() is null-terminated as fromUtf8 needs.
    return QString::fromUtf8(onboarding::OnboardingState::name(m_state.step()).data());
}

void OnboardingStateModel::setOllamaReady(bool ready)
{
    if (ready == m_state.ollamaReady())
        return;
    m_state.setOllamaReady(ready);
    Q_EMIT flagsChanged();
}

void OnboardingStateModel::setModelInstalled(bool installed)
{
    if (installed == m_state.modelInstalled())
        return;
    m_state.setModelInstalled(installed);
    Q_EMIT flagsChanged();
}

// Compares the step before and after `change`, so a call that does nothing, such as an advance on
// `complete`, emits no signal.
void OnboardingStateModel::changeStep(const std::function<void()>& change)
{
    auto before = m_state.step();
    change();
    if (m_state.step() != before)
        Q_EMIT stepChanged();
}

void OnboardingStateModel::advance()
{
    changeStep([this] { m_state.advance(); });
}

void OnboardingStateModel::advanceLater(int milliseconds)
{
    advanceLater(Scheduler::Delay(milliseconds), m_state.step());
}

void OnboardingStateModel::advanceLater(Scheduler::Delay delay, Step from)
{
    QPointer<OnboardingStateModel> self(this);
    // The step is checked when the call fires, not when it is made: two delayed advances from
    // dockIntro move the flow once, to zuraziruSetup, and the second finds another step and does
    // nothing. The QPointer turns a call that outlives the model into a no-op.
    m_later.push_back(m_scheduler.schedule(delay, [self, from] {
        if (self)
            self->changeStep([&] { self->m_state.advance(from); });
    }));
}

void OnboardingStateModel::leaveConcierge()
{
    changeStep([this] { m_state.leaveConcierge(); });
}

void OnboardingStateModel::skipToCompletion()
{
    changeStep([this] { m_state.skipToCompletion(); });
}

QVariantMap OnboardingStateModel::introCard(int step) const
{
    auto known = onboarding::OnboardingState::stepFromRaw(step);
    // An unknown number and a step without a card both end as an empty map.
    auto card = known ? onboarding::introCard(*known) : std::nullopt;
    if (!card)
        return {};
    QVariantList beats;
    for (const auto& beat : card->beats)
        beats.append(QVariantMap { { QStringLiteral("icon"), QString::fromStdString(beat.icon) },
            { QStringLiteral("title"), QString::fromStdString(beat.title) }, { QStringLiteral("body"), QString::fromStdString(beat.body) } });
    return { { QStringLiteral("title"), QString::fromStdString(card->title) },
        { QStringLiteral("subtitle"), QString::fromStdString(card->subtitle.value_or("")) },
        { QStringLiteral("button"), QString::fromStdString(card->button) }, { QStringLiteral("beats"), beats } };
}

} // namespace kiv::desktop

#include "moc_OnboardingStateModel.cpp"
