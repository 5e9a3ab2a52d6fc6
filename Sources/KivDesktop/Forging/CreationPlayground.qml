import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Desktop

// The code cloud in the forging scene's place, while a forge runs: the
// written lines and the ambient field over a dark stage, the stage chip and
// the live marker on top, the status line below. A drag turns the cloud.
Item {
    id: playground
    objectName: "kiv.forging.cloud"

    property QtObject forging: null
    property QtObject theme: null
    readonly property bool overlayMode: forging !== null && forging.overlayMode
    readonly property color primary: theme && theme.textPrimary.length > 0 ? theme.textPrimary[0] : "white"
    readonly property color secondary: theme ? theme.textSecondary : "#a0a0a0"

    opacity: 0
    Component.onCompleted: opacity = 1
    Behavior on opacity { NumberAnimation { duration: 350; easing.type: Easing.InOutQuad } }

    Rectangle {
        anchors.fill: parent
        visible: playground.overlayMode
        color: Qt.rgba(0, 0, 0, 0.42)
    }
    Rectangle {
        anchors.fill: parent
        visible: !playground.overlayMode
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0.038, 0.034, 0.09, 1) }
            GradientStop { position: 1; color: Qt.rgba(0.052, 0.045, 0.118, 1) }
        }
    }

    Rectangle {
        objectName: "kiv.forging.cloud.tint"
        anchors.fill: parent
        visible: !playground.overlayMode
        color: cloud.tint
        Behavior on color { ColorAnimation { duration: 800; easing.type: Easing.OutQuad } }
    }

    CodeCloudItem {
        id: cloud
        objectName: "kiv.forging.cloud.canvas"
        anchors.fill: parent
        forging: playground.forging
    }

    MouseArea {
        property point start
        anchors.fill: parent
        onPressed: function (mouse) { start = Qt.point(mouse.x, mouse.y) }
        onPositionChanged: function (mouse) { cloud.drag(mouse.x - start.x, mouse.y - start.y) }
        onReleased: cloud.endDrag()
        onCanceled: cloud.endDrag()
    }

    Text {
        objectName: "kiv.forging.cloud.chip"
        anchors { left: parent.left; top: parent.top; leftMargin: 18; topMargin: 14 }
        text: cloud.stageChip
        textFormat: Text.PlainText
        font { family: "monospace"; pixelSize: 11; letterSpacing: 0.2 }
        color: playground.primary
    }

    Text {
        id: marker
        objectName: "kiv.forging.cloud.marker"
        anchors { right: parent.right; top: parent.top; rightMargin: 18; topMargin: 14 }
        text: "live: kiv.forge.fileWrote + buildProgress"
        font { family: "monospace"; pixelSize: 9; letterSpacing: 0.2 }
        color: playground.secondary
        HoverHandler { id: hover }
        PlainToolTip {
            visible: hover.hovered
            text: cloud.tooltip
        }
    }

    Text {
        objectName: "kiv.forging.cloud.status"
        anchors { left: parent.left; bottom: parent.bottom; leftMargin: 18; bottomMargin: 14 }
        text: cloud.readout
        textFormat: Text.PlainText
        font { family: "monospace"; pixelSize: 11; letterSpacing: 0.2 }
        color: playground.secondary
    }
}
