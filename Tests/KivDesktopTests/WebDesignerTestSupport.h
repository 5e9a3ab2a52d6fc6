#pragma once

// Opening the web designer in the running desktop once the boot guard has
// let go: by its dock tile where the dock shows one.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"

#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivWebDesignerQt/WebDesignerWindowModel.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace kiv::desktop::test {

inline webdesigner::views::WebDesignerWindowModel* openWebDesigner(ShellProgram& program)
{
    auto& appHost = program.app->shell().parts().appHost;
    program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
    if (!waitFor([&] { return !appHost.bootGuardActive(); }) || !program.app->shell().parts().registry.install("ai.qavo.apps.webdesigner"))
        return nullptr;
    // The dock shows the tile where unshipped apps are unlocked; elsewhere
    // the app is opened as the assistant opens it.
    auto* tile = program.item("dockTile_ai.qavo.apps.webdesigner");
    if (!tile) {
        appHost.activate("ai.qavo.apps.webdesigner");
    } else {
        if (!program.scrollDockTo(tile))
            return nullptr;
        QTest::mouseClick(program.mainWindow(), Qt::LeftButton, {}, tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)).toPoint());
    }
    if (!waitFor([&] { return program.item("kiv.webdesigner.view") && program.item("kiv.webdesigner.view")->isVisible(); }))
        return nullptr;
    return qobject_cast<webdesigner::views::WebDesignerWindowModel*>(program.item("kiv.webdesigner.view")->property("model").value<QObject*>());
}

} // namespace kiv::desktop::test
