#pragma once

#include "KivThumbnailCache.h"

#include <QQuickAsyncImageProvider>
#include <QThreadPool>

#include <memory>
#include <vector>

namespace kiv::webdesigner::views {

// "image://kivthumb/<id>" for the views, the id naming one or more files
// to try in order (see idFor): the first picture found comes from the
// thumbnail cache, decoded on a pool thread of the provider's own at the
// preview's size when the view asks for more than a tile, else at the
// tile's. When no file gives a picture the answer is an error, so the view
// draws its symbol instead.
class ThumbnailImageProvider final : public QQuickAsyncImageProvider {
public:
    static constexpr const char* kProviderID = "kivthumb";

    explicit ThumbnailImageProvider(std::shared_ptr<KivThumbnailCache> cache);
    ~ThumbnailImageProvider() override;

    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

    // Each path in a form no URL handling changes, joined by dots; empty
    // paths are left out, and none at all gives an empty id.
    static QString idFor(const std::vector<QString>& paths);
    static std::vector<QString> pathsOf(const QString& id);

private:
    std::shared_ptr<KivThumbnailCache> m_cache;
    QThreadPool m_pool;
};

} // namespace kiv::webdesigner::views
