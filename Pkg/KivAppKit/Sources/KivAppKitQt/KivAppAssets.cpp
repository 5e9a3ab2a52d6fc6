/*
 * Loads PNG images from the compiled-in resource folder and remembers them by name in one
 * process-wide cache, which a single mutex guards.
 */
#include "KivAppKitQt/KivAppAssets.h"

#include <QDir>
#include <QHash>

#include <mutex>

namespace kiv::appkit {

namespace {

std::mutex& cacheLock()
{
    static std::mutex lock;
    return lock;
}

QHash<QString, QImage>& imageCache()
{
    static QHash<QString, QImage> cache;
    return cache;
}

} // namespace

const QString& KivAppAssets::bundle()
{
    // A function-local static, so the folder check runs once even when several threads arrive
    // together.
    static const QString located = [] {
        auto folder = QStringLiteral(":/%1.bundle").arg(QLatin1String(kBundleName));
        if (!QDir(folder).exists())
            qFatal("unable to find bundle named %s", kBundleName);
        return folder;
    }();
    return located;
}

std::optional<QImage> KivAppAssets::image(const QString& name)
{
    // Held through loading and inserting too, so two threads asking for the same new name load it
    // once.
    std::lock_guard lock(cacheLock());
    auto& cache = imageCache();
    if (auto cached = cache.constFind(name); cached != cache.constEnd())
        return *cached;
    QImage found(bundle() + QLatin1Char('/') + name + QStringLiteral(".png"));
    if (found.isNull())
        return std::nullopt;
    cache.insert(name, found);
    return found;
}

} // namespace kiv::appkit
