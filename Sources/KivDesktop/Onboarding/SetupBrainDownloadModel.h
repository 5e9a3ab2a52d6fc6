#pragma once

#include "KivBase/MainQueue.h"
#include "KivDesktop/Core/BackgroundWork.h"
#include "KivOnboarding/SetupBrainDownloader.h"

#include <QObject>
#include <QString>

#include <memory>

namespace kiv::desktop {

// The setup model's download as the onboarding screens watch it: the
// phase, its failure text and the counts, renewed on the main thread at
// most 30 times a second while bytes flow. Main thread only.
class SetupBrainDownloadModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    Q_PROPERTY(qint64 bytesReceived READ bytesReceived NOTIFY changed)
    Q_PROPERTY(qint64 totalBytes READ totalBytes NOTIFY changed)
    // Between 0 and 1, or -1 while the total is unknown.
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)

public:
    struct Dependencies {
        const onboarding::SetupBrain& brain;
        const http::HttpClient& http;
        std::string caFile;
        MainQueue& mainQueue;
        std::chrono::milliseconds firstByteLimit { std::chrono::seconds(30) };
    };

    explicit SetupBrainDownloadModel(Dependencies dependencies, QObject* parent = nullptr);
    ~SetupBrainDownloadModel() override;

    QString phase() const;
    QString failure() const { return QString::fromStdString(m_status.failure); }
    qint64 bytesReceived() const { return m_status.bytesReceived; }
    qint64 totalBytes() const { return m_status.totalBytes; }
    double progress() const;
    bool running() const { return m_running; }
    const onboarding::SetupBrainDownloader::Status& status() const { return m_status; }

    // Starts the download unless one runs; a new one starts from the first byte.
    Q_INVOKABLE void download();
    // Whether the file can be verified (its digest is known); blocks while
    // the model's host is asked, so it is called off the main thread.
    bool canVerify() const { return m_downloader->resolveDigest().has_value(); }

Q_SIGNALS:
    void changed();
    void finished(bool succeeded);

private:
    void show(onboarding::SetupBrainDownloader::Status status);

    onboarding::SetupBrainDownloader::Status m_status;
    bool m_running { false };
    std::unique_ptr<onboarding::SetupBrainDownloader> m_downloader;
    // Last: its threads end before the downloader they use goes.
    BackgroundWork m_work;
};

} // namespace kiv::desktop
