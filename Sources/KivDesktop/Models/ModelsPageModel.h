#pragma once

#include "KivBase/Error.h"
#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivDesktop/Core/BackgroundWork.h"
#include "KivModels/Recommendations.h"
#include "KivOnboarding/OllamaEndpoints.h"
#include "KivOnboarding/OllamaInstaller.h"
#include "KivOnboarding/SchedulerPause.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>

namespace kiv::models {

// Tells every open Models page, on the main thread, the model the selected
// agent's next turn now runs on, whatever changed it.
class LocalModelNotice : public QObject {
    Q_OBJECT

Q_SIGNALS:
    void changed(const QString& model);
};

// One Models page: its own installer (the list of the server's models, the
// install of Ollama, pulls, deletes), the model it marks active, whether the
// local server answers, the switch of the brain's local model that "Use"
// asks for, and the cloud providers' keys. Main thread only; every blocking
// call (the server, the keychain) runs on a thread of its own.
class ModelsPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString activeModel READ activeModel NOTIFY changed)
    // The model a "Use" asked for until the brain reports the switch.
    Q_PROPERTY(QString pendingModel READ pendingModel NOTIFY changed)
    Q_PROPERTY(QString switchFailure READ switchFailure NOTIFY changed)
    // Why the last web page did not open.
    Q_PROPERTY(QString linkFailure READ linkFailure NOTIFY changed)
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

    // One map per recommended model: "id", "displayName", "blurb", "size",
    // "restricted", and "licenseURL" (empty when it would not open).
    Q_PROPERTY(QVariantList recommendations READ recommendations CONSTANT)
    // The recommended ids the server holds, each mapped to true.
    Q_PROPERTY(QVariantMap installedRecommendations READ installedRecommendations NOTIFY changed)
    // The tag of the pull this page started, until it returns.
    Q_PROPERTY(QString pullingTag READ pullingTag NOTIFY pullChanged)
    // The model the installer reports pulling now, its fraction and the strip's text.
    Q_PROPERTY(QString pullModel READ pullModel NOTIFY pullChanged)
    Q_PROPERTY(double pullPercent READ pullPercent NOTIFY pullChanged)
    Q_PROPERTY(QString pullStatusText READ pullStatusText NOTIFY pullChanged)
    // A failed pull's message until it is dismissed or another pull starts,
    // shown beside what was pressed: the custom field ("custom") or the
    // recommendation row of `pullFailureTag` ("recommended").
    Q_PROPERTY(QString pullFailure READ pullFailure NOTIFY pullChanged)
    Q_PROPERTY(QString pullFailureSection READ pullFailureSection NOTIFY pullChanged)
    Q_PROPERTY(QString pullFailureTag READ pullFailureTag NOTIFY pullChanged)
    Q_PROPERTY(QString customTag READ customTag WRITE setCustomTag NOTIFY customTagChanged)
    Q_PROPERTY(bool canPullCustom READ canPullCustom NOTIFY customTagChanged)

    // One map per provider: "label" and the "keyName" its key is stored under.
    Q_PROPERTY(QVariantList cloudKeyRows READ cloudKeyRows CONSTANT)
    Q_PROPERTY(QVariantMap cloudKeys READ cloudKeys NOTIFY keysChanged)
    Q_PROPERTY(QVariantMap cloudKeyErrors READ cloudKeyErrors NOTIFY keysChanged)
    // The fields take edits only once the stored keys have been read.
    Q_PROPERTY(bool keysLoaded READ keysLoaded NOTIFY keysChanged)
    Q_PROPERTY(QString keysFailure READ keysFailure NOTIFY keysChanged)

