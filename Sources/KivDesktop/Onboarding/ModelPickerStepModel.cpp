/*
 * Backs the model step: it offers downloads that fit the memory, or simply continues when chat
 * models are already installed. The view reads from copies of the installer's list and pull phase,
 * which installerChanged takes anew before it signals. The primary press either advances the flow
 * or, with nothing installed, goes through startPull, which advances first and hands the download
 * to the work runner. Callbacks that may run after the step is gone hold the installer or a
 * guarded pointer, not a bare pointer to the step.
 */
#include "KivDesktop/Onboarding/ModelPickerStepModel.h"

#include "KivDesktop/Onboarding/OnboardingStateModel.h"

#include <QPointer>
#include <QVariantMap>

namespace kiv::desktop {

namespace {

using Choices = onboarding::ModelPickerChoices;

QString optionText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// The installed names and the pull state are read through m_deps, so m_deps must stay declared
// before those members.
ModelPickerStepModel::ModelPickerStepModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(dependencies)
    , m_options(Choices::downloadOptions(dependencies.ramGB))
    , m_installed(Choices::alreadyInstalled(m_deps.installer.listedModels()))
    , m_pull(m_deps.installer.modelPhase())
{
    // The options run from largest to smallest, so the first is the largest that fits: with 16 GB
    // that is qwen2.5:14b. Below 8 GB there are none and nothing is preselected.
    if (!m_options.empty())
        m_selectedID = std::string(m_options.front().id);
}

QString ModelPickerStepModel::title() const
{
    return m_installed.empty() ? QStringLiteral("Pick your daily driver.") : QStringLiteral("You're set.");
}

QString ModelPickerStepModel::subtitle() const
{
    if (!m_installed.empty())
        return QStringLiteral("Kiv found these models on your machine. You can always add more in the Models app.");
    return QStringLiteral("We'll install Qwen 2.5 (32B) unless you pick something else. Every option runs free on your machine.");
}

QStringList ModelPickerStepModel::installed() const
{
    QStringList names;
    for (const auto& name : m_installed)
        names.append(QString::fromStdString(name));
    return names;
}

QVariantList ModelPickerStepModel::options() const
{
    QVariantList cards;
    // The map is built before it is appended, so the list is still empty for the first card and
    // for no other.
    for (const auto& option : m_options)
        cards.append(QVariantMap { { QStringLiteral("id"), optionText(option.id) },
            { QStringLiteral("displayName"), optionText(option.displayName) },
            { QStringLiteral("tagline"), optionText(option.tagline) },
            { QStringLiteral("description"), optionText(option.description) },
            { QStringLiteral("size"), optionText(option.size) },
            // The badge goes with the first card that fits, not the table's flag.
            { QStringLiteral("recommended"), cards.isEmpty() } });
    return cards;
}

QString ModelPickerStepModel::footerLabel() const
{
    return QString::fromStdString(Choices::footerLabel(m_installed, m_options, m_selectedID));
}

bool ModelPickerStepModel::showsProgress() const
{
    // Both are needed: the installer's phase alone would also show a pull this step did not start.
    return m_pulling && m_pull.phase == onboarding::OllamaInstaller::PullPhase::pulling;
}

QString ModelPickerStepModel::progressStatus() const
{
    return QString::fromStdString(Choices::pullStatusText(m_pull.status));
}

void ModelPickerStepModel::installerChanged()
{
    // Both copies are renewed before the signal, since the view reads them as soon as it hears it.
    m_installed = Choices::alreadyInstalled(m_deps.installer.listedModels());
    m_pull = m_deps.installer.modelPhase();
    Q_EMIT changed();
}

void ModelPickerStepModel::appear()
{
    // The job captures the installer alone, so it does not depend on the step staying alive. Its
    // result is unused; the new names reach the step when installerChanged reads them.
    m_deps.work.run(
        [&installer = m_deps.installer] {
            installer.refreshInstalledModels();
            return true;
        },
        [](bool) {});
}

void ModelPickerStepModel::select(const QString& id)
{
    auto chosen = id.toStdString();
    // Choosing the same card again sends no signal.
    if (chosen == m_selectedID)
        return;
    m_selectedID = std::move(chosen);
    Q_EMIT changed();
}

void ModelPickerStepModel::primary()
{
    if (!primaryEnabled())
        return;
    // With chat models installed the chosen card plays no part: the step records that a model is
    // there and moves on without a pull.
    if (m_installed.empty()) {
        startPull();
        return;
    }
    m_deps.state.setModelInstalled(true);
    m_deps.state.advance();
}

void ModelPickerStepModel::skip()
{
    m_deps.state.advance();
}

// The flow moves on at once; the pull goes on behind it, followed by the
// coordinator. Moving on may take the step's view away, so nothing of this
// object is touched after it but through `self`.
void ModelPickerStepModel::startPull()
{
    m_pulling = true;
    Q_EMIT changed();
    // The tag is copied and the references bind to the objects themselves, not to m_deps, so they
    // stay usable after advance() even if this step is destroyed.
    auto tag = m_selectedID;
    auto& state = m_deps.state;
    auto& installer = m_deps.installer;
    auto& work = m_deps.work;
    QPointer<ModelPickerStepModel> self(this);
    // Asks the installer directly instead of m_installed, which leaves out names holding "embed"
    // and may be older.
    bool present = installer.isModelInstalled(tag);
    state.setModelInstalled(true);
    state.advance();
    if (present)
        return;
    work.run(
        [&installer, tag] {
            installer.pullModel(tag);
            // The phase is read right after the pull returns and handed over as a value, so the
            // callback need not ask the installer again.
            return installer.modelPhase().phase;
        },
        [self](onboarding::OllamaInstaller::PullPhase phase) {
            // The step may be gone by now, which leaves nothing to update. Of the outcomes only a
            // failure clears m_pulling.
            if (!self || phase != onboarding::OllamaInstaller::PullPhase::failed)
                return;
            self->m_pulling = false;
            Q_EMIT self->changed();
        });
}

} // namespace kiv::desktop

#include "moc_ModelPickerStepModel.cpp"
