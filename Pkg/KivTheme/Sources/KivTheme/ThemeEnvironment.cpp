#include "KivTheme/ThemeEnvironment.h"

#include <QQmlEngine>
#include <QQuickWindow>

namespace kiv::theme {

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
    auto* item = qobject_cast<QQuickItem*>(m_attachee);
    if (!item)
        return fallback();
    for (auto* ancestor = item->parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        auto* scope = qobject_cast<ThemeScope*>(ancestor);
        if (scope && scope->theme()) {
            follow(scope, SIGNAL(themeChanged()));
            return scope->theme();
        }
    }
    if (auto* window = item->window()) {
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
