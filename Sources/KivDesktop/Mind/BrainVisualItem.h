#pragma once

#include "KivMindCore/BrainSimulation.h"

#include <QColor>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kiv::mind {

// Runs the simulation's steps on a thread of its own, one at a time: a step
// asked for while one runs is dropped, never queued, so a slow machine
// cannot pile up work. The finished state comes back on the item's thread.
class BrainStepWorker {
public:
    using Done = std::function<void(memory::BrainSim)>;

    explicit BrainStepWorker(Done done);
    ~BrainStepWorker();
    BrainStepWorker(const BrainStepWorker&) = delete;
    BrainStepWorker& operator=(const BrainStepWorker&) = delete;

    // False, with nothing started, while a step is in flight.
    bool offer(const memory::BrainSim& sim, const memory::BrainSimInputs& inputs);
    bool isBusy() const;

private:
    void run(std::stop_token stop);

    Done m_done;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::optional<std::pair<memory::BrainSim, memory::BrainSimInputs>> m_pending;
    bool m_busy { false };
    std::jthread m_thread;
};

// The animated brain of the Mind page: the network as a slowly turning 3-D
// cloud drawn in the scene graph (neurons, edges in seven batched paths,
// travelling signals), turned by dragging with momentum, a click firing a
// burst. It draws at 20, 15 or 2 frames a second as activity asks, and not
// at all while inactive, hidden or its window is not exposed: then its timer
// stops. Main thread, apart from the step, which runs on its worker.
class BrainVisualItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isActive READ isActive WRITE setActive NOTIFY activeChanged)
    // "white" draws the light scheme, every other mode the dark one.
    Q_PROPERTY(QString themeMode READ themeMode WRITE setThemeMode NOTIFY themeChanged)
    Q_PROPERTY(QColor secondaryColor READ secondaryColor WRITE setSecondaryColor NOTIFY themeChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(double rotationY READ rotationY NOTIFY turned)
    Q_PROPERTY(double rotationX READ rotationX NOTIFY turned)
    Q_PROPERTY(int renderTier READ renderTier NOTIFY renderTierChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    // Whether its window is on screen: visible, exposed and not minimised.
    // The page's polls follow this too.
    Q_PROPERTY(bool windowShown READ windowShown NOTIFY windowShownChanged)
    Q_PROPERTY(int frameCount READ frameCount NOTIFY frameCountChanged)
    // Taps that fired a burst, for who watches the picture.
    Q_PROPERTY(int burstCount READ burstCount NOTIFY burst)

public:
    static constexpr double kTick = 0.033;
    static constexpr double kSortThreshold = 0.015;
    static constexpr double kDragYaw = 0.008;
    static constexpr double kDragPitch = 0.006;
    static constexpr double kPitchLimit = 1.2;
    static constexpr double kTapSlop = 2;
    static constexpr double kMomentumPerVelocity = -0.003;

    explicit BrainVisualItem(QQuickItem* parent = nullptr);
    ~BrainVisualItem() override;

    bool isActive() const { return m_active; }
    void setActive(bool active);
    QString themeMode() const { return m_themeMode; }
    void setThemeMode(const QString& mode);
    QColor secondaryColor() const { return m_secondary; }
    void setSecondaryColor(const QColor& color);
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduce);
    double rotationY() const { return m_rotationY; }
    double rotationX() const { return m_rotationX; }
    int renderTier() const { return m_tier; }
    bool running() const { return m_timer.isActive(); }
    bool windowShown() const { return m_windowShown; }
    int frameCount() const { return m_frames; }
    int burstCount() const { return m_bursts; }

    // The burst a tap fires, at (x, y) from the item's top-left corner.
    Q_INVOKABLE void fireBurst(double x, double y);
    // One loop tick at once, for whoever drives the picture by hand.
    Q_INVOKABLE void tick();

    static int intervalOfTier(int tier);

Q_SIGNALS:
    void activeChanged();
    void themeChanged();
    void reduceMotionChanged();
    void turned();
    void renderTierChanged();
    void runningChanged();
    void windowShownChanged();
    void frameCountChanged();
    void burst(double x, double y);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;

private:
    void followWindow(QQuickWindow* window);
    void updateRunning();
    bool shouldRun() const;
    bool windowOnScreen() const;
    void stepArrived(memory::BrainSim sim);
    void breathe();
    void turn();
    void sortByDepth();
    void chooseTier();
    // Gives the loop its livelier rate again for a while.
    void stir();
    memory::BrainView view(double width, double height) const;

    memory::BrainSim m_brain;
    std::unique_ptr<BrainStepWorker> m_worker;
    QTimer m_timer;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_visibility;
    bool m_active { true };
    bool m_windowShown { false };
    bool m_reduceMotion { false };
    QString m_themeMode { "black" };
    QColor m_secondary { 150, 150, 160 };

    double m_rotationY { 0 };
    double m_rotationX { 0 };
    double m_zoom { 1 };
    double m_autoRotation { 0 };
    bool m_dragging { false };
    double m_momentumY { 0 };
    double m_time { 0 };
    double m_smoothAudio { 0 };
    double m_dreamLevel { 0 };
    int m_dreamScatterTick { 0 };
    double m_bass { 0 }, m_mid { 0 }, m_high { 0 }, m_presence { 0 };
    int m_tier { 0 };
    // Since the loop started or a person touched the view.
    QElapsedTimer m_sinceStirred;
    std::vector<int> m_depthOrder;
    double m_lastSortYaw;
    double m_lastSortPitch;
    double m_viewWidth { 800 };
    double m_viewHeight { 560 };

    std::optional<QPointF> m_dragOrigin;
    bool m_didDrag { false };
    double m_lastVelocityX { 0 };
    QElapsedTimer m_dragClock;
    qint64 m_lastDragNanos { 0 };
    double m_lastDragX { 0 };
    double m_dragStartYaw { 0 };
    double m_dragStartPitch { 0 };
    std::optional<QPointF> m_mouseLocation;

    int m_frames { 0 };
    int m_bursts { 0 };
};

} // namespace kiv::mind
