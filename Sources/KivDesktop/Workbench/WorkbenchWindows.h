#pragma once

#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>

class QWindow;

namespace kiv::workbench {

// What the panel controller needs of the main window: its frame, the height
// its content may use, the usable area of its screen, and word of its moves,
// resizes and minimising.
class WorkbenchMainWindow {
public:
    enum class Change {
        moved,
        resized,
        minimized,
        restored,
    };
    using Listener = std::function<void(Change)>;

    virtual ~WorkbenchMainWindow() = default;
    virtual QRectF frame() const = 0;
    virtual double contentHeight() const = 0;
    virtual std::optional<QRectF> screenArea() const = 0;
    // One listener at a time; an empty one stops the calls.
    virtual void listen(Listener listener) = 0;
    // The platform window, for a panel that hangs on it; none for a fake.
    virtual QWindow* platformWindow() const { return nullptr; }
};

// What the controller needs of the panel. Every origin change, the
// controller's own included, is reported to the move listener, as a window
// system reports it: possibly later, and only when the origin changed.
class WorkbenchPanelWindow {
public:
    virtual ~WorkbenchPanelWindow() = default;
    virtual QRectF frame() const = 0;
    virtual void setOrigin(const QPointF& origin) = 0;
    // Keeps the left and top edges and the width.
    virtual void setHeight(double height) = 0;
    virtual void setOpacity(double opacity) = 0;
    // On screen without taking focus, above its parent.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    // The window the panel hangs on; none detaches it.
    virtual void setParentWindow(WorkbenchMainWindow* parent) = 0;
    virtual WorkbenchMainWindow* parentWindow() const = 0;
    // Hands a press-and-drag to the window manager; false where none can move it.
    virtual bool startSystemMove() = 0;
    virtual void listenForMoves(std::function<void()> listener) = 0;
};

} // namespace kiv::workbench
