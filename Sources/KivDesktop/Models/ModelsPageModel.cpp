#include "KivModels/ModelsPageModel.h"

#include "KivModels/ModelsPageText.h"
#include "KivOnboarding/SetupBrain.h"
#include "KivText/Text.h"

#include <QMetaObject>
#include <QVariantMap>

namespace kiv::models {

namespace {

QString fromStd(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

ModelsPageModel::ModelsPageModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_pause(m_dependencies.scheduler, m_dependencies.mainQueue)
    , m_installer(std::make_unique<onboarding::OllamaInstaller>(onboarding::OllamaInstaller::Options {
          .endpoints = m_dependencies.endpoints, .backend = m_dependencies.backend, .pause = m_pause, .onChange = [this] { installerChanged(); } }))
    , m_work(m_dependencies.mainQueue)
{
    if (m_dependencies.notice)
        connect(m_dependencies.notice, &LocalModelNotice::changed, this,
            [this](const QString& model) { brainSwitched(model.toStdString()); });
}

// A wait for the server to come up ends now, so the threads joined below
// do not hold the main thread for the rest of it.
ModelsPageModel::~ModelsPageModel()
{
    m_pause.interrupt();
}

bool ModelsPageModel::bundledInstalled() const
{
    return m_dependencies.setupModelInstalled && m_dependencies.setupModelInstalled();
}

QString ModelsPageModel::setupModelID() const
{
    return fromStd(onboarding::SetupBrain::modelID);
}

QString ModelsPageModel::installerLineKind() const
{
    switch (installerLine(m_install).kind) {
    case InstallerLine::Kind::button:
        return QStringLiteral("button");
    case InstallerLine::Kind::progress:
        return QStringLiteral("progress");
    case InstallerLine::Kind::failure:
        return QStringLiteral("failure");
    case InstallerLine::Kind::status:
        return QStringLiteral("status");
    }
    return {};
}

QString ModelsPageModel::installerLineText() const
{
    return fromStd(installerLine(m_install).text);
}

QVariantList ModelsPageModel::installedRows() const
{
    QVariantList rows;
    for (const auto& name : chatModelNames(m_listed))
        rows.push_back(QVariantMap { { QStringLiteral("name"), fromStd(name) }, { QStringLiteral("label"), fromStd(shownModelName(name)) } });
    return rows;
}

QString ModelsPageModel::deleteFailure() const
{
    if (m_deleteFailedModel.empty())
        return {};
    return fromStd("Couldn't delete " + shownModelName(m_deleteFailedModel) + ".");
}

// The installer tells of its changes on the thread that runs it.
void ModelsPageModel::installerChanged()
{
    QMetaObject::invokeMethod(this, [self = QPointer<ModelsPageModel>(this)] {
        if (self)
            self->showInstaller();
    }, Qt::QueuedConnection);
}

void ModelsPageModel::showInstaller()
{
    m_install = m_installer->phase();
    m_listed = m_installer->listedModels();
    Q_EMIT changed();
}

void ModelsPageModel::appear()
{
    m_work.run(
        [installer = m_installer.get(), &endpoints = m_dependencies.endpoints] {
            installer->refreshInstalledModels();
            return endpoints.isRunning();
        },
        [this](bool reachable) {
            showInstaller();
            if (m_dependencies.cloudAPIKeys)
                m_cloudAPIKeys = m_dependencies.cloudAPIKeys();
            if (m_pendingModel.empty() && m_dependencies.currentLocalModel)
                m_activeModel = m_dependencies.currentLocalModel();
            m_ollamaReachable = reachable;
            Q_EMIT changed();
        });
}

void ModelsPageModel::refreshOllamaState(std::function<void()> then)
{
    m_work.run([&endpoints = m_dependencies.endpoints] { return endpoints.isRunning(); },
        [this, then = std::move(then)](bool reachable) {
            m_ollamaReachable = reachable;
            if (then)
                then();
            Q_EMIT changed();
        });
}

void ModelsPageModel::setActive(const QString& model)
{
    auto name = std::string(text::trimmedHorizontalSpace(model.toStdString()));
    if (name.empty() || name == m_activeModel || name == m_pendingModel)
        return;
    m_switchFailure.clear();
    if (!m_dependencies.applyLocalModel) {
        m_activeModel = name;
        Q_EMIT changed();
        return;
    }
    // The mark moves once the brain reports the switch, which it does on
    // the main queue; a switch that never comes puts the old mark back.
    if (m_pendingModel.empty())
        m_previousModel = m_activeModel;
    m_pendingModel = name;
    m_switchLimit = m_dependencies.scheduler.schedule(std::chrono::duration_cast<Scheduler::Delay>(kSwitchLimit), [this, name] {
        if (m_pendingModel != name)
            return;
        m_pendingModel.clear();
        m_activeModel = m_previousModel;
        m_switchFailure = "Couldn't switch to " + shownModelName(name) + ".";
        Q_EMIT changed();
    });
    Q_EMIT changed();
    m_work.run(
        [apply = m_dependencies.applyLocalModel, name] {
            apply(name);
            return true;
        },
        [this](bool) {
            if (m_dependencies.currentLocalModel)
                brainSwitched(m_dependencies.currentLocalModel());
        });
}

void ModelsPageModel::brainSwitched(const std::string& model)
{
    if (model.empty())
        return;
    if (!m_pendingModel.empty() && model != m_pendingModel)
        return;
    bool changedNow = model != m_activeModel || !m_pendingModel.empty();
    if (!m_pendingModel.empty()) {
        m_pendingModel.clear();
        m_switchLimit.cancel();
        m_switchFailure.clear();
    }
    m_activeModel = model;
    if (changedNow)
        Q_EMIT changed();
}

void ModelsPageModel::deleteModel(const QString& name)
{
    auto model = name.toStdString();
    if (model.empty() || model == m_activeModel)
        return;
    m_work.run([installer = m_installer.get(), model] { return installer->deleteModel(model); },
        [this, model](bool deleted) {
            if (deleted)
                return;
            m_deleteFailedModel = model;
            m_deleteFailureShown = m_dependencies.scheduler.schedule(std::chrono::duration_cast<Scheduler::Delay>(kDeleteFailureShown), [this] {
                m_deleteFailedModel.clear();
                Q_EMIT changed();
            });
            Q_EMIT changed();
        });
}

void ModelsPageModel::installOllama()
{
    if (m_settingUpOllama)
        return;
    m_settingUpOllama = true;
    Q_EMIT changed();
    m_work.run(
        [installer = m_installer.get()] {
            installer->ensureInstalled();
            return true;
        },
        [this](bool) {
            showInstaller();
            refreshOllamaState([this] { m_settingUpOllama = false; });
        });
}

void ModelsPageModel::openDownloadPage()
{
    if (m_dependencies.openURL)
        m_dependencies.openURL(ollamaDownloadURL(m_dependencies.ollamaWebHost));
}

} // namespace kiv::models

