#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

namespace kiv::desktop {

// Opens once `window` has swapped a frame after the gate was given it, so
// what waits on it (a web view and its engine) comes after that frame.
class FrameGate : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool open READ isOpen NOTIFY opened)

public:
    explicit FrameGate(QObject* parent = nullptr);

    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);
    bool isOpen() const { return m_open; }

Q_SIGNALS:
    void windowChanged();
    void opened();

private:
    void open();

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_swapped;
    bool m_open { false };
};

} // namespace kiv::desktop
