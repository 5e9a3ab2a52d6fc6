#pragma once

#include "KivTheme/Theme.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kiv::theme {

// An item whose descendants read `theme` instead of their window's theme.
class ThemeScope : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kiv::theme::Theme* theme READ theme WRITE setTheme NOTIFY themeChanged)

public:
    explicit ThemeScope(QQuickItem* parent = nullptr);

    Theme* theme() const { return m_theme; }
    void setTheme(Theme* theme);

Q_SIGNALS:
    void themeChanged();

private:
    QPointer<Theme> m_theme;
};

// The theme an object sees: set on a window, it is that window's theme; read
// on an item, it is the nearest enclosing ThemeScope's theme, else the
// window's, else a glass theme of the window's own. A popup, and an item in
// one, sees what the item the popup is shown for sees.
class ThemeEnvironmentAttached : public QObject {
    Q_OBJECT
    Q_PROPERTY(kiv::theme::Theme* theme READ theme WRITE setTheme NOTIFY themeChanged)

public:
    explicit ThemeEnvironmentAttached(QObject* attachee);

    Theme* theme();
    void setTheme(Theme* theme);

Q_SIGNALS:
    void themeChanged();

private:
    Theme* resolve();
    // The nearest ThemeScope from `start` up, else the window's theme (of
    // `self`, else of the first item up that has one), else the fallback.
    Theme* resolveFrom(QQuickItem* start, QQuickItem* self = nullptr);
    Theme* fallback();
    void follow(QObject* source, const char* signal);

    QObject* m_attachee;
    QPointer<Theme> m_explicit;
    QPointer<Theme> m_fallback;
};

class ThemeEnvironment : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ThemeEnvironment only offers attached properties.")
    QML_ATTACHED(kiv::theme::ThemeEnvironmentAttached)

public:
    static ThemeEnvironmentAttached* qmlAttachedProperties(QObject* object) { return new ThemeEnvironmentAttached(object); }

    // The attached environment of `object`, created when missing.
    static ThemeEnvironmentAttached* of(QObject* object);
};

} // namespace kiv::theme
