/*
 * Keeps the window mask of a translucent panel in step with what the panel draws. Changes of the
 * window's visibility and of its popups lead to update(), which asks whether a compositor runs,
 * tells the panel, and sets a mask from either the content's occupied rectangle or the separate
 * surfaces uncomposited() collects. watchPopups() finds the popup overlay once it exists and
 * connects to the popup items in it. The compositor answer is kept in m_composited, which the
 * event filter on the main window reads at each press. The panel, the content and the main window
 * are held by reference and must outlive the object.
 */
#include "KivDesktop/Workbench/PanelShape.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include <xcb/xcb.h>

namespace kiv::desktop {

namespace {

// XCB hands replies over as malloc'ed memory that the caller frees; a failed request gives null,
// for which the deleter is not run.
template <typename Reply>
using XReply = std::unique_ptr<Reply, decltype(&std::free)>;

// Popup.CloseOnPressOutside and Popup.CloseOnPressOutsideParent.
constexpr int kClosesOnPressOutside = 0x2 | 0x4;

// The screen's number among the display's, which names its compositing
// manager's selection.
int screenNumberOf(xcb_connection_t* x, xcb_window_t window)
{
    // The window's root is compared with the root of each screen in the connection's setup,
    // counting along. A failed query or an unmatched root counts as screen 0.
    XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x, xcb_query_tree(x, window), nullptr), std::free);
    if (!tree)
        return 0;
    int number = 0;
    for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(x)); roots.rem; xcb_screen_next(&roots), ++number)
        if (roots.data->root == tree->root)
            return number;
    return 0;
}

// The overlay Qt Quick Controls make in a window with its first popup.
QQuickItem* overlayOf(QQuickWindow& window)
{
    for (auto* item : window.contentItem()->childItems())
        if (item->inherits("QQuickOverlay"))
            return item;
    return nullptr;
}

// The popup an item of the overlay shows, when it shows one.
QObject* shownPopup(QQuickItem* item)
{
    // The caller gets the item's QObject parent, which is the popup itself, not its visual parent.
    // Properties such as background and closePolicy are read from that object.
    if (!item->isVisible() || !item->inherits("QQuickPopupItem"))
        return nullptr;
    return item->parent();
}

} // namespace

// A pixel the rounded fill covers at least half is inside.
QRegion roundedRegion(const QRect& rect, int radius)
{
    // The radius is held to half the shorter side, so a 100×40 rectangle asked for 30 gets 20, and
    // a negative radius gives square corners.
    radius = std::clamp(radius, 0, std::min(rect.width(), rect.height()) / 2);
    if (radius == 0)
        return QRegion(rect);
    // Two crossing bands cover all but the corners, and four circles fill those. For a 100×40
    // rectangle at the origin with radius 10, the bands span x 10 to 89 and y 10 to 29, and the
    // 20×20 circles start at x 0 or 80 and y 0 or 20. The + 1 is needed because QRect::right() and
    // bottom() name the last pixel inside.
    QRegion region(rect.adjusted(radius, 0, -radius, 0));
    region += QRegion(rect.adjusted(0, radius, 0, -radius));
    const QSize corner(2 * radius, 2 * radius);
    for (const QPoint& at : { rect.topLeft(), QPoint(rect.right() + 1 - 2 * radius, rect.top()), QPoint(rect.left(), rect.bottom() + 1 - 2 * radius),
             QPoint(rect.right() + 1 - 2 * radius, rect.bottom() + 1 - 2 * radius) })
        region += QRegion(QRect(at, corner), QRegion::Ellipse);
    return region;
}

bool compositorRuns(const QWindow& window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    auto* x = x11 ? x11->connection() : nullptr;
    if (!x)
        return false;
    // By the X convention a compositing manager owns the selection named after its screen,
    // "_NET_WM_CM_S0" for screen 0. An atom nobody has used yet is created by the request and then
    // simply has no owner.
    const auto name = "_NET_WM_CM_S" + std::to_string(screenNumberOf(x, static_cast<xcb_window_t>(window.winId())));
    XReply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, name.size(), name.c_str()), nullptr), std::free);
    if (!atom)
        return false;
    XReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, atom->atom), nullptr), std::free);
    return owner && owner->owner != XCB_NONE;
}

