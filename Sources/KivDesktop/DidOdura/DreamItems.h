#pragma once

#include "KivDidOduraWorkspace/DreamScene.h"

#include <QColor>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QQuickPaintedItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace kiv::didodura::workspace {

// A decorative painted item that draws a frame of its own time, at most 30
// times a second, and only while its window shows it. It takes no input.
class DreamPainting : public QQuickPaintedItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY accentChanged)
    Q_PROPERTY(bool animating READ animating NOTIFY animatingChanged)

public:
    static constexpr int kFrameMilliseconds = 34;

    explicit DreamPainting(QQuickItem* parent = nullptr);

    QColor accent() const { return m_accent; }
    void setAccent(const QColor& accent);
    bool animating() const { return m_timer.isActive(); }

Q_SIGNALS:
    void accentChanged();
    void animatingChanged();

protected:
    double elapsedSeconds() const { return m_started.elapsed() / 1000.0; }
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void updateRunning();

    QColor m_accent { Qt::white };
    QElapsedTimer m_started;
    QTimer m_timer;
    QMetaObject::Connection m_windowWatch;
};

// The workspace's backdrop: a dark wash with 64 drifting motes.
class DreamField : public DreamPainting {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit DreamField(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

private:
    std::vector<Mote> m_motes;
};

// A module's emblem: halo, ring, core and three turning arcs.
class ModuleOrb : public DreamPainting {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal diameter READ diameter WRITE setDiameter NOTIFY diameterChanged)

public:
    explicit ModuleOrb(QQuickItem* parent = nullptr);
    qreal diameter() const { return m_diameter; }
    void setDiameter(qreal diameter);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void diameterChanged();

private:
    qreal m_diameter { 52 };
};

} // namespace kiv::didodura::workspace
