#pragma once

#include <QQuickAsyncImageProvider>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <mutex>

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

    // Waits for the decodes under way, and for Qt's reader to take their
    // responses, and answers every later request at once with no picture. Called before the engine goes: Qt's pixmap
    // reader deletes a response only when the response's finished() reaches
    // it, so one finishing after the engine took its reader down would never
    // be deleted, and would keep this provider and its threads alive.
    void close();

private:
    std::mutex m_mutex;
    bool m_closed = false;
    QThreadPool m_pool;
    // Responses not yet deleted by Qt's reader; shared, as they may outlive this.
    std::shared_ptr<std::atomic<int>> m_live = std::make_shared<std::atomic<int>>(0);
};

} // namespace kiv::desktop
