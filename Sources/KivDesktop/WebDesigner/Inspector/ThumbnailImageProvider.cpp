#include "ThumbnailImageProvider.h"

#include <QRunnable>
#include <QUrl>

namespace kiv::webdesigner::views {

namespace {

// Owned by the image reader, which may drop it before the decode is done;
// the decode reaches it only through a queued signal, which then goes nowhere.
class ThumbnailResponse final : public QQuickImageResponse {
    Q_OBJECT

public:
    QQuickTextureFactory* textureFactory() const override { return QQuickTextureFactory::textureFactoryForImage(m_image); }
    QString errorString() const override { return m_error; }

public Q_SLOTS:
    void deliver(const QImage& image, const QString& error)
    {
        m_image = image;
        m_error = error;
        Q_EMIT finished();
    }

private:
    QImage m_image;
    QString m_error;
};

class ThumbnailDecode final : public QObject, public QRunnable {
    Q_OBJECT

public:
    ThumbnailDecode(std::shared_ptr<KivThumbnailCache> cache, QString path, int side)
        : m_cache(std::move(cache))
        , m_path(std::move(path))
        , m_side(side)
    {
    }

    void run() override
    {
        auto image = m_cache->image(m_path, m_side);
        Q_EMIT decoded(image.value_or(QImage()), image ? QString() : QStringLiteral("No picture at ") + m_path);
    }

Q_SIGNALS:
    void decoded(const QImage& image, const QString& error);

private:
    std::shared_ptr<KivThumbnailCache> m_cache;
    QString m_path;
    int m_side;
};

int sideFor(const QSize& requested)
{
    return std::max(requested.width(), requested.height()) > KivThumbnailCache::kTileSide ? KivThumbnailCache::kPreviewSide
                                                                                        : KivThumbnailCache::kTileSide;
}

} // namespace

ThumbnailImageProvider::ThumbnailImageProvider(std::shared_ptr<KivThumbnailCache> cache)
    : m_cache(std::move(cache))
{
    m_pool.setMaxThreadCount(2);
}

ThumbnailImageProvider::~ThumbnailImageProvider()
{
    m_pool.clear();
    m_pool.waitForDone();
}

QQuickImageResponse* ThumbnailImageProvider::requestImageResponse(const QString& id, const QSize& requestedSize)
{
    auto* response = new ThumbnailResponse;
    auto* decode = new ThumbnailDecode(m_cache, QUrl::fromPercentEncoding(id.toUtf8()), sideFor(requestedSize));
    decode->setAutoDelete(true);
    QObject::connect(decode, &ThumbnailDecode::decoded, response, &ThumbnailResponse::deliver, Qt::QueuedConnection);
    m_pool.start(decode);
    return response;
}

} // namespace kiv::webdesigner::views

#include "ThumbnailImageProvider.moc"
