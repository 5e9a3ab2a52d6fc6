import QtQuick
import Kiv.Chat

// One written file in the Code picture: drops in, holds, then fades away
// while keeping its place until the model drops it.
Item {
    id: drop

    property string path
    property color accent: "white"
    property bool dim: false
    property real offsetY: -8
    property real fadeOpacity: 0
    // The widest the capsule may grow; a longer path loses its start.
    property real maxWidth: 1e6
    // The last 27 characters behind an ellipsis once a path is longer than 28.
    readonly property string shownPath: ChatViews.chipPath(path)

    function faded(colour, opacity) { return Qt.rgba(colour.r, colour.g, colour.b, colour.a * opacity) }

    implicitWidth: capsule.width
    implicitHeight: capsule.height

    Rectangle {
        id: capsule
        y: drop.offsetY
        opacity: drop.fadeOpacity * (drop.dim ? 0.4 : 1.0)
        width: label.width + 12
        height: label.implicitHeight + 4
        radius: height / 2
        color: drop.faded(drop.accent, 0.18)
        border.width: 0.5
        border.color: drop.faded(drop.accent, 0.45)
        Text {
            id: label
            objectName: "pathChipText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, drop.maxWidth - 12)
            elide: Text.ElideLeft
            text: drop.shownPath
            textFormat: Text.PlainText
            font.family: "monospace"
            font.pixelSize: 9
            font.weight: Font.Medium
            color: drop.faded(drop.accent, 0.92)
        }
    }

    SequentialAnimation {
        running: true
        ParallelAnimation {
            NumberAnimation { target: drop; property: "fadeOpacity"; to: 1; duration: 350; easing.type: Easing.OutQuad }
            NumberAnimation { target: drop; property: "offsetY"; to: 0; duration: 350; easing.type: Easing.OutQuad }
        }
        PauseAnimation { duration: 850 }
        ParallelAnimation {
            NumberAnimation { target: drop; property: "fadeOpacity"; to: 0; duration: 600; easing.type: Easing.InQuad }
            NumberAnimation { target: drop; property: "offsetY"; to: 14; duration: 600; easing.type: Easing.InQuad }
        }
    }
}
