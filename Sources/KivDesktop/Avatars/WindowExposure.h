#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

namespace kiv::desktop {

// Whether `window` can be seen at all: shown, not minimised, and exposed by
// the window system (a window manager unmaps a minimised window; a window
// nobody maps is not exposed either). What draws only to be seen waits on it.
class WindowExposure : public QObject {
    Q_OBJECT
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool shown READ isShown NOTIFY shownChanged)

public:
    explicit WindowExposure(QObject* parent = nullptr);
    ~WindowExposure() override;

    QWindow* window() const { return m_window; }
    void setWindow(QWindow* window);
    bool isShown() const { return m_shown; }

Q_SIGNALS:
    void windowChanged();
    void shownChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    // A plain window: a Qt Quick window being destroyed says it is hidden
    // once only its QWindow part is left.
    QPointer<QWindow> m_window;
    QMetaObject::Connection m_visibility;
    bool m_shown { false };
};

} // namespace kiv::desktop
