#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kiv::desktop {

class DrawerDrop;

// Takes the drags that reach it as the platform delivers them and hands a
// drop's data to the window's drop handling; without a handler it refuses
// every drag. A drop is always taken as a copy, so a file manager that
// proposed a move never deletes the dropped file.
class DrawerDropTarget : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* handler READ handler WRITE setHandler NOTIFY handlerChanged)
    // True while an accepted drag hovers over the item.
    Q_PROPERTY(bool targeted READ targeted NOTIFY targetedChanged)

public:
    explicit DrawerDropTarget(QQuickItem* parent = nullptr);

    QObject* handler() const;
    void setHandler(QObject* handler);
    bool targeted() const { return m_targeted; }

Q_SIGNALS:
    void handlerChanged();
    void targetedChanged();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool acceptsCopy(QDropEvent& event) const;
    void setTargeted(bool targeted);

    QPointer<DrawerDrop> m_handler;
    bool m_targeted { false };
};

} // namespace kiv::desktop
