#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivDesktop/Core/BackgroundWork.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivOnboarding/SetupConciergeGate.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace kiv::appkit {
class UrlOpener;
}
namespace kiv::config {
class AppConfig;
}
namespace kiv::notify {
class NotificationCenter;
}
namespace kiv::defaults {
class UserDefaults;
}
namespace kiv::onboarding {
class MachineInfo;
class OllamaInstaller;
class SetupBrain;
class SetupConciergeAgent;
}

namespace kiv::desktop {

class MediaPermission;
class OnboardingStateModel;
class SetupBrainDownloadModel;
class SetupConciergeModel;
class SetupConciergeScreenModel;

// The first-run onboarding over the main window: the step machine, made
// when the layer is first shown (asking the concierge gate, which may take
// two seconds), the setup model's download started in the background when
// the model is missing, and the end of the flow: at once, or once the model
// pull or the download that still runs has stopped. The end stores the
// completion flag and is announced once. Main thread only.
class OnboardingCoordinator : public QObject {
    Q_OBJECT
    // Null until `begin`.
    Q_PROPERTY(QObject* state READ stateObject NOTIFY stateChanged)
    Q_PROPERTY(bool awaitingModelPull READ awaitingModelPull NOTIFY workChanged)
    // The finishing cover's detail and its second line (empty for none).
    Q_PROPERTY(QString finishingDetail READ finishingDetail NOTIFY workChanged)
    Q_PROPERTY(QString finishingStatus READ finishingStatus NOTIFY workChanged)
    // The concierge's screen, made with the step machine.
    Q_PROPERTY(QObject* conciergeScreen READ conciergeScreenObject NOTIFY stateChanged)
    // The model pull's pill from the explainer on: "pulling", "failed" or
    // "" for none; its first line and, while pulling, its second.
    Q_PROPERTY(QString pullPill READ pullPill NOTIFY statusChanged)
    Q_PROPERTY(QString pullPillText READ pullPillText NOTIFY statusChanged)
    Q_PROPERTY(QString pullPillLine READ pullPillLine NOTIFY statusChanged)
    // The setup model download's corner indicator, shown while it runs.
    Q_PROPERTY(bool brainIndicatorShown READ downloadRunning NOTIFY statusChanged)
    Q_PROPERTY(QString ambientStatusText READ ambientStatusText NOTIFY statusChanged)
    Q_PROPERTY(QString splashSource READ splashSource CONSTANT)
    Q_PROPERTY(QString termsURL READ termsURL CONSTANT)
    Q_PROPERTY(QString privacyURL READ privacyURL CONSTANT)
    // Read anew at every change the configuration announces.
    Q_PROPERTY(bool localOnlyMode READ localOnlyMode NOTIFY localOnlyModeChanged)
    Q_PROPERTY(QString localOnlyNote READ localOnlyNote CONSTANT)
    // What the coding-agent step's embedded Claude Code setup is made by
    // (the Zuraziru section's model); null while there is none.
    Q_PROPERTY(QObject* codingToolSetup READ codingToolSetup NOTIFY codingToolSetupChanged)

public:
    static constexpr const char* kSplashResource = "qrc:/Kiv/Desktop/kiv2-splash.png";
    static constexpr const char* kLocalOnlyNote = "🔒 Local-Only Mode is on. Music, video, web search, and the cloud image fallback are "
                                                  "disabled. Turn it off in Settings if you need them.";

    struct Dependencies {
        defaults::UserDefaults& settings;
        Scheduler& scheduler;
        MainQueue& mainQueue;
        const onboarding::SetupBrain& setupBrain;
        SetupBrainDownloadModel& download;
        onboarding::OllamaInstaller& installer;
        SetupConciergeModel& concierge;
        const onboarding::SetupConciergeAgent& agent;
        const appkit::UrlOpener& urlOpener;
        const config::AppConfig& config;
        notify::NotificationCenter& center;
        onboarding::SetupConciergeGate::Options gate;
        // The memory the model picker sizes its offer by.
        const onboarding::MachineInfo& machine;
        MediaPermission& mediaPermission;
    };

    explicit OnboardingCoordinator(Dependencies dependencies, QObject* parent = nullptr);
    ~OnboardingCoordinator() override;

    OnboardingStateModel* state() const { return m_state.get(); }
    QObject* stateObject() const;
    bool awaitingModelPull() const { return m_awaitingModelPull; }
    QString finishingDetail() const;
    QString finishingStatus() const;
    SetupConciergeScreenModel* conciergeScreen() const { return m_conciergeScreen.get(); }
    QObject* conciergeScreenObject() const;
    QString pullPill() const;
    QString pullPillText() const;
    QString pullPillLine() const;
    QString ambientStatusText() const;
    QString splashSource() const { return QString::fromLatin1(kSplashResource); }
    QString termsURL() const;
    QString privacyURL() const;
    bool localOnlyMode() const;
    QString localOnlyNote() const { return QString::fromUtf8(kLocalOnlyNote); }
    QObject* codingToolSetup() const { return m_codingToolSetup; }
    void setCodingToolSetup(QObject* factory);

    // The privacy disclosure, read from its file anew.
    Q_INVOKABLE QVariantMap straightUpContent() const;

    // The layer is on screen: makes the step machine the first time, looks
    // at what the machine offers and starts the setup model's download when
    // its file can be verified, unless it is there or was started.
    Q_INVOKABLE void begin();
    // Opens a page the steps link to; only https addresses are opened.
    // Why the page did not open, or empty once it did.
    Q_INVOKABLE QString openLink(const QString& url) const;
    // The model of the step `name` ("ollamaInstall", "modelPicker",
    // "micPermission") for its view, owned by `owner`; null for another name.
    Q_INVOKABLE QObject* makeStep(const QString& name, QObject* owner);
    // The installer's pull changed, on any thread.
    void installerChanged();

Q_SIGNALS:
    void stateChanged();
    void workChanged();
    void statusChanged();
    void localOnlyModeChanged();
    void codingToolSetupChanged();
    // The installer published a change; on the main thread.
    void installerUpdated();
    // The flow is over and the completion flag stored; once.
    void finished();

private:
    bool pullRunning() const;
    bool downloadRunning() const;

    // At the first look the concierge gate has already chosen the first
    // step; a look again may find the chat models that make the concierge
    // needless, and then the flow goes on as a start with them would.
    enum class Look { first, again };
    void lookAtTheMachine(Look look);
    void stepChanged();
    void downloadChanged();
    void pullChanged();
    void finish();

    Dependencies m_deps;
    std::unique_ptr<OnboardingStateModel> m_state;
    std::unique_ptr<SetupConciergeScreenModel> m_conciergeScreen;
    bool m_brainDownloadStarted { false };
    bool m_looking { false };
    bool m_awaitingModelPull { false };
    bool m_finished { false };
    // Whether the pull ran when last looked at, to hear only its changes.
    bool m_pullWasRunning { false };
    notify::ObserverToken m_localOnlyObserver;
    QPointer<QObject> m_codingToolSetup;
    // The steps' installs and pulls, which outlive the step that started
    // them. Last: its threads end before the rest goes.
    BackgroundWork m_work;
};

} // namespace kiv::desktop
