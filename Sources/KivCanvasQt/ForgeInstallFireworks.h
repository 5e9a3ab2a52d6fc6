#pragma once

#include "KivBase/Scheduler.h"
#include "KivCanvasQt/WarpField.h"

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace kiv::canvas::views {

// The short celebration behind a freshly installed artifact: a glow, 160
// streaks flying out and a shock ring, 2.6 s long, redrawn about 60 times a
// second on the timing seam's clock from the moment it is first shown.
// `completed` fires once, on the first frame at or after the end. It takes
// no input.
class ForgeInstallFireworks : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY accentChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY frameChanged)
    Q_PROPERTY(double envelope READ envelope NOTIFY frameChanged)
    Q_PROPERTY(bool finished READ finished NOTIFY frameChanged)

public:
    static constexpr Scheduler::Delay kFrameInterval { 16 };

    explicit ForgeInstallFireworks(QQuickItem* parent = nullptr);

    QColor accent() const { return m_accent; }
    void setAccent(const QColor& accent);
    double elapsed() const { return m_elapsed; }
    double envelope() const { return fireworksEnvelope(fireworksProgress(m_elapsed)); }
    bool finished() const { return m_didFinish; }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void accentChanged();
    void frameChanged();
    void completed();

protected:
    void componentComplete() override;

private:
    void start();
    void scheduleFrame();
    void showFrame();
    void paintGlow(QPainter& painter, double envelope) const;
    void paintWarpField(QPainter& painter) const;
    void paintRing(QPainter& painter, double progress) const;

    QColor m_accent { Qt::white };
    Scheduler* m_scheduler { nullptr };
    std::optional<Clock::TimePoint> m_startDate;
    std::vector<WarpParticle> m_particles;
    double m_elapsed { 0 };
    double m_progress { 0 };
    bool m_didFinish { false };
    ScheduledCall m_nextFrame;
};

} // namespace kiv::canvas::views
