#pragma once

#include "KivBase/MainQueue.h"
#include "KivBrain/Creative/CreativeProviderInstaller.h"
#include "KivNotifications/NotificationCenter.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::chat {

// What the install offer cards need of the creative provider installer,
// which lives in the brain: its phases now, and a way to start an install.
// Either may be missing while the brain starts; then there are no phases and
// an install does nothing.
struct CreativeInstallerAccess {
    std::function<std::map<std::string, brain::ProviderInstallPhase>()> phases;
    std::function<void(const brain::CreativeProvider&)> install;
};


// The install offer cards' view of the installer, one per QML engine: every
// provider's phase (updated from the installer's phase notices on the main
// queue), install requests, and opening an installed app with the prompt on
// the clipboard. Main thread only.
class CreativeInstallerBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap phases READ phases NOTIFY phasesChanged)

public:
    // Why the app did not start, as an error.
    using Opener = std::function<Expected<void>(const std::filesystem::path& desktopEntry)>;

    struct Dependencies {
        CreativeInstallerAccess installer;
        notify::NotificationCenter& notifications;
        MainQueue& mainQueue;
        std::vector<std::filesystem::path> applicationFolders;
        Opener open;
    };

    explicit CreativeInstallerBridge(Dependencies dependencies, QObject* parent = nullptr);
    ~CreativeInstallerBridge() override;

    // providerID → { kind, percent, reason }.
    QVariantMap phases() const { return m_phases; }
    void setInstaller(CreativeInstallerAccess installer);

    // The phase of one provider, { kind: "idle" } when it has none.
    Q_INVOKABLE QVariantMap phaseFor(const QString& providerID) const;
    // Starts (or restarts) the install; an unknown provider does nothing.
    Q_INVOKABLE void install(const QString& providerID);
    // Opens the installed app, with the prompt on the clipboard first. Why it
    // did not open (the clipboard untouched when the provider or its app is
    // unknown); empty once it did.
    Q_INVOKABLE QString openInstalledAppAndPastePrompt(const QString& providerID, const QString& prompt);

    // "512MB" below 1024 MB, else "1.5GB".
    Q_INVOKABLE static QString prettySize(int megabytes);
    // The whole percentage of a download fraction; a fraction that is not a
    // finite number shows as 0%.
    Q_INVOKABLE static QString percentText(double fraction);

Q_SIGNALS:
    void phasesChanged();

private:
    void refresh();
    void apply(const nlohmann::json& userInfo);

    CreativeInstallerAccess m_installer;
    notify::NotificationCenter& m_notifications;
    MainQueue& m_mainQueue;
    std::vector<std::filesystem::path> m_applicationFolders;
    Opener m_open;
    QVariantMap m_phases;
    std::shared_ptr<CreativeInstallerBridge*> m_self;
    notify::ObserverToken m_observer;
};

QVariantMap phaseMap(const brain::ProviderInstallPhase& phase);

} // namespace kiv::chat
