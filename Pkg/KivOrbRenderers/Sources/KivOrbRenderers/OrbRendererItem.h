#pragma once

#include "KivOrbRenderers/OrbAnimation.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kiv::orbs {

// The canvas of an animated orb: names its renderer, takes the orb's inputs,
// and draws one frame per tick of its timeline: 1/15 s or 1/30 s while
// active, the renderer's own interval (or none) while inactive, none at all
// while its own window is not exposed or motion is reduced. A frame reads
// the level once, advances the draw state, then paints it. The time is the
// orb environment's clock. Drags reach it from the QML around it
// (OrbCanvas.qml) through `dragChanged` and `dragEnded`.
class OrbRendererItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString renderer READ renderer WRITE setRenderer NOTIFY rendererChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY inputsChanged)
    Q_PROPERTY(bool isActive READ isActive WRITE setActive NOTIFY inputsChanged)
    Q_PROPERTY(QString agentID READ agentID WRITE setAgentID NOTIFY inputsChanged)
    // The letter of the letter avatar; canvas renderers ignore it.
    Q_PROPERTY(QString letter MEMBER m_letter NOTIFY inputsChanged)
    // The renderer's tuning by parameter name ("customSaturation" among them).
    Q_PROPERTY(QVariantMap arguments READ arguments WRITE setArguments NOTIFY inputsChanged)
    Q_PROPERTY(QList<double> audioLevels READ audioLevels WRITE setAudioLevels NOTIFY inputsChanged)
    // A number 0...1, or undefined for the renderer's own hue.
    Q_PROPERTY(QVariant customHue READ customHue WRITE setCustomHue NOTIFY inputsChanged)
    Q_PROPERTY(double customSaturation READ customSaturation WRITE setCustomSaturation NOTIFY inputsChanged)

    // What the orb does, read-only.
    Q_PROPERTY(int frameCount READ frameCount NOTIFY frameDrawn)
    Q_PROPERTY(double frameTime READ frameTime NOTIFY frameDrawn)
    Q_PROPERTY(QVariantMap figures READ figures NOTIFY frameDrawn)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    // Seconds between frames now; 0 when no further frame comes.
    Q_PROPERTY(double interval READ interval NOTIFY runningChanged)
    Q_PROPERTY(bool windowVisible READ windowVisible NOTIFY runningChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY runningChanged)
    Q_PROPERTY(int dragVariant READ dragVariant NOTIFY rendererChanged)
    // Whether a drag on the canvas does anything: a drag variant, or a drag
    // the renderer handles itself.
    Q_PROPERTY(bool takesDrags READ takesDrags NOTIFY rendererChanged)
    Q_PROPERTY(double dragThreshold READ dragThreshold NOTIFY rendererChanged)
    Q_PROPERTY(double dragRotX READ dragRotX NOTIFY dragged)
    Q_PROPERTY(double dragRotY READ dragRotY NOTIFY dragged)
    Q_PROPERTY(double touchHueShift READ touchHueShift NOTIFY dragged)
    Q_PROPERTY(bool isTouching READ isTouching NOTIFY dragged)

public:
    explicit OrbRendererItem(QQuickItem* parent = nullptr);
    ~OrbRendererItem() override;

    QString renderer() const { return m_kind ? m_kind->name : QString(); }
    void setRenderer(const QString& name);
    QColor color() const { return m_inputs.color; }
    void setColor(const QColor& color);
    bool isActive() const { return m_inputs.isActive; }
    void setActive(bool active);
    QString agentID() const { return m_inputs.agentID; }
    void setAgentID(const QString& agentID);
    QVariantMap arguments() const { return m_arguments; }
    void setArguments(const QVariantMap& arguments);
    QList<double> audioLevels() const;
    void setAudioLevels(const QList<double>& levels);
    QVariant customHue() const;
    void setCustomHue(const QVariant& hue);
    double customSaturation() const { return m_inputs.customSaturation; }
    void setCustomSaturation(double saturation);

    int frameCount() const { return m_frameCount; }
    double frameTime() const { return m_frameTime; }
    QVariantMap figures() const;
    bool running() const { return m_timer.isActive(); }
    double interval() const;
    bool windowVisible() const { return m_windowVisible; }
    bool reduceMotion() const { return m_reduceMotion; }
    int dragVariant() const { return static_cast<int>(m_kind ? m_kind->drag : OrbDrag::none); }
    bool takesDrags() const { return m_kind && (m_kind->drag != OrbDrag::none || m_kind->ownDrag); }
    double dragThreshold() const { return m_kind ? m_kind->dragThreshold : 5.0; }
    double dragRotX() const { return m_drag.rotX; }
    double dragRotY() const { return m_drag.rotY; }
    double touchHueShift() const { return m_drag.touchHueShift; }
    bool isTouching() const { return m_drag.touching; }

    Q_INVOKABLE void dragChanged(QPointF translation, QPointF location, QPointF velocity = {});
    Q_INVOKABLE void dragEnded();

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void rendererChanged();
    void inputsChanged();
    void frameDrawn();
    void runningChanged();
    void dragged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The renderer is made once its name and first inputs are known, and
    // made again only when the name changes.
    void rebuild();
    void reconfigure();
    void updateAppearance();
    void updateWindowVisibility();
    void reschedule();
    void drawFrame();
    void queueOwedFrame();
    void redrawSameFrame();
    double currentInterval() const;
    void watchWindow(QQuickWindow* window);

    const OrbRendererKind* m_kind { nullptr };
    OrbInputs m_inputs;
    QVariantMap m_arguments;
    QString m_letter;
    std::unique_ptr<OrbAnimation> m_animation;
    DragRotation m_drag;
    OrbDragEvent m_lastDrag;
    QTimer m_timer;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_visibility;
    bool m_complete { false };
    bool m_appeared { false };
    bool m_windowVisible { false };
    bool m_reduceMotion { false };
    // A frame is owed: the view appeared, or drawing resumed.
    bool m_frameOwed { true };
    bool m_frameQueued { false };
    int m_frameCount { 0 };
    double m_frameTime { 0 };
};

} // namespace kiv::orbs
