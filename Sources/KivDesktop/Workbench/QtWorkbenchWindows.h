#pragma once

#include "KivWorkbench/WorkbenchWindows.h"

#include <QMetaObject>
#include <QPoint>

#include <vector>

class QQuickWindow;

namespace kiv::workbench {

// The main window as the panel controller sees it. A frameless window: its
// frame is its geometry, and all of its height is content.
class QtWorkbenchMainWindow final : public WorkbenchMainWindow {
public:
    explicit QtWorkbenchMainWindow(QWindow& window);
    ~QtWorkbenchMainWindow() override;

    QRectF frame() const override;
    double contentHeight() const override;
    std::optional<QRectF> screenArea() const override;
    void listen(Listener listener) override;
    QWindow* platformWindow() const override { return &m_window; }

private:
    void stopListening();

    QWindow& m_window;
    std::vector<QMetaObject::Connection> m_connections;
    bool m_wasMinimized { false };
};

// The panel's window. Qt reports an origin change as two changes, of x and
// then of y, each after the whole origin moved: one report per origin.
class QtWorkbenchPanelWindow final : public WorkbenchPanelWindow {
public:
    explicit QtWorkbenchPanelWindow(QQuickWindow& window);
    ~QtWorkbenchPanelWindow() override;

    QRectF frame() const override;
    void setOrigin(const QPointF& origin) override;
    void setHeight(double height) override;
    void setOpacity(double opacity) override;
    void orderFront() override;
    void orderOut() override;
    void setParentWindow(WorkbenchMainWindow* parent) override;
    WorkbenchMainWindow* parentWindow() const override { return m_parent; }
    bool startSystemMove() override;
    void listenForMoves(std::function<void()> listener) override;

private:
    void stopListening();

    QQuickWindow& m_window;
    WorkbenchMainWindow* m_parent { nullptr };
    std::vector<QMetaObject::Connection> m_connections;
    QPoint m_reportedOrigin;
};

} // namespace kiv::workbench
