#pragma once

#include "KivAppKitQt/DropTargetItem.h"

#include <QtQml/qqmlregistration.h>

#include <functional>

class QMimeData;

namespace kiv::workbench {

// The open drawer's drop target: shows whether an acceptable drag hovers
// over it and hands a drop to the shell's drawer-drop handler, whose answer
// is the drop's. Without a handler every drop is refused.
class WorkbenchDropTarget : public appkit::DropTargetItem {
    Q_OBJECT
    QML_ELEMENT

public:
    using Accepts = std::function<bool(const QMimeData&)>;
    using Handler = std::function<bool(const QMimeData&)>;

    using DropTargetItem::DropTargetItem;

    void setAccepts(Accepts accepts) { m_accepts = std::move(accepts); }
    void setHandler(Handler handler) { m_handler = std::move(handler); }

protected:
    std::optional<Qt::DropAction> actionFor(const QDropEvent& event) const override;
    // A drag that entered accepted stays accepted while it moves.
    std::optional<Qt::DropAction> moveActionFor(const QDragMoveEvent& event) const override;
    bool take(const QMimeData& mime) override;

private:
    bool accepts(const QMimeData* mime) const;

    Accepts m_accepts;
    Handler m_handler;
};

} // namespace kiv::workbench
