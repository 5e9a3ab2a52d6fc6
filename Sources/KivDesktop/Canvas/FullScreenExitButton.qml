import QtQuick
import Kiv.Theme

// The round exit button of the full-screen canvas: invisible until the
// pointer enters its 120 by 80 corner, then faded and grown in.
Item {
    id: corner
    objectName: "kiv.fullScreen.exitCorner"
    width: 120
    height: 80

    readonly property string help: "Exit full screen (Esc)"
    readonly property bool hovering: hover.hovered
    signal triggered()

    // Hover reaches a handler even while the hidden overlay is disabled, so
    // the handler follows the corner's own enabled state.
    HoverHandler {
        id: hover
        enabled: corner.enabled
    }

    Item {
        id: button
        objectName: "kiv.fullScreen.exitButton"
        anchors { top: parent.top; right: parent.right; topMargin: 14; rightMargin: 14 }
        width: 28
        height: 28
        opacity: corner.hovering ? 1 : 0
        scale: corner.hovering ? 1 : 0.85
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
        Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Qt.rgba(0, 0, 0, 0.55)
            border { width: 0.5; color: Qt.rgba(1, 1, 1, 0.18) }
        }
        SymbolIcon {
            anchors.centerIn: parent
            name: "xmark"
            size: 12
            bold: true
            color: Qt.rgba(1, 1, 1, 0.9)
        }
        MouseArea {
            anchors.fill: parent
            onClicked: corner.triggered()
        }
        ToolTipText {
            objectName: "kiv.fullScreen.exitHelp"
            x: parent.width - width
            visible: corner.hovering
            text: corner.help
        }
    }
}
