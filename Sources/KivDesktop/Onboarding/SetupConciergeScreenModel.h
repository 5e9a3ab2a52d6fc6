#pragma once

#include "KivBase/MainQueue.h"
#include "KivDesktop/Core/BackgroundWork.h"
#include "KivOnboarding/ConciergeScreen.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <string>
#include <string_view>

namespace kiv::onboarding {
class SetupBrain;
class SetupConciergeAgent;
}

namespace kiv::desktop {

class OnboardingStateModel;
class SetupBrainDownloadModel;
class SetupConciergeModel;

// The setup concierge's screen: the pitch, the four step rows of the run,
// the setup model's pane with its questions and the download's failure
// pane, and the ways on. It raises both setup flags when the run completes
// and moves the flow on 0.8 s later on the timing seam; every way out the
// user picks leads to the legal step. Main thread only; the setup model
// answers on a thread of its own.
class SetupConciergeScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    // "pitch", "brainDownload" or "progress".
    Q_PROPERTY(QString content READ content NOTIFY changed)
    // "start", "installOllama", "retryDownload", "retrySetup" or "spacer".
    Q_PROPERTY(QString footer READ footer NOTIFY changed)
    Q_PROPERTY(QString startLabel READ startLabel NOTIFY changed)
    // Icon, title and body of each pitch row.
    Q_PROPERTY(QVariantList pitch READ pitch NOTIFY changed)
    // Label, state ("pending", "active", "done"), fraction (-1 for none),
    // detail and hasDetail of each step row.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool showArchitecture READ showArchitecture NOTIFY changed)
    Q_PROPERTY(QString architectureName READ architectureName NOTIFY changed)
    Q_PROPERTY(QString architectureIcon READ architectureIcon NOTIFY changed)
    Q_PROPERTY(QString pickedModel READ pickedModel NOTIFY changed)
    Q_PROPERTY(QString failureHeadline READ failureHeadline NOTIFY changed)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY changed)
    // The setup model can answer: its pane shows.
    Q_PROPERTY(bool paneShown READ paneShown NOTIFY changed)
    Q_PROPERTY(QString welcomeMessage READ welcomeMessage NOTIFY changed)
    Q_PROPERTY(bool welcomeInFlight READ welcomeInFlight NOTIFY changed)
    Q_PROPERTY(bool hasAnswer READ hasAnswer NOTIFY changed)
    Q_PROPERTY(QString answer READ answer NOTIFY changed)
    Q_PROPERTY(bool askInFlight READ askInFlight NOTIFY changed)
    // The download's bar: the fraction received (0 while unknown) and
    // whether a length is known.
    Q_PROPERTY(double downloadFraction READ downloadFraction NOTIFY changed)
    Q_PROPERTY(bool downloadSized READ downloadSized NOTIFY changed)
    Q_PROPERTY(QString downloadFailure READ downloadFailure NOTIFY changed)
    // False from a press of "Try again" until what it started has ended.
    Q_PROPERTY(bool retryEnabled READ retryEnabled NOTIFY changed)
    Q_PROPERTY(bool leaveEnabled READ leaveEnabled NOTIFY changed)
    // After "Install Ollama": what was opened, and the address to type where
    // no browser came up.
    Q_PROPERTY(QString installNote READ installNote NOTIFY changed)

public:
    struct Dependencies {
        OnboardingStateModel& state;
        SetupConciergeModel& concierge;
        const onboarding::SetupConciergeAgent& agent;
        SetupBrainDownloadModel& download;
        const onboarding::SetupBrain& setupBrain;
        MainQueue& mainQueue;
        // Opens an https address in the user's browser.
        // Why the page did not open, or empty once it did.
        std::function<std::string(const std::string& url)> openURL {};
        // Looks at the machine again; the answer comes through `setOffer`.
        std::function<void()> lookAgain {};
    };
    static constexpr std::string_view kOllamaDownloadURL = "https://ollama.com/download/linux";

    explicit SetupConciergeScreenModel(Dependencies dependencies, QObject* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    QString content() const;
    QString footer() const;
    QString startLabel() const { return QString::fromStdString(onboarding::conciergeStartLabel(m_input)); }
    QVariantList pitch() const;
    // What the first run can do here, once looked at.
    void setOffer(onboarding::ConciergeOffer offer);
    bool offersOneTap() const { return m_input.offer == onboarding::ConciergeOffer::oneTap; }
    QVariantList rows() const;
    bool showArchitecture() const { return m_check.has_value() && !m_chosenModel.empty(); }
    QString architectureName() const;
    QString architectureIcon() const;
    QString pickedModel() const { return QString::fromStdString(m_chosenModel); }
    QString failureHeadline() const { return QString::fromStdString(onboarding::conciergeFailureHeadline(m_input.agent)); }
    QString failureMessage() const { return QString::fromStdString(m_input.agent.message); }
    bool paneShown() const { return m_paneShown; }
    QString welcomeMessage() const;
    bool welcomeInFlight() const;
    bool hasAnswer() const { return m_answer.has_value(); }
    QString answer() const { return QString::fromStdString(m_answer.value_or("")); }
    bool askInFlight() const { return m_askInFlight; }
    double downloadFraction() const;
    bool downloadSized() const;
    QString downloadFailure() const;
    bool retryEnabled() const { return !m_retryPending; }
    bool leaveEnabled() const { return !m_left; }
    QString installNote() const { return QString::fromStdString(m_installNote); }

    // "Set me up": the run starts, the step rows show at once.
    Q_INVOKABLE void start();
    // "Install Ollama": Ollama's own download page.
    Q_INVOKABLE void installOllama();
    // "Look again" once Ollama may be there.
    Q_INVOKABLE void lookAgain();
    // "Try again": the download anew while its pane shows, else the whole run.
    Q_INVOKABLE void tryAgain();
    // "Skip and configure manually", "Configure manually", "I want something else".
    Q_INVOKABLE void leave();
    // Asks the setup model; false when there is nothing to ask or an answer
    // is still awaited, and the field keeps its text.
    Q_INVOKABLE bool ask(const QString& question);

Q_SIGNALS:
    void changed();

private:
    void conciergeChanged();
    void downloadChanged();
    void refreshPane();

    Dependencies m_deps;
    onboarding::ConciergeScreenInput m_input;
    std::optional<onboarding::SetupConciergeAgent::SystemCheck> m_check;
    std::string m_chosenModel;
    bool m_paneShown { false };
    std::optional<std::string> m_answer;
    bool m_askInFlight { false };
    bool m_retryPending { false };
    bool m_left { false };
    std::string m_installNote;
    // Last: its threads end before the rest goes.
    BackgroundWork m_work;
};

} // namespace kiv::desktop
