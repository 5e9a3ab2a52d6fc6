#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kiv::desktop {

// The gallery grid's geometry, for the views: square tiles of the user's
// size, as wide as the window less 16 points when that is smaller (never
// under 120), as many columns as fit inside 6 points of padding, 8 apart.
class GalleryGrid : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr double kSpacing = 8;
    static constexpr double kPadding = 6;
    static constexpr double kNarrowestTile = 120;

    using QObject::QObject;

    Q_INVOKABLE static double tileSide(double width, double thumbSize);
    Q_INVOKABLE static int columns(double width, double tileSide);
};

} // namespace kiv::desktop
