#pragma once

// Brain-side headers first: they use identifiers Qt defines as macros.
#include "KivModXPC/InputEvent.h"
#include "KivModXPC/SupervisorTypes.h"
#include "KivModXPC/SurfaceTransport.h"

#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kiv::modxpc {
class ModSubprocess;
}

namespace kiv::desktop {

// What the view needs of a module host's supervisor.
struct ModuleHostLink {
    std::function<std::shared_ptr<modxpc::SupervisorEventStream>()> subscribe;
    std::function<void(std::int32_t widthPx, std::int32_t heightPx, double scaleFactor)> setRenderSize;
    std::function<void(const modxpc::InputEvent&)> forwardInput;

    static ModuleHostLink of(std::shared_ptr<modxpc::ModSubprocess> subprocess);
};

// Shows the pixels of a module that runs in its own host process and feeds
// the user's mouse, keyboard and focus back to it. Frames arrive as surface
// names on the supervisor's event stream; the newest generation is mapped
// and drawn stretched over the item. The item asks the module to render at
// its own size in device pixels.
class HostSurfaceItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quint64 displayedGeneration READ displayedGeneration NOTIFY frameShown)
    // Set when the module offers something this system cannot show.
    Q_PROPERTY(QString placeholderText READ placeholderText NOTIFY placeholderTextChanged)

public:
    static constexpr const char* kRemoteLayersUnavailable = "Remote layer contexts are not available on this system";

    struct PixelSize {
        std::int32_t widthPx;
        std::int32_t heightPx;
        double scaleFactor;
        bool operator==(const PixelSize&) const = default;
    };
    // Points × scale, truncated; nothing when that is not a finite int32.
    static std::optional<PixelSize> pixelSizeFor(QSizeF points, double scaleFactor);

    explicit HostSurfaceItem(QQuickItem* parent = nullptr);
    ~HostSurfaceItem() override;

    // Follows the host's events from now on; replaces any earlier link.
    void setHost(ModuleHostLink link);
    void setHost(std::shared_ptr<modxpc::ModSubprocess> subprocess) { setHost(ModuleHostLink::of(std::move(subprocess))); }

    // Sends the size unless it equals the last one asked for.
    void updateRequestedSize(std::int32_t widthPx, std::int32_t heightPx, double scaleFactor);
    // Shows the surface when `generation` is newer than the one on screen.
    void presentFrame(const std::string& surfaceName, std::uint64_t generation);
    void handle(const modxpc::SupervisorEvent& event);

    quint64 displayedGeneration() const { return m_displayedGeneration; }
    QString placeholderText() const { return m_placeholderText; }
    // The pixel on screen at (x, y) of the current frame, 0xAARRGGBB.
    std::optional<std::uint32_t> shownPixel(int x, int y) const;
    // The backing scale the item renders at: its window's, else the primary
    // screen's, else 2.
    double backingScale() const;

Q_SIGNALS:
    void frameShown();
    void placeholderTextChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    void stopObserving();
    void observe(std::shared_ptr<modxpc::SupervisorEventStream> stream, std::stop_token stop);
    void drainMailbox();
    void requestSizeFromGeometry();
    void forward(const modxpc::InputEvent& event);
    double flippedY(double y) const { return height() - y; }

    ModuleHostLink m_link;
    std::uint64_t m_displayedGeneration { 0 };
    std::optional<PixelSize> m_lastRequestedSize;
    QString m_placeholderText;
    // The mapping stays alive as long as the image drawn from it.
    std::shared_ptr<modxpc::SharedSurface> m_surface;
    QImage m_image;
    bool m_imageChanged { false };

    // Events wait here between the observer thread and the GUI thread; only
    // the newest frame is kept, so a slow view never queues frames.
    std::mutex m_mailboxMutex;
    std::vector<modxpc::SupervisorEvent> m_mailbox;
    bool m_wakePosted { false };
    std::jthread m_observer;
};

} // namespace kiv::desktop
