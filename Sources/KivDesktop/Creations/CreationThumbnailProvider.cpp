#include "KivDesktop/Creations/CreationThumbnailProvider.h"

#include "KivBase/KIVLog.h"
#include "KivDesktop/Creations/CreationMedia.h"
#include "KivDesktop/Creations/CreationRouter.h"

#include <QFileInfo>
#include <QRunnable>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <thread>

namespace kiv::desktop {

namespace {

constexpr int kDecoderThreads = 4;

// How long close() waits for Qt's image reader to take the finished
// responses; a guard against a reader that never does, not a pace.
constexpr auto kReaderTakesResponses = std::chrono::seconds(5);

class ThumbnailResponse final : public QQuickImageResponse, public QRunnable {
public:
    ThumbnailResponse(QString path, int maxPixelSize, std::shared_ptr<std::atomic<int>> live)
        : m_path(std::move(path))
        , m_maxPixelSize(maxPixelSize)
        , m_live(std::move(live))
    {
        setAutoDelete(false);
        ++*m_live;
    }

    ~ThumbnailResponse() override { --*m_live; }

    QQuickTextureFactory* textureFactory() const override { return QQuickTextureFactory::textureFactoryForImage(m_image); }

    void run() override
    {
        QFileInfo file(m_path);
        if (file.size() > static_cast<qint64>(CreationRouter::kMaxPictureBytes))
            base::KIVLog::info("Not showing " + m_path.toStdString() + ": it is larger than 50 MiB", "Creations");
        else if (file.isFile())
            m_image = kivDownsampledImage(m_path, m_maxPixelSize);
        Q_EMIT finished();
    }

private:
    QString m_path;
    int m_maxPixelSize;
    QImage m_image;
    std::shared_ptr<std::atomic<int>> m_live;
};

} // namespace

CreationThumbnailProvider::CreationThumbnailProvider()
{
    m_pool.setMaxThreadCount(kDecoderThreads);
}

QQuickImageResponse* CreationThumbnailProvider::requestImageResponse(const QString& id, const QSize& requestedSize)
{
    std::lock_guard lock(m_mutex);
    if (m_closed) {
        auto* empty = new ThumbnailResponse(QString(), 0, m_live);
        empty->run();
        return empty;
    }
    auto path = QUrl::fromPercentEncoding(id.toUtf8());
    auto* response = new ThumbnailResponse(path, std::max(requestedSize.width(), requestedSize.height()), m_live);
    m_pool.start(response);
    return response;
}

void CreationThumbnailProvider::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_pool.waitForDone();
    // A decode that just finished has its finished() still on its way to the
    // reader's thread, which deletes the response once it arrives; the
    // engine going first would leave the response, and this provider, for good.
    const auto limit = std::chrono::steady_clock::now() + kReaderTakesResponses;
    while (m_live->load() > 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

} // namespace kiv::desktop
