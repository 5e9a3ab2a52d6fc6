#include "KivDesktop/Creations/GallerySync.h"

#include "KivDesktop/Creations/GalleryModel.h"
#include "KivDesktop/Hosts/CreationsSyncEngine.h"
#include "KivImageGen/CreationsList.h"

#include <QPointer>

namespace kiv::desktop {

GallerySync::GallerySync(notify::NotificationCenter& center, std::shared_ptr<imagegen::CreationsList> list, GalleryModel& gallery, QObject* parent)
    : QObject(parent)
    , m_center(center)
    , m_list(std::move(list))
    , m_gallery(gallery)
{
    // The engine posts from its own work; the gallery is the main thread's.
    m_synced = m_center.addObserver(std::string(CreationsSyncEngine::kDidSyncNotification),
        [this](const notify::Notification&) { QMetaObject::invokeMethod(this, [this] { synced(); }, Qt::QueuedConnection); });
}

void GallerySync::forceSync()
{
    m_center.post(std::string(CreationsSyncEngine::kForceSyncNotification));
}

void GallerySync::synced()
{
    m_list->refresh([self = QPointer(this)] {
        if (self)
            self->m_gallery.reload();
    });
}

} // namespace kiv::desktop
