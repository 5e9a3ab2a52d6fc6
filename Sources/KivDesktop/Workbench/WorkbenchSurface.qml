import QtQuick
import Kiv.Theme

// A rounded fill whose top or bottom corners can be square, with the
// workbench's shadow.
Item {
    id: surface

    property color fill: "transparent"
    property real radius: 0
    property bool squareTop: false
    property bool squareBottom: false
    property color shadowColor: "transparent"
    property real shadowRadius: 0
    property real shadowX: 0
    property real shadowY: 0

    // Under the fill, and as strong as the fill is opaque: a shadow of the
    // rounded shape, drawn without a layer.
    BoxShadow {
        anchors.fill: parent
        visible: surface.shadowRadius > 0
        deviation: ThemeKit.blurDeviation(surface.shadowRadius)
        radius: surface.radius
        squareTop: surface.squareTop
        squareBottom: surface.squareBottom
        color: Qt.rgba(surface.shadowColor.r, surface.shadowColor.g, surface.shadowColor.b, surface.shadowColor.a * surface.fill.a)
        horizontalOffset: surface.shadowX
        verticalOffset: surface.shadowY
    }

    Item {
        id: shape
        anchors.fill: parent
        Rectangle {
            anchors.fill: parent
            radius: surface.radius
            color: surface.fill
        }
        Rectangle {
            visible: surface.squareTop
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: Math.min(surface.radius, parent.height / 2)
            color: surface.fill
        }
        Rectangle {
            visible: surface.squareBottom
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: Math.min(surface.radius, parent.height / 2)
            color: surface.fill
        }
    }
}
