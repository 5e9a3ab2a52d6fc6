/*
 * Runs the blocking setup-model download on background work and mirrors its status into Qt
 * properties. Status changes raised on the downloading thread are copied and queued to this
 * object's thread, where show() stores them and emits changed(), so the getters read m_status
 * without a lock. When the run ends, a completion step takes the final status and then reports
 * finished().
 */
#include "KivDesktop/Onboarding/SetupBrainDownloadModel.h"

#include <QMetaObject>
#include <QPointer>

namespace kiv::desktop {

using Phase = onboarding::SetupBrainDownloader::Phase;

SetupBrainDownloadModel::SetupBrainDownloadModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_work(dependencies.mainQueue)
{
    m_downloader = std::make_unique<onboarding::SetupBrainDownloader>(onboarding::SetupBrainDownloader::Options {
        .brain = dependencies.brain,
        .http = dependencies.http,
        .caFile = dependencies.caFile,
        .firstByteLimit = dependencies.firstByteLimit,
        .onChange = [self = QPointer<SetupBrainDownloadModel>(this)](const onboarding::SetupBrainDownloader::Status& status) {
            QMetaObject::invokeMethod(self.data(), [self, status] {
                if (self)
                    self->show(status);
            }, Qt::QueuedConnection);
        } });
}

SetupBrainDownloadModel::~SetupBrainDownloadModel()
{
    // Comes before the members go: m_work is destroyed first and waits for its threads, and
    // without the cancel that wait could last as long as the transfer.
    m_downloader->cancel();
}

QString SetupBrainDownloadModel::phase() const
{
    switch (m_status.phase) {
    case Phase::idle:
        return QStringLiteral("idle");
    case Phase::downloading:
        return QStringLiteral("downloading");
    case Phase::verifying:
        return QStringLiteral("verifying");
    case Phase::done:
        return QStringLiteral("done");
    case Phase::failed:
        return QStringLiteral("failed");
    }
    return {};
}

double SetupBrainDownloadModel::progress() const
{
    // 50 of 200 bytes gives 0.25; a total of 0 has no fraction and gives -1.
    if (m_status.totalBytes < 1)
        return -1;
    return static_cast<double>(m_status.bytesReceived) / static_cast<double>(m_status.totalBytes);
}

void SetupBrainDownloadModel::download()
{
    if (m_running)
        return;
    m_running = true;
    Q_EMIT changed();
    m_work.run([downloader = m_downloader.get()] { return downloader->download().has_value(); },
        [this](bool succeeded) {
            m_running = false;
            // Read afresh from the downloader, so listeners of finished() find the final status in
            // place.
            show(m_downloader->status());
            Q_EMIT finished(succeeded);
        });
}

void SetupBrainDownloadModel::show(onboarding::SetupBrainDownloader::Status status)
{
    m_status = std::move(status);
    Q_EMIT changed();
}

} // namespace kiv::desktop

#include "moc_SetupBrainDownloadModel.cpp"
