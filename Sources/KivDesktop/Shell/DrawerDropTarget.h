#pragma once

#include "KivAppKitQt/DropTargetItem.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kiv::desktop {

class DrawerDrop;

// Takes the drags that reach it as the platform delivers them and hands a
// drop's data to the window's drop handling; without a handler it refuses
// every drag. A drop is always taken as a copy, so a file manager that
// proposed a move never deletes the dropped file.
class DrawerDropTarget : public appkit::DropTargetItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* handler READ handler WRITE setHandler NOTIFY handlerChanged)

public:
    using DropTargetItem::DropTargetItem;

    QObject* handler() const;
    void setHandler(QObject* handler);

Q_SIGNALS:
    void handlerChanged();

protected:
    std::optional<Qt::DropAction> actionFor(const QDropEvent& event) const override;
    bool take(const QMimeData& mime) override;

private:
    QPointer<DrawerDrop> m_handler;
};

} // namespace kiv::desktop
