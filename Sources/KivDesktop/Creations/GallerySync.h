#pragma once

#include "KivNotifications/NotificationCenter.h"

#include <QObject>

#include <memory>

namespace kiv::imagegen {
class CreationsList;
}

namespace kiv::desktop {

class GalleryModel;

// The gallery window's side of the creations sync: "Sync" asks the engine
// for a pass at once, and creations that arrived from another machine
// refresh the list, then reload the gallery. One per gallery view.
class GallerySync final : public QObject {
    Q_OBJECT

public:
    GallerySync(notify::NotificationCenter& center, std::shared_ptr<imagegen::CreationsList> list, GalleryModel& gallery, QObject* parent = nullptr);

    Q_INVOKABLE void forceSync();

private:
    void synced();

    notify::NotificationCenter& m_center;
    std::shared_ptr<imagegen::CreationsList> m_list;
    GalleryModel& m_gallery;
    notify::ObserverToken m_synced;
};

} // namespace kiv::desktop
