#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace kiv::desktop {

// Update checks. This platform has no software-update framework and no
// application bundle, so the manager always finds a development launch:
// `start` and `checkForUpdates` write the suppression line and nothing
// else happens; the published state stays "no update".
class UpdaterManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateChanged)
    Q_PROPERTY(QString availableVersion READ availableVersionText NOTIFY updateChanged)

public:
    static constexpr const char* kSuppressedLine = "[Updater] This build has no update service: update checks are off; update Kiv by updating its sources and running ./kiv.sh run again.";

    // `bundlePath` is the path the program runs from; `log` takes the
    // suppression line (standard error when absent).
    explicit UpdaterManager(std::string bundlePath, std::function<void(std::string_view)> log = {}, QObject* parent = nullptr);

    // Whether this build has an update service to ask at all.
    static constexpr bool kHasUpdateService = false;
    static constexpr const char* kNoUpdateServiceHelp
        = "Update checks are not available in this build: update Kiv by updating its sources and running ./kiv.sh run again.";

    // Whether the program runs from an application bundle that may update.
    static bool isRunningFromAppBundle(std::string_view bundlePath);

    void start();
    Q_INVOKABLE void checkForUpdates();

    bool updateAvailable() const { return m_updateAvailable; }
    const std::optional<std::string>& availableVersion() const { return m_availableVersion; }
    QString availableVersionText() const { return QString::fromStdString(m_availableVersion.value_or("")); }

Q_SIGNALS:
    void updateChanged();

private:
    bool startFrameworkIfAllowed();

    std::string m_bundlePath;
    std::function<void(std::string_view)> m_log;
    bool m_updateAvailable { false };
    std::optional<std::string> m_availableVersion;
};

} // namespace kiv::desktop
