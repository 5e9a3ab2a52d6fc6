/*
 * Turns a click on a creation into an action: look up the item or entry by its id, have
 * CreationRouter compute a route, then carry that route out in perform(). Routes that may read
 * large files are computed through m_work on a copy of the item; those that need the renderer
 * registry are computed directly on the calling thread. Both ways end in perform(), the one place
 * that touches the canvas, the dock, the notifications and the system's opener. An id that is no
 * longer there does nothing.
 */
#include "KivDesktop/Creations/CreationRouteRunner.h"

#include "KivAppControl/AppHooks.h"
#include "KivCanvas/CanvasStore.h"
#include "KivCanvasQt/DesktopOpener.h"
#include "KivDesktop/Creations/GalleryModel.h"
#include "KivImageGen/CreationsList.h"
#include "KivNotifications/NotificationCenter.h"

#include <algorithm>

namespace kiv::desktop {

namespace {

// Joins one lambda per route type into a single overload set for std::visit. A route type without
// a lambda does not compile, so a new one can't be forgotten in perform().
template <typename... Ts>
struct RouteVisitor : Ts... {
    using Ts::operator()...;
};

// Null when `gallery` is no GalleryModel or has no such entry. The result points into the model's
// own entries, so it must not be kept past a change of the model; work for another thread copies
// it first.
const GalleryEntry* entryOf(QObject* gallery, const QString& entryID)
{
    auto* model = qobject_cast<GalleryModel*>(gallery);
    if (!model)
        return nullptr;
    const auto& entries = model->entries();
    auto found = std::ranges::find_if(entries, [id = entryID.toStdString()](const GalleryEntry& entry) { return entry.id() == id; });
    return found == entries.end() ? nullptr : &*found;
}

// Optional fields that are unset are left out of the object, not written as null.
nlohmann::json canvasPayload(const route::CanvasPost& post)
{
    nlohmann::json object { { "title", post.title }, { "content", post.content } };
    if (post.attachmentPath)
        object["attachmentPath"] = *post.attachmentPath;
    if (post.mediaType)
        object["mediaType"] = *post.mediaType;
    return object;
}

} // namespace

CreationRouteRunner::CreationRouteRunner(Parts parts, QObject* parent)
    : QObject(parent)
    , m_parts(std::move(parts))
    , m_work(m_parts.mainQueue)
{
}

CreationRouteRunner::~CreationRouteRunner() = default;

// Points into the list's items, or null for an unknown id; use it at once and copy it for later.
const imagegen::CreationItem* CreationRouteRunner::item(const QString& id) const
{
    const auto& items = m_parts.list->items();
    auto found = std::ranges::find(items, id.toStdString(), &imagegen::CreationItem::id);
    return found == items.end() ? nullptr : &*found;
}

QString CreationRouteRunner::previewPage(const QString& id, const QString& fallbackLabel, const QString& fallbackAccent) const
{
    const auto* found = item(id);
    if (!found)
        return {};
    // Computed right here and not in the background, because the registry belongs to the main
    // thread.
    auto page = CreationRouter::previewPage(*found, m_parts.renderers, fallbackLabel.toStdString(), fallbackAccent.toStdString());
    return page ? QString::fromStdString(*page) : QString();
}

void CreationRouteRunner::openItemInCanvas(const QString& id)
{
    // The lambda owns a copy, since the list may change while the route is computed on another
    // thread.
    if (const auto* found = item(id))
        performInBackground([copy = *found] { return CreationRouter::openInCanvas(copy); });
}

void CreationRouteRunner::openItemInCanvasNonShowroom(const QString& id)
{
    if (const auto* found = item(id))
        performInBackground([copy = *found] { return CreationRouter::openInCanvasNonShowroom(copy); });
}

void CreationRouteRunner::openItemInProducer(const QString& id)
{
    const auto* found = item(id);
    // An unknown id and a kind without a producer both end as nullopt, so neither changes the
    // dock.
    auto appID = found ? CreationRouter::producerAppID(found->mediaType) : std::nullopt;
    if (appID)
        perform(route::OpenInProducer { std::string(*appID), found->mediaType, found->id });
}

void CreationRouteRunner::openEntryInCanvas(QObject* gallery, const QString& entryID)
{
    const auto* entry = entryOf(gallery, entryID);
    if (!entry)
        return;
    if (const auto* record = entry->record())
        return performInBackground([copy = *record] { return CreationRouter::display(copy); });
    // Songs leave before the registry call below, as their page needs the whole file, up to 100
    // MiB, read off the main thread. An entry without a record is taken to hold an item.
    if (CreationRouter::isSong(*entry->item()))
        return performInBackground([copy = *entry->item()] { return CreationRouter::openInCanvasNonShowroom(copy); });
    perform(CreationRouter::openBannerItemInCanvas(*entry->item(), m_parts.renderers));
}

void CreationRouteRunner::openEntryInNativeApp(QObject* gallery, const QString& entryID)
{
    const auto* entry = entryOf(gallery, entryID);
    if (!entry)
        return;
    // The route of a library picture reads its file; that of a made thing comes from its media
    // type and path alone, so it can be computed in place.
    if (entry->isImage())
        return performInBackground([copy = *entry] { return CreationRouter::openEntryInNativeApp(copy); });
    perform(CreationRouter::openEntryInNativeApp(*entry));
}

void CreationRouteRunner::performInBackground(std::function<CreationRoute()> compute, std::function<void()> done)
{
    // `done` runs even when the route is Nothing, so a caller that waits for it is told of failed
    // reads too.
    m_work.run(std::move(compute), [this, done = std::move(done)](CreationRoute route) {
        perform(route);
        if (done)
            done();
    });
}

void CreationRouteRunner::perform(const CreationRoute& route)
{
    std::visit(RouteVisitor {
                   [](const route::Nothing&) {},
                   [this](const route::CanvasPost& post) {
                       m_parts.center.post(notify::Notification { .name = std::string(canvas::CanvasStore::writeContentNotification), .object = canvasPayload(post) });
                   },
                   [this](const route::CanvasWrite& write) {
                       m_parts.canvas->write(write.title, write.content, canvas::WriteMode::replace, write.attachmentPath, write.mediaType);
                   },
                   [this](const route::OpenInProducer& open) {
                       // The hook may be unset; the request to open the creation is posted all the
                       // same.
                       if (m_parts.dock.setActiveAppID)
                           m_parts.dock.setActiveAppID(open.appID);
                       m_parts.center.post(notify::Notification { .name = appcontrol::kivCreationsRequestOpenByID,
                           .object = nullptr,
                           .userInfo = { { "mediaType", open.mediaType }, { "id", open.id } } });
                   },
                   [this](const route::OpenFile& open) {
                       // Checked at the moment of opening, so an OpenFile route passes through it
                       // whoever computed it. A file turned down here is only logged, while a
                       // failure of the opener reaches the views as openRefused.
                       if (!CreationRouter::opensWithSystem(open.path))
                           return;
                       if (auto opened = m_parts.opener.open(open.path); !opened)
                           Q_EMIT openRefused(QString::fromStdString(opened.error().message));
                   },
               },
        route);
}

} // namespace kiv::desktop
