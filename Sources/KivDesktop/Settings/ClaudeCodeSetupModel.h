#pragma once

#include "KivSettingsCore/ClaudeCodeInstaller.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kiv::settings {

// The setup sheet's view of one installer: its phase by name, the status
// line the sheet shows for it, and the steps its buttons take. Dropping it
// stops the sign-in watcher; work already running still finishes.
class ClaudeCodeSetupModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Zuraziru section makes the setup's model.")
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString resolvedPath READ resolvedPath NOTIFY changed)
    Q_PROPERTY(QString installCommand READ installCommand CONSTANT)

public:
    explicit ClaudeCodeSetupModel(std::shared_ptr<ClaudeCodeInstaller> installer, QObject* parent = nullptr);
    ~ClaudeCodeSetupModel() override;

    QString phase() const;
    QString statusText() const;
    QString resolvedPath() const;
    QString installCommand() const { return QString::fromUtf8(ClaudeCodeInstaller::kInstallCommandText.data()); }

    // The sheet came on screen: a detection that keeps this run's confirmed connection.
    Q_INVOKABLE void appear() { m_installer->refresh(ClaudeCodeInstaller::Check::reuseSession); }
    Q_INVOKABLE void retry() { m_installer->refresh(ClaudeCodeInstaller::Check::retry); }
    Q_INVOKABLE void install() { m_installer->install(); }
    Q_INVOKABLE void beginLogin() { m_installer->beginLogin(); }
    Q_INVOKABLE void verifyLogin() { m_installer->verifyLogin(); }
    Q_INVOKABLE void cancel() { m_installer->cancel(); }

Q_SIGNALS:
    void changed();
    // Once for every change of the phase to ready.
    void becameReady();

private:
    std::shared_ptr<ClaudeCodeInstaller> m_installer;
    ClaudeCodeInstaller::Phase m_shownPhase;
};

} // namespace kiv::settings
