#pragma once

#include "KivAppKit/KivApp.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <string>

namespace kiv::desktop {

// What an app puts in the desktop's work area: a QML component and the
// properties it is made with. Each `makeView` hands out a new one, so a view
// shown again is a new object.
class AppView : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl source READ source CONSTANT)
    Q_PROPERTY(QVariantMap properties READ properties CONSTANT)

public:
    AppView(QUrl source, QVariantMap properties)
        : m_source(std::move(source))
        , m_properties(std::move(properties))
    {
    }

    QUrl source() const { return m_source; }
    QVariantMap properties() const { return m_properties; }

private:
    QUrl m_source;
    QVariantMap m_properties;
};

// The view of an app whose own view is not part of this build: its symbol
// and "<name> is not available in this build.".
std::unique_ptr<AppView> unavailableAppView(const appkit::KivApp& app);

// A built-in app of the desktop: the kit's app contract plus its view.
class DesktopApp : public appkit::KivApp {
public:
    virtual std::unique_ptr<AppView> makeView() const { return unavailableAppView(*this); }
};

// An app of the built-in table whose own subsystem is not built yet: the
// table's id, name, symbol and removable flag over the unavailable view.
// The subsystem that builds the app registers its own value under the same id.
class PlaceholderApp final : public DesktopApp {
public:
    PlaceholderApp(std::string id, std::string displayName, std::string icon, bool removable)
        : m_id(std::move(id))
        , m_displayName(std::move(displayName))
        , m_icon(std::move(icon))
        , m_removable(removable)
    {
    }

    std::string id() const override { return m_id; }
    std::string displayName() const override { return m_displayName; }
    std::string icon() const override { return m_icon; }
    bool isRemovable() const override { return m_removable; }

private:
    std::string m_id;
    std::string m_displayName;
    std::string m_icon;
    bool m_removable;
};

// False only for a stand-in of the built-in table: every other app, the
// desktop's own and a loaded module's, is one this program runs.
bool isBuilt(const appkit::KivApp& app);

// The view of any registered app: its own for a desktop app, the unavailable
// view for an app that brings none.
std::unique_ptr<AppView> makeAppView(const appkit::KivApp& app);

} // namespace kiv::desktop
