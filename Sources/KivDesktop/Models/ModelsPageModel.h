#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivDesktop/Core/BackgroundWork.h"
#include "KivOnboarding/OllamaEndpoints.h"
#include "KivOnboarding/OllamaInstaller.h"
#include "KivOnboarding/SchedulerPause.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kiv::models {

// Tells every open Models page that the brain's local model changed, on the
// main thread, whoever changed it.
class LocalModelNotice : public QObject {
    Q_OBJECT

Q_SIGNALS:
    void changed(const QString& model);
};

// One Models page: its own installer (the list of the server's models, the
// install of Ollama, deletes), the model it marks active, whether the local
// server answers, and the switch of the brain's local model that "Use"
// asks for. Main thread only; every blocking call runs on a thread of its own.
class ModelsPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString activeModel READ activeModel NOTIFY changed)
    // The model a "Use" asked for until the brain reports the switch.
    Q_PROPERTY(QString pendingModel READ pendingModel NOTIFY changed)
    Q_PROPERTY(QString switchFailure READ switchFailure NOTIFY changed)
    Q_PROPERTY(bool ollamaReachable READ ollamaReachable NOTIFY changed)
    Q_PROPERTY(bool settingUpOllama READ settingUpOllama NOTIFY changed)
    Q_PROPERTY(bool bundledInstalled READ bundledInstalled NOTIFY changed)
    // "button", "progress", "failure" or "status", with its text.
    Q_PROPERTY(QString installerLineKind READ installerLineKind NOTIFY changed)
    Q_PROPERTY(QString installerLineText READ installerLineText NOTIFY changed)
    Q_PROPERTY(double installProgress READ installProgress NOTIFY changed)
    // One map per installed chat model: "name" and the "label" shown.
    Q_PROPERTY(QVariantList installedRows READ installedRows NOTIFY changed)
    Q_PROPERTY(QString deleteFailedModel READ deleteFailedModel NOTIFY changed)
    Q_PROPERTY(QString deleteFailure READ deleteFailure NOTIFY changed)
    Q_PROPERTY(QString ollamaWebHost READ ollamaWebHost CONSTANT)
    Q_PROPERTY(QString setupModelID READ setupModelID CONSTANT)

public:
    static constexpr std::chrono::seconds kSwitchLimit { 30 };
    static constexpr std::chrono::seconds kDeleteFailureShown { 4 };

    struct Dependencies {
        const onboarding::OllamaEndpoints& endpoints;
        onboarding::OllamaInstallBackend& backend;
        MainQueue& mainQueue;
        Scheduler& scheduler;
        // The local model the brain reports in use.
        std::function<std::string()> currentLocalModel {};
        // Asks the brain to switch; blocks until it answers. Empty: "Use"
        // only moves the mark.
        std::function<void(const std::string& model)> applyLocalModel {};
        std::function<bool()> setupModelInstalled {};
        std::function<std::map<std::string, std::string>()> cloudAPIKeys {};
        std::function<void(const std::string& url)> openURL {};
        LocalModelNotice* notice { nullptr };
        std::string ollamaWebHost {};
    };

    explicit ModelsPageModel(Dependencies dependencies, QObject* parent = nullptr);
    ~ModelsPageModel() override;

    QString activeModel() const { return QString::fromStdString(m_activeModel); }
    QString pendingModel() const { return QString::fromStdString(m_pendingModel); }
    QString switchFailure() const { return QString::fromStdString(m_switchFailure); }
    bool ollamaReachable() const { return m_ollamaReachable; }
    bool settingUpOllama() const { return m_settingUpOllama; }
    bool bundledInstalled() const;
    QString installerLineKind() const;
    QString installerLineText() const;
    double installProgress() const { return m_install.progress; }
    QVariantList installedRows() const;
    QString deleteFailedModel() const { return QString::fromStdString(m_deleteFailedModel); }
    QString deleteFailure() const;
    QString ollamaWebHost() const { return QString::fromStdString(m_dependencies.ollamaWebHost); }
    QString setupModelID() const;

    // Each time the page comes on screen: the installed list, the keys, the
    // brain's model, then the probe of the server.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void setActive(const QString& model);
    Q_INVOKABLE void deleteModel(const QString& name);
    Q_INVOKABLE void installOllama();
    Q_INVOKABLE void openDownloadPage();

Q_SIGNALS:
    void changed();

private:
    void refreshOllamaState(std::function<void()> then = {});
    void showInstaller();
    void installerChanged();
    void brainSwitched(const std::string& model);

    Dependencies m_dependencies;
    std::string m_activeModel;
    std::string m_pendingModel;
    std::string m_previousModel;
    std::string m_switchFailure;
    bool m_ollamaReachable { true };
    bool m_settingUpOllama { false };
    // The cloud providers' keys, read on appearing for the keys section.
    std::map<std::string, std::string> m_cloudAPIKeys;
    onboarding::OllamaInstaller::InstallState m_install;
    std::vector<std::string> m_listed;
    std::string m_deleteFailedModel;
    ScheduledCall m_switchLimit;
    ScheduledCall m_deleteFailureShown;
    onboarding::SchedulerPause m_pause;
    std::unique_ptr<onboarding::OllamaInstaller> m_installer;
    // Last: its threads end before the installer they use goes.
    desktop::BackgroundWork m_work;
};

} // namespace kiv::models
