#include "KivDesktop/Workbench/KeyboardOwner.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopedValueRollback>

#include <algorithm>

namespace kiv::desktop {

namespace {

bool isTyping(QEvent::Type type)
{
    return type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride || type == QEvent::InputMethod;
}

// A field a person types into; a floating panel's card, which holds the
// keys of the panel it opens (its Escape, its Tab into its controls); or
// anything inside a sheet, menu or popup that opened, or a view that asks
// for every key while it shows (the quit's question).
bool takesTyping(const QQuickItem* item)
{
    if (!item)
        return false;
    if (item->property("floatingPanelCard").toBool())
        return true;
    for (const auto* at = item; at; at = at->parentItem())
        if (at->inherits("QQuickPopupItem") || at->property("claimsTyping").toBool())
            return true;
    if (!item->inherits("QQuickTextInput") && !item->inherits("QQuickTextEdit"))
        return false;
    return !item->property("readOnly").toBool();
}

QQuickWindow* windowOf(QObject* receiver)
{
    if (auto* window = qobject_cast<QQuickWindow*>(receiver))
        return window;
    if (auto* item = qobject_cast<QQuickItem*>(receiver))
        return item->window();
    return nullptr;
}

} // namespace

KeyboardOwner::KeyboardOwner()
{
    QCoreApplication::instance()->installEventFilter(this);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &KeyboardOwner::focusWindowChanged);
}

KeyboardOwner::~KeyboardOwner() { QCoreApplication::instance()->removeEventFilter(this); }

void KeyboardOwner::addRow(QQuickWindow& main, QQuickWindow& rowWindow, QQuickItem& row)
{
    removeRow(main);
    m_rows.push_back({ &main, &rowWindow, &row });
    watch(main);
    watch(rowWindow);
}

void KeyboardOwner::removeRow(const QQuickWindow& main)
{
    std::erase_if(m_rows, [&](const Row& row) { return !row.main || row.main == &main; });
}

void KeyboardOwner::giveToRow(const QQuickWindow& main)
{
    const auto* row = rowOf(main);
    if (!row || !row->window)
        return;
    if (row->field)
        row->field->forceActiveFocus(Qt::OtherFocusReason);
    setHolder(row->window);
}

bool KeyboardOwner::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (auto* window = qobject_cast<QQuickWindow*>(watched)) {
        watch(*window);
        // The window keeps its focus item when the X focus leaves it: where
        // typing goes is decided here, not by which window X gave it to.
        if (type == QEvent::FocusOut)
            return true;
        if (type == QEvent::MouseButtonRelease)
            pressEnded(*window);
    }
    if (!isTyping(type))
        return false;
    // A key the program sends itself to a window (a test's, a view's own)
    // is that window's; keys from the X server are placed here.
    const bool fromWindowSystem = event->spontaneous() || (type != QEvent::KeyPress && type != QEvent::KeyRelease);
    if (m_delivering || !fromWindowSystem || !windowOf(watched))
        return false;
    // A field that a click or key just showed claims typing from the event
    // loop's next turn: it does so before this key is placed. A key comes
    // first as the question whether a shortcut is the focus item's own,
    // then to the window.
    QPointer<QObject> guarded = watched;
    if (type == QEvent::ShortcutOverride || (type == QEvent::KeyPress && watched->isWindowType()))
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    if (!guarded)
        return true;
    auto* receiver = windowOf(watched);
    QPointer<QQuickWindow> holder = m_holder;
    if (!receiver || !holder || holder == receiver || !holder->isVisible())
        return false;
    const QScopedValueRollback delivering(m_delivering, true);
    return deliver(*holder, *event);
}

// As the window itself delivers a key to its focus item: up the item's
// parents until one takes it. What the shortcuts see goes to the focus item
// alone, as Qt sends it to the focused object.
bool KeyboardOwner::deliver(QQuickWindow& holder, QEvent& event) const
{
    QQuickItem* item = holder.activeFocusItem();
    if (!item)
        item = holder.contentItem();
    if (!item)
        return false;
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::KeyRelease) {
        QCoreApplication::sendEvent(item, &event);
        return true;
    }
    QPointer<QQuickItem> at = item;
    event.accept();
    QCoreApplication::sendEvent(at, &event);
    while (!event.isAccepted() && at && (at = at->parentItem())) {
        event.accept();
        QCoreApplication::sendEvent(at, &event);
    }
    return true;
}

