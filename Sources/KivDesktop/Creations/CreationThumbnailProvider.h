#pragma once

#include <QQuickAsyncImageProvider>
#include <QThreadPool>

namespace kiv::desktop {

// Serves "image://creationthumb/<percent-encoded path>": the picture decoded
// on a thread pool straight to the view's source size (its longer side), so
// tiles and rows never decode a full-size picture on the main thread. A
// picture larger than CreationRouter::kMaxPictureBytes, or no picture, gives
// an empty image and the view keeps its placeholder.
class CreationThumbnailProvider final : public QQuickAsyncImageProvider {
public:
    static constexpr const char* kName = "creationthumb";

    CreationThumbnailProvider();
    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

private:
    QThreadPool m_pool;
};

} // namespace kiv::desktop
