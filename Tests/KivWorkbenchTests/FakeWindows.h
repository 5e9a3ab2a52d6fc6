/*
 * Replaces the main window and its panel with objects that keep frame, opacity and visibility in
 * public fields, which a test sets or reads directly. Changes to the main window reach the code
 * under test through the listener it registered, and the panel reports its moves the same way.
 * Both call the listener synchronously, after their own state is updated, so a listener that asks
 * for the frame gets the new one.
 */
#pragma once

#include "KivWorkbench/WorkbenchWindows.h"

#include <vector>

namespace kiv::workbench::test {

// A main window that the test moves, resizes and minimises by hand.
class FakeMainWindow final : public WorkbenchMainWindow {
public:
    QRectF frameRect { 100, 300, 1100, 720 };
    double content { 700 };
    std::optional<QRectF> screen { QRectF(0, 0, 1920, 1200) };

    QRectF frame() const override { return frameRect; }
    double contentHeight() const override { return content; }
    std::optional<QRectF> screenArea() const override { return screen; }
    void listen(Listener listener) override { m_listener = std::move(listener); }

    bool isListenedTo() const { return static_cast<bool>(m_listener); }
    void moveTo(QPointF origin)
    {
        frameRect.moveTopLeft(origin);
        tell(Change::moved);
    }
    void resizeTo(QSizeF size, double contentHeight)
    {
        frameRect.setSize(size);
        content = contentHeight;
        tell(Change::resized);
    }
    // Public so that a test can send a change that alters no frame. Without a listener it does
    // nothing.
    void tell(Change change)
    {
        if (m_listener)
            m_listener(change);
    }

private:
    Listener m_listener;
};

// A panel that reports every origin change at once, as a window system does
// for a window it has not shown yet.
class FakePanelWindow final : public WorkbenchPanelWindow {
public:
    QRectF frameRect { QPointF(0, 0), QSizeF(736, 1200) };
    double opacity { 1 };
    bool onScreen { false };
    WorkbenchMainWindow* parent { nullptr };
    bool hasWindowManager { false };
    std::vector<QPointF> origins;

    QRectF frame() const override { return frameRect; }
    void setOrigin(const QPointF& origin) override
    {
        // Setting the origin it already has is neither recorded nor reported, so a listener that
        // answers a move by setting the same origin ends here instead of recursing.
        if (origin == frameRect.topLeft())
            return;
        frameRect.moveTopLeft(origin);
        origins.push_back(origin);
        if (m_moved)
            m_moved();
    }
    void setHeight(double height) override { frameRect.setHeight(height); }
    void setOpacity(double value) override { opacity = value; }
    void orderFront() override { onScreen = true; }
    void orderOut() override { onScreen = false; }
    void setParentWindow(WorkbenchMainWindow* window) override { parent = window; }
    WorkbenchMainWindow* parentWindow() const override { return parent; }
    // Reports whether a system move began, but moves nothing; the test follows up with
    // userMovesTo.
    bool startSystemMove() override { return hasWindowManager; }
    void listenForMoves(std::function<void()> listener) override { m_moved = std::move(listener); }

    // The user (or a window manager) moves the panel.
    void userMovesTo(QPointF origin) { setOrigin(origin); }

private:
    std::function<void()> m_moved;
};

} // namespace kiv::workbench::test
