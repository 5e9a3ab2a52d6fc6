#pragma once

#include "KivThumbnailCache.h"

#include <QQuickAsyncImageProvider>
#include <QThreadPool>

#include <memory>

namespace kiv::webdesigner::views {

// "image://kivthumb/<percent-encoded absolute path>" for the views: the
// picture comes from the thumbnail cache, decoded on a pool thread of the
// provider's own at the preview's size when the view asks for more than a
// tile, else at the tile's. A file that gives no picture answers with an
// error, so the view draws its symbol instead.
class ThumbnailImageProvider final : public QQuickAsyncImageProvider {
public:
    static constexpr const char* kProviderID = "kivthumb";

    explicit ThumbnailImageProvider(std::shared_ptr<KivThumbnailCache> cache);
    ~ThumbnailImageProvider() override;

    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

private:
    std::shared_ptr<KivThumbnailCache> m_cache;
    QThreadPool m_pool;
};

} // namespace kiv::webdesigner::views
