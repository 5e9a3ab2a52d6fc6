#pragma once

#include <QQuickImageProvider>

namespace kiv::desktop {

// Serves the PNG pictures compiled into the program as
// "image://bundledpng/<resource path>", read as the PNG they are. Qt Quick
// reading a file itself asks every image-format plugin Qt has whether it
// knows the format, and so loads all nine of them with their libraries while
// the first window is still coming up; the launch splash is read here instead.
class BundledPngProvider final : public QQuickImageProvider {
public:
    static constexpr const char* kName = "bundledpng";

    BundledPngProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace kiv::desktop
