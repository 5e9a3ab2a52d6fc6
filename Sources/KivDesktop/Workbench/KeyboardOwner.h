#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

class QEvent;
class QQuickItem;
class QQuickWindow;
class QWindow;

namespace kiv::desktop {

// The one place that decides where what a person types goes, across the
// main windows, the workbench panels that hold their message rows (windows
// that never take the X keyboard) and every side window. It sees every key
// whichever of the program's windows the X server hands it to, and delivers
// it at once, in order, to the item that holds typing in the window it
// chose: no key is lost while the X focus moves between windows. Each
// window keeps its own focus item, as if it were the active one; the owner
// only picks the window.
//
// The window that holds typing is the one a field (or a floating panel)
// last took the focus in, the one a person last pressed a control of, or
// the one the X focus last came to; a main window whose focus falls back to
// nothing (a sheet closed) gives typing to its message row, and so does a
// window that comes to the front or a side window that closes.
class KeyboardOwner final : public QObject {
public:
    KeyboardOwner();
    ~KeyboardOwner() override;
    KeyboardOwner(const KeyboardOwner&) = delete;
    KeyboardOwner& operator=(const KeyboardOwner&) = delete;

    // `main`'s message row, `row`, lives in `rowWindow`.
    void addRow(QQuickWindow& main, QQuickWindow& rowWindow, QQuickItem& row);
    void removeRow(const QQuickWindow& main);
    // Typing goes to `main`'s message row (a start, a new chat).
    void giveToRow(const QQuickWindow& main);

private:
    struct Row {
        QPointer<QQuickWindow> main;
        QPointer<QQuickWindow> window;
        QPointer<QQuickItem> field;
    };

    bool eventFilter(QObject* watched, QEvent* event) override;
    void watch(QQuickWindow& window);
    void focusMoved(QQuickWindow& window);
    void windowShown(QQuickWindow& window, bool visible);
    void focusWindowChanged(QWindow* window);
    void pressEnded(QQuickWindow& window);
    bool deliver(QQuickWindow& holder, QEvent& event) const;
    const Row* rowOf(const QQuickWindow& main) const;
    bool isRowWindow(const QQuickWindow& window) const;
    // `main`'s own focus item when a field or panel there holds it, else
    // its message row.
    QQuickWindow* defaultIn(QQuickWindow& main);
    QQuickWindow* lastMainShown();
    void setHolder(QQuickWindow* window);

    std::vector<Row> m_rows;
    std::vector<QPointer<QQuickWindow>> m_watched;
    QPointer<QQuickWindow> m_holder;
    // A key being placed: what it sets off in the holder's items is theirs.
    bool m_delivering { false };
};

} // namespace kiv::desktop
