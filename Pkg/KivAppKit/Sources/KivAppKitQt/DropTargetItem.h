#pragma once

#include <QQuickItem>

#include <optional>

class QMimeData;

namespace kiv::appkit {

// An item that takes the drags the platform delivers to it and shows
// whether an accepted one hovers over it. What it accepts, with which drop
// action, and what a drop does are the derived item's.
class DropTargetItem : public QQuickItem {
    Q_OBJECT
    // True while an accepted drag hovers over the item.
    Q_PROPERTY(bool targeted READ targeted NOTIFY targetedChanged)

public:
    explicit DropTargetItem(QQuickItem* parent = nullptr);

    bool targeted() const { return m_targeted; }

Q_SIGNALS:
    void targetedChanged();

protected:
    // The action to accept this drag or drop with; none refuses it.
    virtual std::optional<Qt::DropAction> actionFor(const QDropEvent& event) const = 0;
    // The action for a drag moving over the item; by default as it entered.
    virtual std::optional<Qt::DropAction> moveActionFor(const QDragMoveEvent& event) const { return actionFor(event); }
    // Hands over a drop's data; false refuses the drop.
    virtual bool take(const QMimeData& mime) = 0;

    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setTargeted(bool targeted);

    bool m_targeted { false };
};

} // namespace kiv::appkit
