import QtQuick
import Kiv.Theme
import Kiv.Workbench

// A grip at a side of the bar cluster: six dots over the strip that drags
// the panel; the dots take no pointer, so a press anywhere moves the panel.
Item {
    id: grip

    property QtObject controller: null
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property bool isHovering: hover.hovered

    width: 14

    WorkbenchDragStrip {
        objectName: "dragStrip"
        anchors.fill: parent
        controller: grip.controller
    }
    HoverHandler { id: hover }
    Column {
        anchors.centerIn: parent
        spacing: 3
        enabled: false
        opacity: grip.isHovering ? 0.85 : 0.55
        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
        Repeater {
            model: 6
            delegate: Rectangle {
                width: 4
                height: 4
                radius: 2
                color: grip.theme.textSecondary
            }
        }
    }
}
