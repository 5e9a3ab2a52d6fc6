#pragma once

#include "KivDesktop/Core/BackgroundWork.h"
#include "KivOnboarding/ModelPickerChoices.h"
#include "KivOnboarding/OllamaInstaller.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <string>
#include <vector>

namespace kiv::desktop {

class OnboardingStateModel;

// The model picker step as its view shows it: the chat models the server
// already holds, else the cards that fit the machine's memory with the
// first one chosen, and the pull the primary button starts. The pull runs
// on the coordinator's threads and goes on after the step is gone. Main
// thread only.
class ModelPickerStepModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    // Sorted names, each cut to 200 characters; empty: the cards show.
    Q_PROPERTY(QStringList installed READ installed NOTIFY changed)
    // One map per card: id, displayName, tagline, description, size, recommended.
    Q_PROPERTY(QVariantList options READ options CONSTANT)
    Q_PROPERTY(QString selectedID READ selectedID NOTIFY changed)
    Q_PROPERTY(QString footerLabel READ footerLabel NOTIFY changed)
    Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY changed)
    // The pull row, while this step's pull runs.
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY changed)
    Q_PROPERTY(QString progressStatus READ progressStatus NOTIFY changed)
    Q_PROPERTY(double progressPercent READ progressPercent NOTIFY changed)

public:
    struct Dependencies {
        OnboardingStateModel& state;
        onboarding::OllamaInstaller& installer;
        // The coordinator's: a pull outlives the step that started it.
        BackgroundWork& work;
        int ramGB;
    };

    explicit ModelPickerStepModel(Dependencies dependencies, QObject* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    QStringList installed() const;
    QVariantList options() const;
    QString selectedID() const { return QString::fromStdString(m_selectedID); }
    QString footerLabel() const;
    // With neither a chat model nor a card there is nothing to pull: only
    // "Skip for now" moves on.
    bool primaryEnabled() const { return !m_installed.empty() || !m_options.empty(); }
    bool showsProgress() const;
    QString progressStatus() const;
    double progressPercent() const { return m_pull.percent; }

    // The step came on screen: the server's list is read anew.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void select(const QString& id);
    Q_INVOKABLE void primary();
    Q_INVOKABLE void skip();
    // The installer published a change.
    void installerChanged();

Q_SIGNALS:
    void changed();

private:
    void startPull();

    Dependencies m_deps;
    std::vector<onboarding::ModelOption> m_options;
    std::string m_selectedID;
    bool m_pulling { false };
    std::vector<std::string> m_installed;
    onboarding::OllamaInstaller::PullState m_pull;
};

} // namespace kiv::desktop
