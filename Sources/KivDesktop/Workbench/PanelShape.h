#pragma once

#include <QObject>
#include <QPointer>
#include <QRegion>

class QQuickItem;
class QQuickWindow;
class QWindow;

namespace kiv::desktop {

// Whether a compositing manager composites the X screen `window` is on:
// only then does a translucent pixel of a 32-bit window show what lies
// under it. False without an X connection.
bool compositorRuns(const QWindow& window);

// A rectangle with its corners rounded to `radius`, as whole pixels: the
// shape of a window that draws a rounded card and nothing around it.
QRegion roundedRegion(const QRect& rect, int radius);

// The part of the workbench's window that the X server shows and hands the
// pointer to. With a compositor that is the strip with its shadow, or the
// whole window while a menu or popup of the bar is open. Without one the
// transparent part would show black over the main window, so the window
// exists only where the strip's surfaces and the open popups are drawn,
// the panel is told (its `composited` property) to draw them opaque, and a
// press on the main window closes the popups that close on a press outside
// them, as it would with the whole window shown.
class PanelShape final : public QObject {
    Q_OBJECT
public:
    PanelShape(QQuickWindow& panel, QQuickItem& content, QWindow& mainWindow);
    ~PanelShape() override;
    PanelShape(const PanelShape&) = delete;
    PanelShape& operator=(const PanelShape&) = delete;

    Q_SLOT void update();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRegion uncomposited() const;
    void watchPopups();
    void closePopupsOnPressOutside() const;

    QQuickWindow& m_panel;
    QQuickItem& m_content;
    QWindow& m_main;
    QPointer<QQuickItem> m_overlay;
    bool m_composited { true };
};

} // namespace kiv::desktop
