#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QMimeData;

namespace kiv::workbench {

// The open drawer's drop target: shows whether an acceptable drag hovers
// over it and hands a drop to the shell's drawer-drop handler, whose answer
// is the drop's. Without a handler every drop is refused.
class WorkbenchDropTarget : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool targeted READ targeted NOTIFY targetedChanged)

public:
    using Accepts = std::function<bool(const QMimeData&)>;
    using Handler = std::function<bool(const QMimeData&)>;

    explicit WorkbenchDropTarget(QQuickItem* parent = nullptr);

    bool targeted() const { return m_targeted; }
    void setAccepts(Accepts accepts) { m_accepts = std::move(accepts); }
    void setHandler(Handler handler) { m_handler = std::move(handler); }

Q_SIGNALS:
    void targetedChanged();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool accepts(const QMimeData* mime) const;
    void setTargeted(bool targeted);

    Accepts m_accepts;
    Handler m_handler;
    bool m_targeted { false };
};

} // namespace kiv::workbench
