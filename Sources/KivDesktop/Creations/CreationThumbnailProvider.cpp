#include "KivDesktop/Creations/CreationThumbnailProvider.h"

#include "KivBase/KIVLog.h"
#include "KivDesktop/Creations/CreationMedia.h"
#include "KivDesktop/Creations/CreationRouter.h"

#include <QFileInfo>
#include <QRunnable>
#include <QUrl>

#include <algorithm>

namespace kiv::desktop {

namespace {

constexpr int kDecoderThreads = 4;

class ThumbnailResponse final : public QQuickImageResponse, public QRunnable {
public:
    ThumbnailResponse(QString path, int maxPixelSize)
        : m_path(std::move(path))
        , m_maxPixelSize(maxPixelSize)
    {
        setAutoDelete(false);
    }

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
        auto* empty = new ThumbnailResponse(QString(), 0);
        empty->run();
        return empty;
    }
    auto path = QUrl::fromPercentEncoding(id.toUtf8());
    auto* response = new ThumbnailResponse(path, std::max(requestedSize.width(), requestedSize.height()));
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
}

} // namespace kiv::desktop