PanelShape::PanelShape(QQuickWindow& panel, QQuickItem& content, QWindow& mainWindow)
    : m_panel(panel)
    , m_content(content)
    , m_main(mainWindow)
{
    connect(&m_panel, &QWindow::visibleChanged, this, &PanelShape::update);
    // Qt Quick Controls add the overlay to the content item with the first popup, so this signal
    // is what reveals it. The call at the end of the constructor covers an overlay that is already
    // there.
    connect(m_panel.contentItem(), &QQuickItem::childrenChanged, this, &PanelShape::watchPopups);
    m_main.installEventFilter(this);
    watchPopups();
}

PanelShape::~PanelShape() { m_main.removeEventFilter(this); }

// Nothing in this class watches the content's occupiedRect, stripRect or looseRadius, so a change
// of one of them needs a call to this slot.
void PanelShape::update()
{
    // Asked again at each change of the shape: a compositor started or
    // ended since is seen at the next one.
    m_composited = compositorRuns(m_panel);
    m_panel.setProperty("composited", m_composited);
    QRegion shown;
    if (m_composited) {
        const auto occupied = m_content.property("occupiedRect").toRectF();
        // Rounded outwards, so a pixel the content only partly covers stays in the mask: edges at
        // 10.4 and 20.6 become 10 and 21.
        if (!occupied.isEmpty())
            shown = QRegion(m_content.mapRectToScene(occupied).toAlignedRect());
    } else {
        shown = uncomposited();
    }
    // An empty mask would show the whole window.
    m_panel.setMask(shown.isEmpty() ? QRegion(0, 0, 1, 1) : shown);
}

QRegion PanelShape::uncomposited() const
{
    QRegion shown;
    const auto strip = m_content.property("stripRect").toRectF();
    if (!strip.isEmpty())
        shown = roundedRegion(m_content.mapRectToScene(strip).toRect(), static_cast<int>(std::floor(m_content.property("looseRadius").toDouble())));
    // The model picker's notice stands above the strip on its own.
    if (auto* notice = m_content.findChild<QQuickItem*>(QStringLiteral("kiv.bar.modelNotice")); notice && notice->isVisible())
        shown += roundedRegion(notice->mapRectToScene(QRectF(0, 0, notice->width(), notice->height())).toRect(),
            static_cast<int>(std::floor(notice->property("radius").toDouble())));
    // Null until the first popup has been made, and again if the overlay is destroyed.
    if (!m_overlay)
        return shown;
    for (auto* item : m_overlay->childItems()) {
        auto* popup = shownPopup(item);
        if (!popup)
            continue;
        auto* background = popup->property("background").value<QQuickItem*>();
        // A popup without a background item, or one whose background has no radius, is taken as a
        // plain rectangle.
        const auto radius = background ? background->property("radius").toDouble() : 0.0;
        shown += roundedRegion(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect(), static_cast<int>(std::floor(radius)));
    }
    return shown;
}

// Each popup item is placed and sized after it shows, and moves with its
// transitions: the shape follows it.
void PanelShape::watchPopups()
{
    if (!m_overlay) {
        m_overlay = overlayOf(m_panel);
        if (!m_overlay)
            return;
        // Connected only when the overlay is newly found, so the repeated calls of this method do
        // not add the connection again.
        connect(m_overlay, &QQuickItem::childrenChanged, this, &PanelShape::watchPopups);
    }
    for (auto* item : m_overlay->childItems()) {
        if (!item->inherits("QQuickPopupItem"))
            continue;
        // This loop runs again over the same items whenever a popup comes or goes. Without the
        // unique connection, each run would add another update() per change.
        for (auto change : { &QQuickItem::xChanged, &QQuickItem::yChanged, &QQuickItem::widthChanged, &QQuickItem::heightChanged, &QQuickItem::visibleChanged })
            connect(item, change, this, &PanelShape::update, Qt::UniqueConnection);
    }
    update();
}

bool PanelShape::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_main && event->type() == QEvent::MouseButtonPress && !m_composited)
        closePopupsOnPressOutside();
    // The press is not consumed, so the main window still handles it.
    return QObject::eventFilter(watched, event);
}

void PanelShape::closePopupsOnPressOutside() const
{
    if (!m_overlay)
        return;
    // childItems() returns a list of its own, so a close that changes the overlay's children does
    // not disturb the loop.
    for (auto* item : m_overlay->childItems()) {
        auto* popup = shownPopup(item);
        if (popup && (popup->property("closePolicy").toInt() & kClosesOnPressOutside))
            QMetaObject::invokeMethod(popup, "close");
    }
}

} // namespace kiv::desktop
