#include "KivTheme/ThemeEnvironment.h"

#include <QQmlEngine>
#include <QQuickWindow>

namespace kiv::theme {

namespace {

// Qt Quick's popups keep their classes private: they are known by name.
bool isPopup(const QObject* object)
{
    return object && object->inherits("QQuickPopup");
}

// The item a popup is shown for (its `parent`), or null.
QQuickItem* popupParent(QObject* popup)
{
    return popup->property("parent").value<QQuickItem*>();
}

// The popup whose own item `item` is: a popup's item is a child object of
// the popup.
QObject* popupOf(QQuickItem* item)
{
    return item->inherits("QQuickPopupItem") && isPopup(item->parent()) ? item->parent() : nullptr;
}

} // namespace

ThemeScope::ThemeScope(QQuickItem* parent)
    : QQuickItem(parent)
{
}

void ThemeScope::setTheme(Theme* theme)
{
    if (m_theme == theme)
        return;
    m_theme = theme;
    Q_EMIT themeChanged();
}

ThemeEnvironmentAttached* ThemeEnvironment::of(QObject* object)
{
    return qobject_cast<ThemeEnvironmentAttached*>(qmlAttachedPropertiesObject<ThemeEnvironment>(object, true));
}

ThemeEnvironmentAttached::ThemeEnvironmentAttached(QObject* attachee)
    : QObject(attachee)
    , m_attachee(attachee)
{
    // Qt 6.4 has no attached-property propagator: an item asks again
    // whenever it moves to another parent or window.
    if (auto* item = qobject_cast<QQuickItem*>(attachee)) {
        connect(item, &QQuickItem::parentChanged, this, &ThemeEnvironmentAttached::themeChanged);
        connect(item, &QQuickItem::windowChanged, this, &ThemeEnvironmentAttached::themeChanged);
    } else if (isPopup(attachee)) {
        follow(attachee, SIGNAL(parentChanged()));
    }
}

Theme* ThemeEnvironmentAttached::theme()
{
    if (m_explicit)
        return m_explicit;
    return resolve();
}

void ThemeEnvironmentAttached::setTheme(Theme* theme)
{
    if (m_explicit == theme)
        return;
    m_explicit = theme;
    Q_EMIT themeChanged();
}

Theme* ThemeEnvironmentAttached::resolve()
{
    // A popup (a dialog, a menu, a tooltip) is no item: it sees what the
    // item it belongs to sees, its parent item included.
    if (isPopup(m_attachee))
        return resolveFrom(popupParent(m_attachee));
    auto* item = qobject_cast<QQuickItem*>(m_attachee);
    return item ? resolveFrom(item->parentItem(), item) : fallback();
}

Theme* ThemeEnvironmentAttached::resolveFrom(QQuickItem* start, QQuickItem* self)
{
    QQuickWindow* window = self ? self->window() : nullptr;
    if (!self && start) {
        follow(start, SIGNAL(windowChanged(QQuickWindow*)));
        window = start->window();
    }
    for (auto* ancestor = start; ancestor; ancestor = ancestor->parentItem()) {
        // An item shown in a popup lies under the window's overlay, outside
        // the scopes of the item the popup belongs to: go on from that item.
        if (auto* popup = popupOf(ancestor)) {
            follow(popup, SIGNAL(parentChanged()));
            ancestor = popupParent(popup);
            if (!ancestor)
                break;
        }
        auto* scope = qobject_cast<ThemeScope*>(ancestor);
        if (scope && scope->theme()) {
            follow(scope, SIGNAL(themeChanged()));
            return scope->theme();
        }
    }
    if (window) {
        auto* windowEnvironment = ThemeEnvironment::of(window);
        follow(windowEnvironment, SIGNAL(themeChanged()));
        return windowEnvironment->theme();
    }
    return fallback();
}

Theme* ThemeEnvironmentAttached::fallback()
{
    if (!m_fallback)
        m_fallback = new Theme(ThemeMode::glass, this);
    return m_fallback;
}

void ThemeEnvironmentAttached::follow(QObject* source, const char* signal)
{
    connect(source, signal, this, SIGNAL(themeChanged()), Qt::UniqueConnection);
}

} // namespace kiv::theme

#include "moc_ThemeEnvironment.cpp"
