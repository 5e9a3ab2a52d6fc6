/*
 * Builds the objects around one shared creations list and ties them to the core: the brain's
 * options, the app hooks, the QML context and the window properties. Once followBrain() is called,
 * each brain change runs seedFrom(), which passes the brain's image library both to the list and
 * to a slot that the sync's reader looks in. Each call of makeView() gets a gallery of its own,
 * while the models, routes and importer are shared by all views. The core is held by reference and
 * must outlive the assembly.
 */
#include "KivDesktop/Creations/CreationsAssembly.h"

#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Brain.h"
#include "KivBrain/Creative/ImageLibraryCreations.h"
#include "KivImageGen/ImageGenStore.h"
#include "KivDesktop/Creations/CreationRouteRunner.h"
#include "KivDesktop/Creations/CreationThumbnailProvider.h"
#include "KivDesktop/Creations/CreationsApp.h"
#include "KivDesktop/Creations/CreationsAppControl.h"
#include "KivDesktop/Creations/CreationsModel.h"
#include "KivDesktop/Creations/CreationsViewState.h"
#include "KivDesktop/Creations/CreationsWebSource.h"
#include "KivDesktop/Creations/GalleryModel.h"
#include "KivDesktop/Creations/GallerySync.h"
#include "KivDesktop/Creations/ModelImport.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivImageGen/CreationsList.h"
#include "KivImageGen/ImageGenStore.h"

#include <QQmlContext>
#include <QVariant>

namespace kiv::desktop {

// Members are built in the header's order of declaration, not in the order written here: the list
// comes before everything that is given it, and m_renderers and m_opener before the route runner
// and importer that take them. Keep that order when adding a member. The queue pointer given to
// the list is a shared_ptr with an empty owner, so it keeps nothing alive and the core's queue
// must last as long as the list uses it.
CreationsAssembly::CreationsAssembly(DesktopCore& core)
    : m_core(core)
    , m_list(imagegen::CreationsList::create({ .mainQueue = std::shared_ptr<MainQueue>(std::shared_ptr<MainQueue> {}, &core.mainQueue),
          .settings = core.settings,
          .artRoot = core.layout.support }))
    , m_webSource(std::make_shared<CreationsWebSource>(m_list))
    , m_model(std::make_unique<CreationsModel>(m_list))
    , m_viewState(std::make_unique<CreationsViewState>(core.settings))
    , m_control(std::make_shared<CreationsAppControl>(core.controls, m_list))
    , m_routes(std::make_unique<CreationRouteRunner>(CreationRouteRunner::Parts { .mainQueue = core.mainQueue,
          .center = core.center,
          .canvas = core.canvasStore,
          .dock = core.dock,
          .renderers = m_renderers,
          .opener = m_opener,
          .list = m_list }))
    , m_importer(std::make_unique<ModelImporter>(core.layout.data + "/Creations/models", m_opener))
    , m_seededLibrary(std::make_shared<base::HookSlot<std::shared_ptr<imagelibrary::ImageLibrary>>>())
    , m_syncImages(std::make_shared<brain::ImageLibraryCreations>([seeded = m_seededLibrary] { return seeded->get(); }))
{
    core.brainOptions.creationsList = m_list;
    // Both lambdas capture `this`, so the hook may be called, and the app it makes asked for
    // views, only while this assembly lives.
    core.hooks.ownApps.emplace_back(std::string(CreationsAppControl::kAppID),
        [this] { return std::make_shared<CreationsApp>(m_core.mainQueue, m_core.controls, m_control, [this] { return makeView(); }); });
    // The context stores bare pointers and takes no ownership; the models stay with this assembly.
    core.engine.rootContext()->setContextProperty(QStringLiteral("creations"), m_model.get());
    core.engine.rootContext()->setContextProperty(QStringLiteral("creationsViewState"), m_viewState.get());
    // The engine takes ownership of the provider, which is why no member keeps it and the
    // destructor looks it up again by name.
    core.engine.addImageProvider(QString::fromLatin1(CreationThumbnailProvider::kName), new CreationThumbnailProvider);
    core.hooks.windowProperties.insert({ { QStringLiteral("creations"), QVariant::fromValue<QObject*>(m_model.get()) },
        { QStringLiteral("creationRoutes"), QVariant::fromValue<QObject*>(m_routes.get()) } });
}

CreationsAssembly::~CreationsAssembly()
{
    // The connection's context object is the brain host, not this assembly, so Qt would not end it
    // here by itself and the lambda would be left with a dangling `this`. If followBrain() never
    // ran, the handle is empty and this does nothing.
    QObject::disconnect(m_brainChanged);
    // The engine, which owns the provider, outlives this assembly.
    if (auto* thumbnails = m_core.engine.imageProvider(QString::fromLatin1(CreationThumbnailProvider::kName)))
        static_cast<CreationThumbnailProvider*>(thumbnails)->close();
}

void CreationsAssembly::followBrain(BrainHost& brainHost)
{
    // One handle is kept for the destructor to disconnect, so call this once per assembly.
    m_brainChanged = QObject::connect(&brainHost, &BrainHost::brainChanged, &brainHost, [this, &brainHost] { seedFrom(brainHost); });
    // A brain may be running already, and its start would not be signalled again.
    seedFrom(brainHost);
}

void CreationsAssembly::seedFrom(BrainHost& brainHost)
{
    const auto& brain = brainHost.brain();
    // No brain, no image service or no current library each leave the list and the slot as they
    // were, so the slot keeps the last library it was given.
    auto* images = brain ? brain->hostedServices().images : nullptr;
    if (!images)
        return;
    if (auto library = images->currentLibrary()) {
        // The slot has to be set first, because the next line moves the pointer away.
        m_seededLibrary->set(library);
        m_list->seedIfNeeded(std::move(library));
    }
}

GalleryModel* CreationsAssembly::makeGallery(QObject* parent)
{
    return new GalleryModel({ .list = m_list, .mainQueue = m_core.mainQueue, .scheduler = m_core.scheduler, .stores = m_core.shared->stores.get() }, parent);
}

std::unique_ptr<AppView> CreationsAssembly::makeView()
{
    // Made without a parent, as the view that will own it does not exist yet and needs the gallery
    // for its properties.
    auto* gallery = makeGallery(nullptr);
    auto* sync = new GallerySync(m_core.center, m_list, *gallery, gallery);
    auto view = std::make_unique<AppView>(QUrl(QStringLiteral("qrc:/qt/qml/Kiv/Desktop/CreationsGalleryView.qml")),
        QVariantMap { { QStringLiteral("gallery"), QVariant::fromValue<QObject*>(gallery) },
            { QStringLiteral("viewState"), QVariant::fromValue<QObject*>(m_viewState.get()) },
            { QStringLiteral("creations"), QVariant::fromValue<QObject*>(m_model.get()) },
            { QStringLiteral("routes"), QVariant::fromValue<QObject*>(m_routes.get()) },
            { QStringLiteral("importer"), QVariant::fromValue<QObject*>(m_importer.get()) },
            { QStringLiteral("sync"), QVariant::fromValue<QObject*>(sync) } });
    // From here deleting the view deletes its gallery too.
    gallery->setParent(view.get());
    return view;
}

} // namespace kiv::desktop
