#pragma once

#include "KivDesktop/Core/BackgroundWork.h"
#include "KivDesktop/Creations/CreationRouter.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kiv {
class MainQueue;
}
namespace kiv::appcontrol {
struct DockNavigationBridge;
class Creations3DRendererRegistry;
}
namespace kiv::canvas {
class CanvasStore;
}
namespace kiv::canvas::views {
class DesktopOpener;
}
namespace kiv::imagegen {
class CreationsList;
}
namespace kiv::notify {
class NotificationCenter;
}

namespace kiv::desktop {

class GalleryModel;

// Opens creations where the views ask: it finds the item or entry, works
// out its route (file reads on threads of its own, the 3D builders on the
// main thread) and carries it out on the main thread. One per desktop.
class CreationRouteRunner final : public QObject {
    Q_OBJECT

public:
    struct Parts {
        MainQueue& mainQueue;
        notify::NotificationCenter& center;
        std::shared_ptr<canvas::CanvasStore> canvas;
        appcontrol::DockNavigationBridge& dock;
        const appcontrol::Creations3DRendererRegistry& renderers;
        canvas::views::DesktopOpener& opener;
        std::shared_ptr<imagegen::CreationsList> list;
    };

    explicit CreationRouteRunner(Parts parts, QObject* parent = nullptr);
    ~CreationRouteRunner() override;

    // A drawer tile's click.
    Q_INVOKABLE void openItemInCanvas(const QString& id);
    // A popover tile's click, once the popover has left the showroom kinds out.
    Q_INVOKABLE void openItemInCanvasNonShowroom(const QString& id);
    // The app that made the item to the front, asked to open it.
    Q_INVOKABLE void openItemInProducer(const QString& id);
    // The gallery's "Open in Canvas" of an entry.
    Q_INVOKABLE void openEntryInCanvas(QObject* gallery, const QString& entryID);
    // The gallery's primary open ("Edit", a double click) of an entry.
    Q_INVOKABLE void openEntryInNativeApp(QObject* gallery, const QString& entryID);

    // The page of the item's inline 3D preview; empty when it has none.
    Q_INVOKABLE QString previewPage(const QString& id, const QString& fallbackLabel, const QString& fallbackAccent) const;

    // Carries out a route; main thread.
    void perform(const CreationRoute& route);
    // Works out `compute` on a thread of its own, then carries it out; `done`
    // runs after, on the main thread.
    void performInBackground(std::function<CreationRoute()> compute, std::function<void()> done = {});

Q_SIGNALS:
    // Why a file handed to the user's own program did not open.
    void openRefused(const QString& reason);

private:
    const imagegen::CreationItem* item(const QString& id) const;

    Parts m_parts;
    BackgroundWork m_work;
};

} // namespace kiv::desktop