public:
    static constexpr std::chrono::seconds kSwitchLimit { 30 };
    static constexpr std::chrono::seconds kDeleteFailureShown { 4 };
    static constexpr std::chrono::milliseconds kKeySaveDelay { 500 };

    using Keys = std::map<std::string, std::string>;

    struct Dependencies {
        const onboarding::OllamaEndpoints& endpoints;
        onboarding::OllamaInstallBackend& backend;
        MainQueue& mainQueue;
        Scheduler& scheduler;
        // The model the selected agent's next turn runs on, the brain's one
        // choice after its fallback: the page marks it, and no local row
        // when it is a cloud model or none answers.
        std::function<std::string()> answeringModel {};
        // Asks the brain to switch; blocks until it answers. Empty: "Use"
        // only moves the mark.
        std::function<void(const std::string& model)> applyLocalModel {};
        // Gives the agent in use the model through the brain's model choice,
        // on the main thread; `answered` hears the refusal's reason, or
        // nothing once the model is stored (or no agent is in use). Empty:
        // the agents keep their models.
        using Answered = std::function<void(const std::optional<std::string>& refusal)>;
        std::function<void(const std::string& model, Answered answered)> chooseForAgentInUse {};
        std::function<bool()> setupModelInstalled {};
        // Blocking keychain calls. The save lays `changes` over a fresh read
        // and writes that; an empty change removes its name.
        std::function<Expected<Keys>()> readCloudAPIKeys {};
        std::function<Expected<void>(const Keys& changes)> saveCloudAPIKeys {};
        // Why the page did not open, as an error.
        std::function<Expected<void>(const std::string& url)> openURL {};
        LocalModelNotice* notice { nullptr };
        std::string ollamaWebHost {};
        LicenseHosts licenseHosts {};
        std::string billingHost {};
    };

    explicit ModelsPageModel(Dependencies dependencies, QObject* parent = nullptr);
    ~ModelsPageModel() override;

    QString activeModel() const { return QString::fromStdString(m_activeModel); }
    QString pendingModel() const { return QString::fromStdString(m_pendingModel); }
    QString switchFailure() const { return QString::fromStdString(m_switchFailure); }
    QString linkFailure() const { return QString::fromStdString(m_linkFailure); }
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

    QVariantList recommendations() const;
    QVariantMap installedRecommendations() const;
    QString pullingTag() const { return QString::fromStdString(m_pullingTag); }
    QString pullModel() const;
    double pullPercent() const { return m_pull.percent; }
    QString pullStatusText() const;
    QString pullFailure() const { return QString::fromStdString(m_pullFailure); }
    QString pullFailureSection() const;
    QString pullFailureTag() const { return QString::fromStdString(m_pullFailureTag); }
    QString customTag() const { return m_customTag; }
    void setCustomTag(const QString& tag);
    bool canPullCustom() const;

    QVariantList cloudKeyRows() const;
    QVariantMap cloudKeys() const;
    QVariantMap cloudKeyErrors() const;
    bool keysLoaded() const { return m_keysLoaded; }
    QString keysFailure() const { return QString::fromStdString(m_keysFailure); }

    // Each time the page comes on screen: the installed list, the keys, the
    // brain's model, then the probe of the server.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void setActive(const QString& model);
    Q_INVOKABLE void deleteModel(const QString& name);
    Q_INVOKABLE void installOllama();
    Q_INVOKABLE void openDownloadPage();
    Q_INVOKABLE void install(const QString& id);
    Q_INVOKABLE void pullCustom();
    Q_INVOKABLE void dismissPullFailure();
    Q_INVOKABLE void openLicense(const QString& id);
    Q_INVOKABLE void openLibrary();
    Q_INVOKABLE void openBilling();
    Q_INVOKABLE void setCloudKey(const QString& keyName, const QString& key);

Q_SIGNALS:
    void changed();
    void pullChanged();
    void customTagChanged();
    void keysChanged();

private:
    void refreshOllamaState(std::function<void()> then = {});
    void showInstaller();
    void installerChanged();
    void answeringModelChanged(const std::string& model);
    void applyChosen(const std::string& name);
    enum class PullOrigin { recommended, custom };
    void pull(const std::string& tag, PullOrigin origin);
    void pullReturned(const std::string& tag);
    void showLoadedKeys(Expected<Keys> loaded);
    void saveKeys();
    void keysSaved(const Expected<void>& saved);
    void openLink(const std::string& url);

    Dependencies m_dependencies;
    std::string m_activeModel;
    std::string m_pendingModel;
    std::string m_previousModel;
    std::string m_switchFailure;
    std::string m_linkFailure;
    bool m_ollamaReachable { true };
    bool m_settingUpOllama { false };
    onboarding::OllamaInstaller::InstallState m_install;
    onboarding::OllamaInstaller::PullState m_pull;
    std::string m_pullingTag;
    PullOrigin m_pullOrigin { PullOrigin::recommended };
    std::string m_pullFailure;
    std::string m_pullFailureTag;
    QString m_customTag;
    // The keys as the fields hold them, typed text untrimmed.
    Keys m_keys;
    // Edits not yet handed to a save, and those of the save under way.
    Keys m_keyEdits;
    Keys m_keysSaving;
    bool m_saveAgain { false };
    std::map<std::string, std::string> m_keyErrors;
    bool m_keysLoaded { false };
    std::string m_keysFailure;
    ScheduledCall m_keySave;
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
