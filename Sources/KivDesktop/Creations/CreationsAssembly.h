#pragma once

#include "KivAppControl/AppHooks.h"
#include "KivBase/HookSlot.h"
#include "KivCanvasQt/DesktopOpener.h"
#include "KivDesktop/Core/DesktopCore.h"

#include <QMetaObject>

#include <memory>

namespace kiv::imagegen {
class CreationsList;
}

namespace kiv::imagelibrary {
class ImageLibrary;
}

namespace kiv::webdesigner {
class CreationsSource;
}

namespace kiv::brain {
class CreationsImageLibrary;
}

namespace kiv::desktop {

class BrainHost;
class AppView;
class CreationRouteRunner;
class CreationsAppControl;
class ModelImporter;
class CreationsModel;
class CreationsViewState;
class GalleryModel;

// The creations side of the program: the one creations list, on the main
// queue, which every brain the host starts fills (made before the hosts, so
// the brain's options carry it); its model for the views; the gallery's
// shared view state; and the Creations app with its surface for the
// assistant; the routes that open a creation, and the decoder of the
// views' pictures. Once a brain runs, the list is seeded from its image
// library.
class CreationsAssembly {
public:
    explicit CreationsAssembly(DesktopCore& core);
    ~CreationsAssembly();
    CreationsAssembly(const CreationsAssembly&) = delete;
    CreationsAssembly& operator=(const CreationsAssembly&) = delete;

    // Seeds the list from each brain the host starts.
    void followBrain(BrainHost& brainHost);
    // The image library the list was last seeded from, as the creations
    // sync reads it on its own threads; nothing until a brain has run.
    std::shared_ptr<brain::CreationsImageLibrary> syncImages() const { return m_syncImages; }

    imagegen::CreationsList& list() { return *m_list; }
    // The same list as the web designer reads it.
    std::shared_ptr<webdesigner::CreationsSource> webSource() const { return m_webSource; }
    CreationsModel& model() { return *m_model; }
    CreationsViewState& viewState() { return *m_viewState; }
    CreationsAppControl& control() { return *m_control; }
    CreationRouteRunner& routes() { return *m_routes; }
    // The 3D page builders of the kinds made elsewhere; none yet.
    appcontrol::Creations3DRendererRegistry& renderers() { return m_renderers; }
    // A new gallery over the list; the caller owns it.
    GalleryModel* makeGallery(QObject* parent);
    // The Creations app's view: its own gallery, the shared view state and routes.
    std::unique_ptr<AppView> makeView();

private:
    void seedFrom(BrainHost& brainHost);

    DesktopCore& m_core;
    std::shared_ptr<imagegen::CreationsList> m_list;
    std::shared_ptr<webdesigner::CreationsSource> m_webSource;
    std::unique_ptr<CreationsModel> m_model;
    std::unique_ptr<CreationsViewState> m_viewState;
    std::shared_ptr<CreationsAppControl> m_control;
    appcontrol::Creations3DRendererRegistry m_renderers;
    canvas::views::XdgDesktopOpener m_opener;
    std::unique_ptr<CreationRouteRunner> m_routes;
    std::unique_ptr<ModelImporter> m_importer;
    // Set on the main thread, read by the sync's threads.
    std::shared_ptr<base::HookSlot<std::shared_ptr<imagelibrary::ImageLibrary>>> m_seededLibrary;
    std::shared_ptr<brain::CreationsImageLibrary> m_syncImages;
    QMetaObject::Connection m_brainChanged;
};

} // namespace kiv::desktop
