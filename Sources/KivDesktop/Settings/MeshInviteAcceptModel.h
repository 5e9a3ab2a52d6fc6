#pragma once

// moc cannot read the standard library's concepts these pull in.
#ifndef Q_MOC_RUN
#include "KivBase/MainQueue.h"
#include "KivSettingsCore/MeshInviteAccept.h"
#endif

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

namespace kiv::settings {

class SectionWorker;

// The "Accept an invite" panel of the Mesh section: the pasted or scanned
// invite, its preview and the outcome of accepting it, and whether a camera
// can scan one.
class MeshInviteAcceptModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString rawInvite READ rawInvite NOTIFY changed)
    // {label, value} per row of the verified invite.
    Q_PROPERTY(QVariantList previewRows READ previewRows NOTIFY changed)
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool accepting READ accepting NOTIFY changed)
    // "unknown", "authorized" or "denied": whether a camera is there to scan with.
    Q_PROPERTY(QString cameraStatus READ cameraStatus NOTIFY cameraChanged)
    Q_PROPERTY(bool scannerOpen READ scannerOpen WRITE setScannerOpen NOTIFY cameraChanged)

public:
    struct Services {
        MainQueue& mainQueue;
        SectionWorker& worker;
        std::shared_ptr<const InviteVerifier> verifier;
        std::function<MeshInviteAccept::Hook()> hook;
        std::function<std::chrono::system_clock::time_point()> wallClock;
        std::function<bool(const std::string& url)> relayAllowed;
        std::function<QString()> clipboardText;
        // Whether the machine has a camera at all.
        std::function<bool()> hasCamera;
    };

    explicit MeshInviteAcceptModel(Services services, QObject* parent = nullptr);
    ~MeshInviteAcceptModel() override;

    QString rawInvite() const;
    QVariantList previewRows() const;
    bool hasPreview() const;
    QString error() const;
    QString status() const;
    bool accepting() const;
    QString cameraStatus() const { return m_cameraStatus; }
    bool scannerOpen() const { return m_scannerOpen; }
    void setScannerOpen(bool open);

    // The field's text as the user typed it.
    Q_INVOKABLE void edit(const QString& text);
    Q_INVOKABLE void paste();
    Q_INVOKABLE void clear();
    Q_INVOKABLE void accept();
    // What the camera read replaces the field.
    Q_INVOKABLE void scanned(const QString& text);
    Q_INVOKABLE void refreshCameraStatus();

Q_SIGNALS:
    void changed();
    void cameraChanged();

private:
    Services m_services;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
    std::unique_ptr<MeshInviteAccept> m_panel;
    QString m_cameraStatus { QStringLiteral("unknown") };
    bool m_scannerOpen { false };
};

} // namespace kiv::settings
