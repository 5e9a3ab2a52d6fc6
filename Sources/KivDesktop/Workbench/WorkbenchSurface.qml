import QtQuick

// A rounded fill whose top or bottom corners can be square.
Item {
    id: surface

    property color fill: "transparent"
    property real radius: 0
    property bool squareTop: false
    property bool squareBottom: false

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
