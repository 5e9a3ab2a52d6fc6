import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The drawer's grip: a click opens or closes it, a drag sets its height.
Item {
    id: handle
    property var drawer: null
    property var creations: null
    property bool animating: false
    property color foreground: "white"
    readonly property bool open: creations !== null && creations.drawerOpen

    implicitWidth: 44 + 2 * 38
    implicitHeight: 4 + 2 * 8

    Rectangle {
        anchors.centerIn: parent
        width: 44
        height: 4
        radius: 2
        color: Qt.rgba(handle.foreground.r, handle.foreground.g, handle.foreground.b, 0.2)
    }

    HoverHandler { id: hover; cursorShape: Qt.SizeVerCursor }
    PlainToolTip {
        visible: hover.hovered && !drag.active
        delay: 600
        text: handle.open ? "Click to close, drag to resize" : "Click to open creations"
    }

    // A press delivers a change and an end, so a plain click toggles.
    MouseArea {
        id: drag
        objectName: "kiv.drawer.gripArea"
        anchors.fill: parent
        property real startY: 0
        property bool active: false
        onPressed: function (mouse) {
            startY = mapToGlobal(mouse.x, mouse.y).y
            active = true
            handle.animating = false
            handle.drawer.gripChanged(0)
        }
        onPositionChanged: function (mouse) {
            handle.drawer.gripChanged(mapToGlobal(mouse.x, mouse.y).y - startY)
        }
        onReleased: function (mouse) {
            active = false
            handle.animating = true
            handle.drawer.gripEnded(mapToGlobal(mouse.x, mouse.y).y - startY)
        }
    }
}
