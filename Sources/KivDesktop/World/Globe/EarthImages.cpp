/*
 * Looks for a day and a night image in one folder and publishes their URLs only as a pair. The
 * search runs at construction and when the folder changes, so files added later to the same folder
 * go unnoticed.
 */
#include "EarthImages.h"

#include <QImageReader>

namespace kiv::world {

namespace {

constexpr const char* kBuiltInFolder = ":/Kiv/World/Globe/images";

struct Found {
    QUrl url;
    QSize size;
};

Found readable(const QString& folder, const char* name)
{
    auto path = folder + "/" + QString::fromLatin1(name);
    QImageReader reader(path);
    if (!reader.canRead())
        return {};
    // The image reader takes ":/" resource paths, but a URL needs the "qrc:/" form.
    auto url = path.startsWith(':') ? QUrl("qrc" + path) : QUrl::fromLocalFile(path);
    return { url, reader.size() };
}

} // namespace

EarthImages::EarthImages(QObject* parent)
    : QObject(parent)
{
    look();
}

void EarthImages::setFolder(const QString& folder)
{
    if (folder == m_folder)
        return;
    m_folder = folder;
    look();
}

void EarthImages::look()
{
    auto folder = m_folder.isEmpty() ? QString::fromLatin1(kBuiltInFolder) : m_folder;
    auto day = readable(folder, kDayName);
    auto night = readable(folder, kNightName);
    bool both = !day.url.isEmpty() && !night.url.isEmpty();
    m_day = both ? day.url : QUrl();
    m_night = both ? night.url : QUrl();
    // The size is the day image's; the night image's is not compared.
    m_size = both ? day.size : QSize();
    Q_EMIT changed();
}

} // namespace kiv::world
