#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace kiv::appkit {

// The kit's own images, compiled into the library as the resource folder
// ":/KivAppKit_KivAppKit.bundle", with a cache of the images found so far.
// Callable from any thread.
class KivAppAssets {
public:
    static constexpr const char* kBundleName = "KivAppKit_KivAppKit";

    // The resource folder, located once; a library built without it is a
    // broken installation and stops the process.
    static const QString& bundle();

    // The image "<name>.png" of the bundle. Found images are cached; a name
    // that is not found is looked up again on every call.
    static std::optional<QImage> image(const QString& name);
};

} // namespace kiv::appkit
