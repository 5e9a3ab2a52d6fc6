import QtQuick

// A soft band along a window edge: the bar tint, opaque at the window's
// edge and clear towards the middle. The bottom band stays opaque over its
// lower third. Takes no clicks.
Rectangle {
    id: scrim
    property color tint: "black"
    property bool atBottom: true
    readonly property color clear: Qt.rgba(tint.r, tint.g, tint.b, 0)

    enabled: false
    gradient: Gradient {
        GradientStop { position: 0; color: scrim.atBottom ? scrim.clear : scrim.tint }
        GradientStop { position: scrim.atBottom ? 2 / 3 : 1; color: scrim.atBottom ? scrim.tint : scrim.clear }
        GradientStop { position: 1; color: scrim.atBottom ? scrim.tint : scrim.clear }
    }
}
