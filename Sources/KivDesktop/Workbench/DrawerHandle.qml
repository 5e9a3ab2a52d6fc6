import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Workbench

// The drawer's grab bar: a click opens or closes the drawer, a vertical drag
// resizes it (up makes it taller). Heights go to the desktop state; the
// whole rectangle around the capsule takes the pointer.
Item {
    id: handle

    required property QtObject workbench
    property real maxHeight: 0
    // "standard" or "compact".
    property string size: "standard"
    // True from a drag's first change to its end.
    property bool isDragging: false
    property real dragStartHeight: -1
    readonly property bool isOpen: workbench.drawerHeight > 0
    readonly property string help: isOpen ? "Click to close, drag to resize" : "Click to open transcript"

    readonly property bool compact: size === "compact"
    readonly property real capsuleWidth: compact ? 48 : 64
    readonly property real capsuleHeight: compact ? 4 : 5
    readonly property real spaceAbove: compact ? 6 : 3
    readonly property real spaceBelow: compact ? 8 : 5
    readonly property Theme theme: ThemeEnvironment.theme

    implicitHeight: spaceAbove + capsuleHeight + spaceBelow

    function apply(heights) {
        if (heights.lastOpenHeight !== undefined)
            workbench.lastOpenHeight = heights.lastOpenHeight
        workbench.drawerHeight = heights.drawerHeight
    }
    function toggle() {
        apply(Workbench.toggled(workbench.drawerHeight, workbench.lastOpenHeight, maxHeight))
    }
    // `translation` is the pointer's travel since the press, down positive.
    function dragChanged(translation) {
        if (dragStartHeight < 0) {
            dragStartHeight = workbench.drawerHeight
            isDragging = true
        }
        workbench.drawerHeight = Workbench.draggedHeight(dragStartHeight, translation, maxHeight)
    }
    function dragEnded() {
        apply(Workbench.dragEnded(workbench.drawerHeight, maxHeight))
        dragStartHeight = -1
        isDragging = false
    }

    Rectangle {
        objectName: "capsule"
        anchors.horizontalCenter: parent.horizontalCenter
        y: handle.spaceAbove
        width: handle.capsuleWidth
        height: handle.capsuleHeight
        radius: height / 2
        color: Qt.rgba(handle.theme.textPrimary[0].r, handle.theme.textPrimary[0].g, handle.theme.textPrimary[0].b, 0.2)
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.SizeVerCursor
        preventStealing: true
        property real pressY: 0
        property bool moved: false

        // In screen coordinates: the handle itself moves while the drawer grows.
        function globalY(mouse) { return area.mapToGlobal(mouse.x, mouse.y).y }

        onPressed: function (mouse) {
            pressY = globalY(mouse)
            moved = false
        }
        onPositionChanged: function (mouse) {
            if (!pressed)
                return
            var travel = globalY(mouse) - pressY
            if (!moved && Math.abs(travel) < Workbench.dragThreshold)
                return
            moved = true
            handle.dragChanged(travel)
        }
        onReleased: {
            if (moved)
                handle.dragEnded()
            else
                handle.toggle()
            moved = false
        }
        onCanceled: {
            if (moved)
                handle.dragEnded()
            moved = false
        }
    }

    PlainToolTip {
        visible: area.containsMouse && !area.pressed
        delay: 800
        text: handle.help
    }
}
