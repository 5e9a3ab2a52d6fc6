/*
 * Answers a view's picture request without blocking it: the id is unpacked into paths, a decode
 * job goes to a small thread pool, and a still empty response is returned at once. The job asks
 * the shared cache for one path after another and emits a single signal, with the first picture or
 * an error. A queued connection brings that back to the response's own thread.
 */
#include "ThumbnailImageProvider.h"

#include <QRunnable>
#include <QStringList>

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
        // Emitted last, because the engine reads the image and the error once it hears this.
        Q_EMIT finished();
    }

private:
    QImage m_image;
    QString m_error;
};

class ThumbnailDecode final : public QObject, public QRunnable {
    Q_OBJECT

public:
    ThumbnailDecode(std::shared_ptr<KivThumbnailCache> cache, std::vector<QString> paths, int side)
        : m_cache(std::move(cache))
        , m_paths(std::move(paths))
        , m_side(side)
    {
    }

    void run() override
    {
        for (const auto& path : m_paths)
            if (auto image = m_cache->image(path, m_side)) {
                Q_EMIT decoded(*image, {});
                return;
            }
        Q_EMIT decoded(QImage(), QStringLiteral("No picture in the creation's files"));
    }

Q_SIGNALS:
    void decoded(const QImage& image, const QString& error);

private:
    std::shared_ptr<KivThumbnailCache> m_cache;
    std::vector<QString> m_paths;
    int m_side;
};

int sideFor(const QSize& requested)
{
    // The longer side decides, and one equal to the tile's still takes the tile.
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
    // Drops the jobs that have not started, so the wait below lasts no longer than the decodes
    // already running.
    m_pool.clear();
    m_pool.waitForDone();
}

QQuickImageResponse* ThumbnailImageProvider::requestImageResponse(const QString& id, const QSize& requestedSize)
{
    auto* response = new ThumbnailResponse;
    auto* decode = new ThumbnailDecode(m_cache, pathsOf(id), sideFor(requestedSize));
    decode->setAutoDelete(true);
    // Connected before the start, since a fast decode could otherwise emit with nobody listening.
    // The queued call holds its own copy of the picture, so it outlives the job.
    QObject::connect(decode, &ThumbnailDecode::decoded, response, &ThumbnailResponse::deliver, Qt::QueuedConnection);
    m_pool.start(decode);
    return response;
}

QString ThumbnailImageProvider::idFor(const std::vector<QString>& paths)
{
    QStringList parts;
    // The paths "a.png" and "b.png" give "YS5wbmc.Yi5wbmc". The URL-safe alphabet has no dot, so
    // the separator cannot occur inside a part.
    for (const auto& path : paths)
        if (!path.isEmpty())
            parts << QString::fromLatin1(path.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    return parts.join(QLatin1Char('.'));
}

std::vector<QString> ThumbnailImageProvider::pathsOf(const QString& id)
{
    std::vector<QString> paths;
    for (const auto& part : id.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        auto decoded = QByteArray::fromBase64Encoding(part.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            paths.push_back(QString::fromUtf8(*decoded));
    }
    return paths;
}

} // namespace kiv::webdesigner::views

#include "ThumbnailImageProvider.moc"
