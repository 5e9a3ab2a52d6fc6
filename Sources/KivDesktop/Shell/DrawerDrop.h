#pragma once

// moc cannot read the standard library's concepts that these reach.
#ifndef Q_MOC_RUN
#include "KivChat/Attachment.h"
#include "KivDesktop/Core/BackgroundWork.h"
#endif

#include <QObject>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace kiv::desktop {

// A file URL from a dropped item: a URL as it is, data decoded as an encoded
// URL, text parsed as a URL; anything else, or a URL that names no local
// file, gives none.
std::optional<QUrl> urlFromDropItem(const QVariant& item);

// What one drop offers: the dropped files, or else one piece of image or PDF
// data with the extension its type stands for.
struct DroppedItems {
    struct Data {
        std::string bytes;
        std::string extension;
    };
    std::vector<std::string> filePaths;
    std::optional<Data> data;
};
DroppedItems droppedItems(const QMimeData& mime);

// Turns drops on the transcript drawer into one message of attachments. The
// files are read off the main thread; the send happens on the main thread.
// One per window; its drop targets reach it as a QObject.
class DrawerDrop : public QObject {
    Q_OBJECT

public:
    using Send = std::function<void(const std::string&, const std::vector<chat::Attachment>&)>;

    // Dropped video bytes are kept in `videoFolder`.
    DrawerDrop(MainQueue& mainQueue, std::string videoFolder, Send send);

    // False for a drop that offers nothing at all; true otherwise, even when
    // nothing in it can be attached.
    bool handleDrawerDrop(const QMimeData& mime);

    // The attachments a drop offers, made off the main thread and handed to
    // `deliver` on it (not at all when none could be made). False when the
    // drop offers no file and no image or PDF data.
    using Deliver = std::function<void(std::vector<chat::Attachment>)>;
    bool readDrop(const QMimeData& mime, Deliver deliver);

private:
    BackgroundWork m_work;
    std::string m_videoFolder;
    Send m_send;
};

} // namespace kiv::desktop