void KeyboardOwner::watch(QQuickWindow& window)
{
    if (std::any_of(m_watched.begin(), m_watched.end(), [&](const QPointer<QQuickWindow>& known) { return known == &window; }))
        return;
    auto* content = window.contentItem();
    if (!content)
        return;
    std::erase_if(m_watched, [](const QPointer<QQuickWindow>& known) { return !known; });
    m_watched.emplace_back(&window);
    QPointer<QQuickWindow> guarded = &window;
    connect(&window, &QQuickWindow::activeFocusItemChanged, this, [this, guarded] {
        if (guarded)
            focusMoved(*guarded);
    });
    connect(&window, &QWindow::visibleChanged, this, [this, guarded](bool visible) {
        if (guarded)
            windowShown(*guarded, visible);
    });
    if (!content->hasFocus())
        content->setFocus(true);
}

// A field took the focus in its window (it appeared, or a person clicked
// it): typing goes there. The holder's focus falling back to the window
// itself (a sheet closed) gives typing to its message row.
void KeyboardOwner::focusMoved(QQuickWindow& window)
{
    auto* item = window.activeFocusItem();
    if (takesTyping(item)) {
        if (window.isVisible())
            setHolder(&window);
        return;
    }
    if (&window != m_holder || !rowOf(window))
        return;
    if (!item || item == window.contentItem())
        giveToRow(window);
}

void KeyboardOwner::windowShown(QQuickWindow& window, bool visible)
{
    if (visible || &window != m_holder)
        return;
    auto* main = lastMainShown();
    if (!main)
        return;
    setHolder(defaultIn(*main));
    // Without a window manager the X keyboard goes nowhere once the window
    // that had it is gone: the main window asks for it back.
    auto* focused = QGuiApplication::focusWindow();
    if (!focused || focused == &window)
        main->requestActivate();
}

void KeyboardOwner::focusWindowChanged(QWindow* focused)
{
    if (!focused)
        return;
    auto* window = qobject_cast<QQuickWindow*>(focused);
    if (!window) {
        // A dialog of widgets: its own keys.
        setHolder(nullptr);
        return;
    }
    watch(*window);
    if (isRowWindow(*window) || window == m_holder)
        return;
    if (!rowOf(*window)) {
        setHolder(window);
        return;
    }
    const auto* row = rowOf(*window);
    if (m_holder && m_holder.data() == row->window.data())
        return;
    setHolder(defaultIn(*window));
}

// A press a person made (the release comes once it was delivered): in a
// message row's window, on the row itself; elsewhere, on anything that took
// the focus, or anywhere in a side window.
void KeyboardOwner::pressEnded(QQuickWindow& window)
{
    if (isRowWindow(window)) {
        const auto found = std::find_if(m_rows.begin(), m_rows.end(), [&](const Row& row) { return row.window == &window; });
        if (found != m_rows.end() && found->field && window.activeFocusItem() == found->field)
            setHolder(&window);
        return;
    }
    auto* item = window.activeFocusItem();
    if (!rowOf(window) || (item && item != window.contentItem()))
        setHolder(&window);
}

const KeyboardOwner::Row* KeyboardOwner::rowOf(const QQuickWindow& main) const
{
    const auto found = std::find_if(m_rows.begin(), m_rows.end(), [&](const Row& row) { return row.main == &main; });
    return found == m_rows.end() ? nullptr : &*found;
}

bool KeyboardOwner::isRowWindow(const QQuickWindow& window) const
{
    return std::any_of(m_rows.begin(), m_rows.end(), [&](const Row& row) { return row.window == &window; });
}

QQuickWindow* KeyboardOwner::defaultIn(QQuickWindow& main)
{
    if (takesTyping(main.activeFocusItem()))
        return &main;
    const auto* row = rowOf(main);
    if (!row || !row->window)
        return &main;
    if (row->field)
        row->field->forceActiveFocus(Qt::OtherFocusReason);
    return row->window;
}

QQuickWindow* KeyboardOwner::lastMainShown()
{
    for (auto row = m_rows.rbegin(); row != m_rows.rend(); ++row)
        if (row->main && row->main->isVisible())
            return row->main;
    return nullptr;
}

// A row whose window keeps its focus item while typing goes elsewhere
// shows no caret.
void KeyboardOwner::setHolder(QQuickWindow* window)
{
    m_holder = window;
    for (const auto& row : m_rows)
        if (row.field)
            row.field->setProperty("holdsTyping", row.window && row.window.data() == window);
}

} // namespace kiv::desktop
