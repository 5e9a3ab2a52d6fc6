#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kiv::workbench {

class WorkbenchPanelController;

// The strip by which the user drags the panel: a press hands the drag to
// the panel controller, with the pointer in screen coordinates, so the
// panel moves by the pointer's travel whatever the window did meanwhile.
class WorkbenchDragStrip : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(bool pressed READ pressed NOTIFY pressedChanged)

public:
    explicit WorkbenchDragStrip(QQuickItem* parent = nullptr);

    QObject* controller() const;
    void setController(QObject* controller);
    bool pressed() const { return m_pressed; }

Q_SIGNALS:
    void controllerChanged();
    void pressedChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;

private:
    void setPressed(bool pressed);

    QPointer<WorkbenchPanelController> m_controller;
    bool m_pressed { false };
};

} // namespace kiv::workbench
