#pragma once

// Zav Ovudu in the running desktop: the program with the developer marker in
// its home, the title bar's developer switch, the dock tile that opens the
// app, and clicks, typing and screenshots inside its scrolling view.

#include "DesktopTestSupport.h"
#include "ModuleToolsProgram.h"
#include "XScreen.h"

#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/Files.h"
#include "KivDesktop/ModAdmin/ModAdminModel.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/VirUrodo/VirUrodoAssembly.h"
#include "KivTheme/Theme.h"

#include <QDir>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace kiv::desktop::test {

class StoreAdminDesktop {
public:
    enum class Marker { present, absent };

    explicit StoreAdminDesktop(std::function<void(DesktopOptions&)> adjust = {}, Marker marker = Marker::present)
        : program([adjust = std::move(adjust), marker](DesktopOptions& options) {
            if (marker == Marker::present)
                (void)base::writeFileAtomically(*options.homeDirectory + "/.kiv-dev-unlock", "");
            if (adjust)
                adjust(options);
        })
    {
    }

    appkit::KivAppRegistry& registry() const { return program.app->shell().parts().registry; }
    VirUrodoAssembly& store() const { return program.app->virUrodo(); }
    std::string marker() const { return program.home.path() + "/.kiv-dev-unlock"; }

    // Past the splash, the brain up, the start-up guard over.
    bool boot() { return settle(program); }

    // A frame drawn with what the window holds now.
    void drawFrame()
    {
        auto* window = program.mainWindow();
        EXPECT_TRUE(waitForFrame(window));
    }

    void click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        ASSERT_TRUE(waitFor([&] { return item->isVisible() && item->width() > 0 && item->height() > 0; }));
        bringIntoView(item);
        drawFrame();
        auto centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        auto* window = program.mainWindow();
        ASSERT_TRUE(window->contentItem()->contains(centre))
            << item->objectName().toStdString() << " is outside the window at " << centre.x() << "," << centre.y() << " of " << window->width() << "x"
            << window->height();
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    }
    // The item of that name once the view has laid it out: found again after
    // a frame, since a list can make its rows anew.
    void click(const QString& name)
    {
        ASSERT_TRUE(waitFor([&] { return shows(name) && item(name)->width() > 0; })) << name.toStdString();
        drawFrame();
        bringIntoView(item(name));
        drawFrame();
        click(item(name));
    }

    // The X server's own pointer clicks the item where it shows on screen.
    void clickOnScreen(const QString& name)
    {
        ASSERT_TRUE(waitFor([&] { return shows(name) && item(name)->width() > 0; })) << name.toStdString();
        drawFrame();
        bringIntoView(item(name));
        drawFrame();
        clickOnX(program.mainWindow(), item(name));
    }

    void type(std::string_view text)
    {
        for (char key : text)
            QTest::keyClick(program.mainWindow(), key);
    }
    void press(Qt::Key key) { QTest::keyClick(program.mainWindow(), key); }

    // The title bar's developer switch, then the reconciliation's change.
    void turnDevSwitch()
    {
        bool before = registry().app("kiv.modadmin") != nullptr;
        click(program.item("kiv.titlebar.devMode"));
        ASSERT_TRUE(waitFor([&] { return (registry().app("kiv.modadmin") != nullptr) != before; }));
    }

    // The person scrolls the dock to the app's tile and clicks it.
    void showFromTheDock(const std::string& id)
    {
        auto name = QString::fromStdString("dockTile_" + id);
        ASSERT_TRUE(waitFor([&] { return program.item(name.toUtf8().constData()) != nullptr; }));
        auto* tile = program.item(name.toUtf8().constData());
        ASSERT_TRUE(program.scrollDockTo(tile)) << "the dock never placed " << id;
        click(tile);
    }

    // Zav Ovudu opened from the dock, its view shown; its model.
    modadmin::ModAdminModel* open()
    {
        showFromTheDock("kiv.modadmin");
        QQuickItem* view = nullptr;
        if (!waitFor([&] { return (view = program.item("kiv.modadmin.view")) != nullptr && view->isVisible() && view->width() > 0; }))
            return nullptr;
        return qobject_cast<modadmin::ModAdminModel*>(view->property("model").value<QObject*>());
    }

    QQuickItem* item(const QString& name) const { return program.item(name.toUtf8().constData()); }
    QString text(const QString& name) const
    {
        auto* found = item(name);
        return found ? found->property("text").toString() : QString("(no %1)").arg(name);
    }
    bool shows(const QString& name) const
    {
        auto* found = item(name);
        return found && found->isVisible();
    }
    bool enabled(const QString& name) const
    {
        auto* found = item(name);
        return found && found->isEnabled();
    }

    // The view's controls a person can use now: every visible button,
    // field and picker.
    std::vector<QQuickItem*> visibleControls() const
    {
        std::vector<QQuickItem*> controls;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (!at || !at->isVisible())
                return;
            if (at->inherits("QQuickAbstractButton") || at->inherits("QQuickComboBox") || at->inherits("QQuickTextField"))
                controls.push_back(at);
            for (auto* child : at->childItems())
                walk(child);
        };
        walk(item("kiv.modadmin.view"));
        return controls;
    }

    // The view in the white and then the black appearance, each grabbed
    // once a frame of it is drawn.
    void shoot(const std::string& name)
    {
        QDir().mkpath("screenshots");
        auto& theme = program.app->shell().parts().theme;
        for (const auto* mode : { "white", "black" }) {
            theme.setModeName(mode);
            drawFrame();
            drawFrame();
            EXPECT_TRUE(program.mainWindow()->grabWindow().save(QString::fromStdString("screenshots/store-admin-" + name + "-" + mode + ".png")));
        }
    }

    ShellProgram program;

private:
    // Scrolls the view's column so the item shows whole, when it is in it.
    void bringIntoView(QQuickItem* target)
    {
        auto* scroller = item("kiv.modadmin.scroller");
        if (!scroller)
            return;
        auto* content = scroller->property("contentItem").value<QQuickItem*>();
        bool inside = false;
        for (auto* at = target->parentItem(); at; at = at->parentItem())
            inside = inside || at == content;
        if (!inside)
            return;
        auto top = target->mapToItem(content, QPointF(0, 0)).y();
        auto limit = std::max(0.0, scroller->property("contentHeight").toDouble() - scroller->height());
        auto y = scroller->property("contentY").toDouble();
        if (top < y || top + target->height() > y + scroller->height())
            scroller->setProperty("contentY", std::clamp(top - 40, 0.0, limit));
    }
};

} // namespace kiv::desktop::test
